#!/bin/bash
# The torvalin executable on an X server without a window manager (run
# under xvfb-run from the repository root): a "Torvalin" window opens, Alt+F4
# sent by xdotool closes it with exit status 0, also during a run within
# $2 seconds (default 2), and a worker start opens no window.
set -u
exe="$1"
close_limit="${2:-2}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() { echo "FAIL: $*"; cat "$log"; exit 1; }

window_of() {  # the visible "Torvalin" window of pid $1, waiting up to 20 s
    for _ in $(seq 100); do
        for w in $(xdotool search --onlyvisible --name '^Torvalin$' 2>/dev/null); do
            [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
        done
        sleep 0.2
    done
    return 1
}

# Waits up to $2 seconds for pid $1 to end; its status, or 124.
ended_within() {
    local steps=$(( $2 * 20 ))
    for _ in $(seq $steps); do kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }; sleep 0.05; done
    kill "$1"; wait "$1"; return 124
}

close_by_keys() {
    xdotool windowfocus --sync "$1"
    xdotool key --clearmodifiers alt+F4
}

# 1. Opened and closed.
QT_QPA_PLATFORM=xcb "$exe" >"$log" 2>&1 &
pid=$!
w=$(window_of $pid) || fail "no Torvalin window"
[ "$(xprop -id "$w" WM_NAME)" = 'WM_NAME(STRING) = "Torvalin"' ] || fail "title: $(xprop -id "$w" WM_NAME)"
close_by_keys "$w"
ended_within $pid 10; rc=$?
[ $rc -eq 0 ] || fail "closed window: status $rc"

# 2. Closed during a run of the default 70 days, started by a click on the
# start button (the panel's top-left, below the menu bar; its place does not depend on the
# window's size).
QT_QPA_PLATFORM=xcb "$exe" >"$log" 2>&1 &
pid=$!
w=$(window_of $pid) || fail "no Torvalin window for the run"
sleep 0.5
xdotool mousemove --window "$w" 100 188 click 1
for _ in $(seq 100); do grep -q "^SylvaraInputs: Simulation Time: 70" "$log" && break; sleep 0.1; done
grep -q "^SylvaraInputs: Simulation Time: 70" "$log" || fail "start was not pressed"
# Into the coupled days, where a step is longest.
for _ in $(seq 100); do grep -q "running fba" "$log" && break; sleep 0.1; done
grep -q "Sylvara completed" "$log" && fail "the run ended before the window was closed"
start=$(date +%s%N)
close_by_keys "$w"
ended_within $pid "$close_limit"; rc=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ $rc -eq 0 ] || fail "closed during a run: status $rc after ${elapsed_ms} ms"
echo "closed during a run in ${elapsed_ms} ms"

# 3. A worker start opens no window.
"$exe" --multiprocessing-fork >"$log" 2>&1 &
pid=$!
ended_within $pid 10
if xdotool search --onlyvisible --name '^Torvalin$' >/dev/null 2>&1; then fail "a worker start opened a window"; fi
echo "PASS"
