# Tidies the description the framework writes into the LV2 bundle after each build.
#   cmake -DBUNDLE=<path to Plinkrow.lv2> -DINTEGER_PARAMETERS=<id;id> -P TidyLv2Metadata.cmake
#
# - The maintainer gets no homepage or mailbox: the project has neither, and empty values
#   become links to the bundle's own file.
# - The single unnamed program is not listed as a preset: it is the plug-in's only state.
# - Whole-number parameters are integer controls rather than enumerations with a scale point
#   for every value, which hosts would show as a menu of 128 entries.

if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "No LV2 bundle at '${BUNDLE}'")
endif()

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")

foreach(id IN LISTS INTEGER_PARAMETERS)
    string(FIND "${dsp}" "\nplug:${id}\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "Parameter '${id}' not found in ${BUNDLE}/dsp.ttl")
    endif()
    string(SUBSTRING "${dsp}" ${start} -1 rest)
    string(FIND "${rest}" "\n\n" length)
    string(SUBSTRING "${rest}" 0 ${length} block)
    string(FIND "${block}" "\t ;\n\tlv2:portProperty lv2:enumeration" enumeration)
    if(NOT enumeration EQUAL -1)
        string(SUBSTRING "${block}" 0 ${enumeration} kept)
        string(REPLACE "${block}" "${kept} ;\n\tlv2:portProperty lv2:integer ." dsp "${dsp}")
    endif()
endforeach()
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE "<[^>\n]*:preset[0-9]+>\n\ta pset:Preset ;\n[^\n]*\n\trdfs:label \"\" ;\n[^\n]*\n\n"
       "" manifest "${manifest}")
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
