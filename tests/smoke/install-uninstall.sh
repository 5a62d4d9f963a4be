#!/usr/bin/env bash
# install.sh --no-build puts every built format, the desktop entry and the icon in a throw-away
# home, replacing an earlier install whole; uninstall.sh then takes away exactly those and
# leaves everything else in ~/.lv2, ~/.vst3, ~/.local/bin and the data folder alone.
# Argument: the artefacts folder of a build (the one holding LV2/, VST3/ and Standalone/).
set -euo pipefail

artefacts=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)

home=$(mktemp -d "${TMPDIR:-/tmp}/plinkrow install test.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/data home"
export XDG_CONFIG_HOME="$home/.config"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

lv2_bundle="$HOME/.lv2/Plinkrow.lv2"
vst3_bundle="$HOME/.vst3/Plinkrow.vst3"
app_binary="$HOME/.local/bin/plinkrow"
export_binary="$HOME/.local/bin/plinkrow-export"
desktop_entry="$XDG_DATA_HOME/applications/plinkrow.desktop"
app_icon="$XDG_DATA_HOME/icons/hicolor/scalable/apps/plinkrow.svg"
ours=("$lv2_bundle" "$vst3_bundle" "$app_binary" "$export_binary" "$desktop_entry" "$app_icon")

# Files of other programs beside ours, some with names close to ours.
unrelated=(
    "$HOME/.lv2/Other.lv2/manifest.ttl"
    "$HOME/.lv2/Plinkrow-old.lv2/manifest.ttl"
    "$HOME/.vst3/Other.vst3/Contents/x86_64-linux/Other.so"
    "$HOME/.local/bin/plinkrow-notes"
    "$XDG_DATA_HOME/applications/other.desktop"
    "$XDG_DATA_HOME/icons/hicolor/scalable/apps/other.svg"
)
for file in "${unrelated[@]}"; do
    mkdir -p "$(dirname "$file")"
    echo "# not Plinkrow" >"$file"
done

# What an earlier install left: files the new build no longer has must not survive.
mkdir -p "$lv2_bundle" "$vst3_bundle/Contents"
echo "# stale" >"$lv2_bundle/stale.ttl"
echo "stale" >"$vst3_bundle/Contents/stale.so"

list_files() {
    find "$home" \( -type f -o -type l \) -print | LC_ALL=C sort
}

echo "== install from a folder without a build fails and keeps the earlier install"
if "$repo/scripts/install.sh" --no-build --artefacts "$home/no build here" >"$home/log" 2>&1; then
    fail "install.sh succeeded without artefacts"
fi
grep -qF "Not found" "$home/log" || fail "no message about the missing artefacts: $(cat "$home/log")"
[ -f "$lv2_bundle/stale.ttl" ] || fail "the failed install removed the earlier LV2 bundle"
[ ! -e "$app_binary" ] || fail "the failed install put the app in place"

echo "== install"
if ! "$repo/scripts/install.sh" --no-build --artefacts "$artefacts" >"$home/log" 2>&1; then
    cat "$home/log"
    fail "install.sh failed"
fi
cat "$home/log"
for path in "${ours[@]}"; do
    grep -qF "$path" "$home/log" || fail "install.sh did not say it put $path in place"
done

diff -r "$artefacts/LV2/Plinkrow.lv2" "$lv2_bundle" || fail "LV2 bundle differs from the build"
diff -r "$artefacts/VST3/Plinkrow.vst3" "$vst3_bundle" || fail "VST3 bundle differs from the build"
cmp -s "$artefacts/Standalone/Plinkrow" "$app_binary" || fail "app differs from the build"
[ -x "$app_binary" ] || fail "app is not executable"
cmp -s "$artefacts/Standalone/plinkrow-export" "$export_binary" || fail "exporter differs from the build"
cmp -s "$repo/resources/icons/plinkrow.svg" "$app_icon" || fail "icon differs from resources/icons"
[ -f "$desktop_entry" ] || fail "no desktop entry"
[ ! -e "$HOME/.local/share" ] || fail "something went to ~/.local/share although XDG_DATA_HOME is set"
leftovers=$(find "$home" -name '*.installing')
[ -z "$leftovers" ] || fail "staging copies left behind: $leftovers"
for file in "${unrelated[@]}"; do
    [ -f "$file" ] || fail "install removed $file"
done

echo "== desktop entry"
# The home folder has a space, so Exec holds the binary's path in double quotes.
grep -qxF "Exec=\"$app_binary\"" "$desktop_entry" || fail "Exec does not start $app_binary: $(grep '^Exec=' "$desktop_entry")"
grep -qxF "Icon=plinkrow" "$desktop_entry" || fail "Icon does not name the installed icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop_entry" || fail "desktop-file-validate refused the entry"
else
    echo "desktop-file-validate not installed: entry not validated"
fi

if command -v lv2ls >/dev/null; then
    echo "== lv2ls"
    listed=$(LV2_PATH="$HOME/.lv2" lv2ls)
    echo "$listed"
    grep -qxF "urn:plinkrow:plinkrow" <<<"$listed" || fail "lv2ls does not list urn:plinkrow:plinkrow"
fi

echo "== uninstall"
if ! "$repo/scripts/uninstall.sh" >"$home/log" 2>&1; then
    fail "uninstall.sh failed"
fi
cat "$home/log"
for path in "${ours[@]}"; do
    [ ! -e "$path" ] || fail "$path is still there"
    grep -qF "Removed $path" "$home/log" || fail "uninstall.sh did not say it removed $path"
done
expected=$(printf '%s\n' "${unrelated[@]}" | LC_ALL=C sort)
remaining=$(list_files | grep -v -xF "$home/log" || true)
if [ "$remaining" != "$expected" ]; then
    fail "after uninstall the files are not exactly the unrelated ones"
    diff <(echo "$expected") <(echo "$remaining") || true
fi

echo "== uninstall when nothing is installed"
if ! "$repo/scripts/uninstall.sh" >"$home/log" 2>&1; then
    fail "a second uninstall.sh failed"
fi
cat "$home/log"
grep -qF "nothing to remove" "$home/log" || fail "a second uninstall did not say there was nothing to remove"
remaining=$(list_files | grep -v -xF "$home/log" || true)
[ "$remaining" = "$expected" ] || fail "a second uninstall changed other files"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install and uninstall behave"
