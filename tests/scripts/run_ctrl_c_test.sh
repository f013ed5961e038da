#!/usr/bin/env bash
# ./run as a user runs it in a terminal without a display, ended by Ctrl-C: the terminal sends
# SIGINT to its foreground process group. Checks that
#   - the simulated device is not in that group: Ctrl-C reaches the program, which ends as its
#     close does while the device still answers, and ./run stops the device after it;
#   - ./run says nothing of a device that ended first, and ends with the program's status: 0, for
#     the program ends on the signal as its close does;
#   - the program's settings were saved on the way out.
# Usage: run_ctrl_c_test.sh TOP PROGRAM
set -u
top=$1
program=${2:-brisolent}
out=$(mktemp -d)
home=$(mktemp -d)
runtime=$(mktemp -d)
chmod 700 "$runtime"
pid=""
group=""
cleanup() {
  # A failed check leaves ./run going: ended as a session manager would, so that it stops the
  # simulated device and frees its port.
  if [ -n "$pid" ]; then
    [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  rm -rf "$out" "$home" "$runtime"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- ./run said:"
  cat "$out/log"
  exit 1
}

# A terminal of its own (script's pseudo-terminal), whose keys come from a pipe: ./run is its
# foreground job, as in a shell.
cd "$top" || exit 1
mkfifo "$out/keys"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$runtime" \
  script -qfec "./run $program" /dev/null <"$out/keys" >"$out/log" 2>&1 &
pid=$!
exec 3>"$out/keys"

# Up to the program's window (the build is done, so this takes seconds; the bound is wide).
for _ in $(seq 1800); do
  grep -q "window after start-up saved to" "$out/log" && break
  kill -0 "$pid" 2>/dev/null || fail "./run ended before the program's window was up"
  sleep 0.1
done
grep -q "window after start-up saved to" "$out/log" || fail "no window after 180 s"
run=$(pgrep -P "$pid" | head -n 1)
[ -n "$run" ] || fail "no ./run under the terminal"
group=$(ps -o tpgid= -p "$run" | tr -d ' ')

# Everything ./run started stays in its session; the simulated device is not in the foreground group.
sim=$(pgrep -g "$group" -x kestrivane-sim)
[ -z "$sim" ] || fail "the simulated device ($sim) is in the group that Ctrl-C reaches"
pgrep -g "$group" -x "$program" >/dev/null || fail "the program is not in the group that Ctrl-C reaches"

printf '\003' >&3  # Ctrl-C
status=""
for _ in $(seq 1800); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "./run did not end within 180 s of Ctrl-C"
pid=""
grep -q "had ended before" "$out/log" && fail "the simulated device ended before the program"
grep -q "ended; stopping the simulated device" "$out/log" || fail "./run did not stop the device after the program"
[ "$status" -eq 0 ] || fail "./run ended with status $status, not the program's 0"
[ -s "$home/kestrivane/registry.reg" ] || fail "the program's settings were not saved"
echo "ok: Ctrl-C ended $program alone; the simulated device stopped after it"
