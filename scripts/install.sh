#!/usr/bin/env bash
# Builds Plinkrow in Release and installs it for the user running this script: the LV2 bundle
# in ~/.lv2, the VST3 bundle in ~/.vst3, the standalone app as ~/.local/bin/plinkrow with a
# desktop entry and an icon, the MIDI file exporter as ~/.local/bin/plinkrow-export. An earlier install is replaced whole. Missing Debian packages are
# installed by install-deps.sh (through sudo when not root); the copying needs no sudo.
set -euo pipefail

usage() {
    cat <<'USAGE'
Usage: scripts/install.sh [--no-build] [--artefacts DIR]

  --no-build        install what is already built in build/release; install no packages
                    and build nothing
  --artefacts DIR   install the formats found in DIR, the folder holding LV2/, VST3/ and
                    Standalone/ (for example build/release/Plinkrow_artefacts/Release);
                    implies --no-build
  -h, --help        show this text

Installs into ~/.lv2, ~/.vst3, ~/.local/bin and ${XDG_DATA_HOME:-~/.local/share}; point HOME
or XDG_DATA_HOME elsewhere to install there instead. scripts/uninstall.sh removes it all.
USAGE
}

build=1
artefacts=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build)
            build=0
            ;;
        --artefacts)
            if [ $# -lt 2 ]; then
                echo "--artefacts needs a folder" >&2
                exit 2
            fi
            artefacts="$2"
            build=0
            shift
            ;;
        -h | --help)
            usage
            exit 0
            ;;
        *)
            echo "unknown option: $1" >&2
            usage >&2
            exit 2
            ;;
    esac
    shift
done

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
    echo "Run install.sh as yourself, not through sudo: it installs for the user running it" >&2
    echo "and asks for sudo by itself when Debian packages are missing." >&2
    exit 1
fi

if [ -n "$artefacts" ] && [[ "$artefacts" != /* ]]; then
    artefacts="$PWD/$artefacts"
fi
cd "$(dirname "$0")/.."
source_dir="$PWD"
artefacts="${artefacts:-$source_dir/build/release/Plinkrow_artefacts/Release}"
# shellcheck source=scripts/install-paths.sh
source scripts/install-paths.sh

if [ "$build" -eq 1 ]; then
    scripts/install-deps.sh
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPLINKROW_BUILD_TESTS=OFF -DPLINKROW_BUILD_BENCHMARKS=OFF
    cmake --build build/release --target Plinkrow_LV2 Plinkrow_VST3 Plinkrow_Standalone \
        plinkrow-export
fi

lv2_source="$artefacts/LV2/Plinkrow.lv2"
vst3_source="$artefacts/VST3/Plinkrow.vst3"
app_source="$artefacts/Standalone/Plinkrow"
export_source="$artefacts/Standalone/plinkrow-export"
icon_source="$source_dir/resources/icons/plinkrow.svg"

# Everything is checked before anything is touched, so a missing build leaves an earlier
# install as it was.
missing=()
[ -f "$lv2_source/manifest.ttl" ] || missing+=("$lv2_source")
compgen -G "$vst3_source/Contents/*-linux/Plinkrow.so" >/dev/null || missing+=("$vst3_source")
[ -x "$app_source" ] || missing+=("$app_source")
[ -x "$export_source" ] || missing+=("$export_source")
[ -f "$icon_source" ] || missing+=("$icon_source")
if [ ${#missing[@]} -gt 0 ]; then
    echo "Not found:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    if [ "$build" -eq 0 ]; then
        echo "Build first (run install.sh without --no-build) or name the folder with --artefacts." >&2
    fi
    exit 1
fi

staged=()
remove_staged() {
    local path
    for path in "${staged[@]}"; do
        rm -rf -- "$path"
    done
}
trap remove_staged EXIT

# Copies a file or folder next to its place, then swaps it in for whatever was there.
put_in_place() {
    local source="$1" target="$2" mode="$3" staging
    staging=$(staging_path "$target")
    mkdir -p -- "$(dirname "$target")"
    rm -rf -- "$staging"
    staged+=("$staging")
    cp -R -- "$source" "$staging"
    chmod -R "$mode" "$staging"
    rm -rf -- "$target"
    mv -- "$staging" "$target"
}

# Quotes a path for the Exec key of a desktop entry: inside double quotes \ " ` $ take a
# backslash, which the string rules of the file double again; % is written %%.
desktop_exec_argument() {
    local text="$1"
    text=${text//\\/\\\\\\\\}
    text=${text//\"/\\\\\"}
    text=${text//\`/\\\\\`}
    text=${text//\$/\\\\\$}
    text=${text//%/%%}
    printf '"%s"' "$text"
}

desktop_source=$(mktemp)
staged+=("$desktop_source")
cat >"$desktop_source" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Plinkrow
GenericName=Drum Step Sequencer
Comment=Program drum patterns and play them as MIDI notes
Exec=$(desktop_exec_argument "$app_binary")
Icon=plinkrow
Terminal=false
Categories=AudioVideo;Audio;Midi;Sequencer;
Keywords=drum;drums;step;sequencer;pattern;beat;MIDI;
StartupWMClass=Plinkrow
DESKTOP

put_in_place "$lv2_source" "$lv2_bundle" u=rwX,go=rX
put_in_place "$vst3_source" "$vst3_bundle" u=rwX,go=rX
put_in_place "$app_source" "$app_binary" 755
put_in_place "$export_source" "$export_binary" 755
put_in_place "$desktop_source" "$desktop_entry" 644
put_in_place "$icon_source" "$app_icon" 644

echo "Installed Plinkrow from $artefacts:"
echo "  LV2 plug-in     $lv2_bundle"
echo "  VST3 plug-in    $vst3_bundle"
echo "  standalone app  $app_binary"
echo "  MIDI exporter   $export_binary"
echo "  desktop entry   $desktop_entry"
echo "  icon            $app_icon"
case ":$PATH:" in
    *":$(dirname "$app_binary"):"*) ;;
    *) echo "$(dirname "$app_binary") is not on PATH: start the app by its full path or from the menu." ;;
esac
