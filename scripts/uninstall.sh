#!/usr/bin/env bash
# Removes what install.sh put in place for the user running this script, and nothing else:
# other plug-ins in ~/.lv2 and ~/.vst3 and the folders themselves stay. Does nothing when
# Plinkrow is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/install-paths.sh
source scripts/install-paths.sh

removed=0
for path in "${installed_paths[@]}"; do
    for candidate in "$path" "$(staging_path "$path")"; do
        if [ -e "$candidate" ] || [ -L "$candidate" ]; then
            rm -rf -- "$candidate"
            echo "Removed $candidate"
            removed=1
        fi
    done
done

if [ "$removed" -eq 0 ]; then
    echo "Plinkrow is not installed here: nothing to remove."
fi
