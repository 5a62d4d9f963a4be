# Where install.sh puts Plinkrow for the current user; read by install.sh and uninstall.sh so
# both agree. Follows HOME and XDG_DATA_HOME (a relative XDG_DATA_HOME is ignored, as the XDG
# base directory rules ask).
# shellcheck shell=bash

if [[ "${HOME:-}" != /* ]]; then
    echo "HOME must be an absolute path (it is '${HOME:-}')" >&2
    exit 1
fi

data_home="${XDG_DATA_HOME:-}"
if [[ "$data_home" != /* ]]; then
    data_home="$HOME/.local/share"
fi

lv2_bundle="$HOME/.lv2/Plinkrow.lv2"
vst3_bundle="$HOME/.vst3/Plinkrow.vst3"
app_binary="$HOME/.local/bin/plinkrow"
export_binary="$HOME/.local/bin/plinkrow-export"
desktop_entry="$data_home/applications/plinkrow.desktop"
app_icon="$data_home/icons/hicolor/scalable/apps/plinkrow.svg"

# shellcheck disable=SC2034 # used by uninstall.sh
installed_paths=("$lv2_bundle" "$vst3_bundle" "$app_binary" "$export_binary" "$desktop_entry"
    "$app_icon")

# install.sh copies each item to this hidden name beside its place first and renames it into
# place once complete, so an interrupted copy never leaves half a bundle where hosts look.
staging_path() {
    printf '%s/.%s.installing' "$(dirname "$1")" "$(basename "$1")"
}
