#!/usr/bin/env bash
# The standalone app must start and keep running on an X display, with its settings in a
# throw-away home folder.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 6 "$app" >"$home/out.log" 2>&1
status=$?
if [ "$status" -ne 124 ]; then
    echo "the app stopped by itself with status $status"
    cat "$home/out.log"
    exit 1
fi
