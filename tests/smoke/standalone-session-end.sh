#!/usr/bin/env bash
# The standalone app, ended by its session (SIGTERM) while its device settings dialog is open,
# must quit on its own, cleanly, and keep its state and the tempo set in its bar in
# ~/.config/Plinkrow.settings. Runs on the test's X display, with a throw-away home folder and
# no JACK server; xdotool clicks the bar as a musician would.
#
# usage: standalone-session-end.sh APP
set -euo pipefail
app=$(realpath "$1")
[[ -n ${DISPLAY:-} ]] || { echo "no X display: run under xvfb-run" >&2; exit 2; }

home=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER=plinkrow-none-$$
mkdir -p "$XDG_CONFIG_HOME"

# Where the tempo's "+" and the Settings button sit in the bar, from the window's top left.
plus_x=180
settings_x=840
bar_y=18

"$app" >"$home/app.log" 2>&1 &
pid=$!
window=
for _ in {1..100}; do
    window=$(xdotool search --onlyvisible --name '^Plinkrow$' 2>/dev/null | head -n 1) || true
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || { echo "the app's window did not appear" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
# A busy machine maps the window before the app has painted and can take clicks.
sleep 2

# 120 bpm, one step of 0.1 up; then the settings dialog.
xdotool mousemove "$((X + plus_x))" "$((Y + bar_y))" click 1
sleep 1
xdotool mousemove "$((X + settings_x))" "$((Y + bar_y))" click 1
sleep 1

kill -TERM "$pid"
status=
for _ in {1..100}; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        break
    fi
    sleep 0.1
done
pid_left=$pid
pid=
if [[ -z $status ]]; then
    kill -KILL "$pid_left" 2>/dev/null || true
    echo "the app did not quit within 10 s of SIGTERM" >&2
    exit 1
fi
if [[ $status -ne 0 ]]; then
    echo "the app ended with status $status" >&2
    grep -v BadAtom "$home/app.log" | tail -n 20 >&2
    exit 1
fi

settings=$home/.config/Plinkrow.settings
[[ -f $settings ]] || { echo "no settings file written" >&2; exit 1; }
grep -q 'name="filterState"' "$settings" || { echo "the state was not kept" >&2; exit 1; }
grep -q 'name="tempo" val="120.1' "$settings" || {
    echo "the tempo was not kept:" >&2
    grep tempo "$settings" >&2 || true
    exit 1
}
echo "quit on SIGTERM with the settings dialog open; state and tempo 120.1 kept"
