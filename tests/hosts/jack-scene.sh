# Shared by the host tests that run a JACK server of their own: process bookkeeping and bounded
# waits. Sourced, not run. The sourcing script sets `work` (its run folder) and appends the pid
# of every background process it starts to `pids`.

pids=()
# What runs a JACK client: nothing for jackd; (pw-jack) under PipeWire.
jack_tool=()

# Ends every process the script started, newest first, each by its pid: TERM, then KILL after
# a bounded wait.
stop_processes() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null || true
        for _ in {1..50}; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
# What runs a JACK client: nothing for jackd; (pw-jack) under PipeWire.
jack_tool=()
}

# Removes the run folder, or keeps it and says where when PLINKROW_KEEP_HOST_LOGS=1.
remove_or_keep_work() {
    if [[ ${PLINKROW_KEEP_HOST_LOGS:-} == 1 ]]; then
        echo "run folder kept: $work"
    else
        rm -rf "$work"
    fi
}

# jackd keeps a registry of eight servers in shared memory and frees a server's place when the
# server ends cleanly, or when one of the same name starts again. A server killed outright (a run
# cut short by a timeout) keeps its place, and once eight are taken no server starts ("Too many
# servers already active"). When no JACK server runs on the machine the registry holds only such
# dead places: it is removed, and jackd makes a new one. Call it just before starting jackd.
forget_dead_jack_servers() {
    if ! pgrep -x 'jackd|jackdbus' >/dev/null; then
        rm -f /dev/shm/jack-shm-registry
    fi
}

# Waits until the JACK server answers a client; fails after `seconds` or when it has died.
# (jack_wait -w gives up at once when it meets a server that is still starting.)
wait_for_server() {
    local pid=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        timeout 5 "${jack_tool[@]}" jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "the JACK server did not answer within $seconds s" >&2
    return 1
}

# Waits until a JACK port exists; fails after `seconds`.
wait_for_port() {
    local port=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        "${jack_tool[@]}" jack_lsp 2>/dev/null | grep -qxF "$port" && return 0
        sleep 0.1
    done
    echo "port $port did not appear within $seconds s" >&2
    return 1
}

# The dummy driver's "XRun = N usec" only says a cycle started late by the wall clock: it
# moves its schedule and still runs every cycle through the whole graph once, so the frames
# everybody counts stay in step. Anything else jackd complains about while rolling (a client
# that did not finish its cycle, a graph error) may cost a client a cycle.
harmless_lateness='^JackTimedDriver::Process XRun = [0-9]+ usec$'

# The lines of jackd's log (a part of it cut out for the roll) that may have cost a cycle.
costly_xruns() {
    grep -iE 'xrun|not finished|error' "$1" | grep -vE "$harmless_lateness" || true
}

# Runs the sourcing script's `run_scene DIR` in $work/run1, and once more in $work/run2 when it
# returned 3 (jackd reported an xrun while rolling, in DIR/jackd-roll.log); any other failure is
# final. Leaves the folder of the last run in `dir`. On failure calls the script's
# `show_logs DIR` and returns 1.
run_scene_with_one_rerun() {
    local attempt status=0
    for attempt in 1 2; do
        dir="$work/run$attempt"
        mkdir -p "$dir"
        status=0
        run_scene "$dir" || status=$?
        if [[ $status -eq 3 && $attempt -eq 1 ]]; then
            echo "the JACK server missed a cycle; running the whole scene again"
            costly_xruns "$dir/jackd-roll.log" | head -n 3
            continue
        fi
        break
    done
    if [[ $status -eq 3 ]]; then
        echo "the JACK server missed a cycle in both runs: the machine is too busy for this test" >&2
    fi
    if [[ $status -ne 0 ]]; then
        show_logs "$dir"
        return 1
    fi
}

# Sends one command to the check program (on file descriptor 8; its answers go to
# $dir/check.log) and waits (bounded) for its one-line answer, which must match the pattern;
# the answer is left in $answer.
answer=
ask() {
    local command=$1 pattern=$2 seconds=${3:-10} log=$dir/check.log lines i
    lines=$(wc -l <"$log")
    echo "$command" >&8
    for ((i = 0; i < seconds * 20; i++)); do
        if (($(wc -l <"$log") > lines)); then
            answer=$(sed -n "$((lines + 1))p" "$log")
            [[ $answer =~ $pattern ]] && return 0
            echo "'$command' answered '$answer', expected /$pattern/" >&2
            return 1
        fi
        sleep 0.05
    done
    echo "'$command' got no answer within $seconds s" >&2
    return 1
}
