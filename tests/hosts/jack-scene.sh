# Shared by the host tests that run a JACK server of their own: process bookkeeping and bounded
# waits. Sourced, not run. The sourcing script sets `work` (its run folder) and appends the pid
# of every background process it starts to `pids`.

pids=()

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
}

# Removes the run folder, or keeps it and says where when PLINKROW_KEEP_HOST_LOGS=1.
remove_or_keep_work() {
    if [[ ${PLINKROW_KEEP_HOST_LOGS:-} == 1 ]]; then
        echo "run folder kept: $work"
    else
        rm -rf "$work"
    fi
}

# Waits until the JACK server answers a client; fails after `seconds` or when it has died.
# (jack_wait -w gives up at once when it meets a server that is still starting.)
wait_for_server() {
    local pid=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        timeout 5 jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "jackd did not answer within $seconds s" >&2
    return 1
}

# Waits until a JACK port exists; fails after `seconds`.
wait_for_port() {
    local port=$1 seconds=$2 i
    for ((i = 0; i < seconds * 10; i++)); do
        jack_lsp 2>/dev/null | grep -qxF "$port" && return 0
        sleep 0.1
    done
    echo "port $port did not appear within $seconds s" >&2
    return 1
}
