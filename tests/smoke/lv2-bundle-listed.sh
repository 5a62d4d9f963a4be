#!/usr/bin/env bash
# lv2ls must find the built bundle under the plug-in's URI, and lv2info must read a description
# without placeholders: a named maintainer with no empty links, no unnamed preset, whole-number
# velocities.
set -eu
bundle_parent="$1"
uri="$2"
listed=$(LV2_PATH="$bundle_parent" lv2ls)
echo "$listed"
grep -qxF "$uri" <<<"$listed"

info=$(LV2_PATH="$bundle_parent" lv2info "$uri")
fail() {
    echo "FAIL: $*"
    echo "$info" | head -40
    exit 1
}
grep -q "Author:[[:space:]]*The Plinkrow developers" <<<"$info" || fail "maintainer name"
if grep -qE "Author (Email|Homepage):" <<<"$info"; then fail "empty maintainer links"; fi
presets=$(sed -n '/Presets:/,/Port 0:/p' <<<"$info" | grep -vE "Presets:|Port 0:|^[[:space:]]*$" || true)
[ -z "$presets" ] || fail "unexpected presets: $presets"

dsp="$bundle_parent/Plinkrow.lv2/dsp.ttl"
for id in normalVelocity accentVelocity; do
    block=$(sed -n "/^plug:$id\$/,/^\$/p" "$dsp")
    grep -q "lv2:portProperty lv2:integer" <<<"$block" || fail "$id is not an integer control"
    if grep -q "scalePoint" <<<"$block"; then fail "$id lists scale points"; fi
done
echo "LV2 description ok"
