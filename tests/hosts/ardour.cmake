# Plinkrow in Ardour 7's headless Lua tool, as LV2 and as VST3, at two cycle sizes
# (ardour-session.sh). Each session runs on Ardour's Dummy backend, so it needs no server; the
# sessions only take turns so that they do not starve each other of processor time.
find_program(PLINKROW_ARDOUR_LUA ardour7-lua)

if(PLINKROW_ARDOUR_LUA)
    foreach(cycle 256 1024)
        add_test(NAME host_ardour_lv2_${cycle}
            COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/ardour-session.sh" lv2
                    "$<TARGET_FILE_DIR:Plinkrow_LV2>"
                    ${cycle}
                    "$<TARGET_FILE:plinkrow_offline_render>"
                    "${CMAKE_CURRENT_SOURCE_DIR}/check_capture.py")
        # The VST3 module sits in Plinkrow.vst3/Contents/<architecture>/.
        add_test(NAME host_ardour_vst3_${cycle}
            COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/ardour-session.sh" vst3
                    "$<TARGET_FILE_DIR:Plinkrow_VST3>/../.."
                    ${cycle}
                    "$<TARGET_FILE:plinkrow_offline_render>"
                    "${CMAKE_CURRENT_SOURCE_DIR}/check_capture.py")
        set_tests_properties(host_ardour_lv2_${cycle} host_ardour_vst3_${cycle} PROPERTIES
            LABELS hosts
            TIMEOUT 120
            PROCESSORS 1
            RESOURCE_LOCK plinkrow_ardour)
    endforeach()
else()
    message(STATUS "ardour7-lua missing: no Ardour host tests")
endif()
