#!/usr/bin/env bash
# lv2ls must find the built bundle under the plug-in's URI.
set -eu
bundle_parent="$1"
uri="$2"
listed=$(LV2_PATH="$bundle_parent" lv2ls)
echo "$listed"
grep -qxF "$uri" <<<"$listed"
