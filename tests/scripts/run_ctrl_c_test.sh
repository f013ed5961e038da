#!/usr/bin/env bash
# ./run as a user runs it in a terminal without a display, ended by Ctrl-C: the terminal sends
# SIGINT to its foreground process group. Checks that
#   - ./run says where the simulated device serves Socket, and the device answers there on port
#     8080; or, when another program has that port on every address, that Socket is not offered;
#   - nothing ./run says after the build reads as an error;
#   - the simulated device is not in that group: Ctrl-C reaches the program, which ends as its
#     close does while the device still answers, and ./run stops the device after it;
#   - ./run says nothing of a device that ended first, and ends with the program's status: 0, for
#     the program ends on the signal as its close does;
#   - the program's settings were saved on the way out.
# HOLDER is the ky_hold_port program. With HOLD (127.0.0.1, or 0.0.0.0 for every address) it
# listens on HOLD:8080 while ./run runs; one that already had the port is told of, and ./run
# meets it as it is.
# Usage: run_ctrl_c_test.sh TOP PROGRAM HOLDER [HOLD]
set -u
top=$1
program=$2
holder=$3
hold=${4:-}
out=$(mktemp -d)
home=$(mktemp -d)
runtime=$(mktemp -d)
chmod 700 "$runtime"
pid=""
group=""
holder_pid=""
cleanup() {
  # A failed check leaves ./run going: ended as a session manager would, so that it stops the
  # simulated device and frees its port.
  if [ -n "$pid" ]; then
    [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  [ -n "$holder_pid" ] && kill -TERM "$holder_pid" 2>/dev/null
  rm -rf "$out" "$home" "$runtime"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- ./run said:"
  cat "$out/log"
  exit 1
}

# Lines of ./run's output after the build that read as an error.
alarming='error|warning|xauth|does not exist|cannot|failed|fatal|not found'
# The device's reply to a read of ST001 on ADDRESS:8080, in hex.
st001_request='\xab\x00\x00\x00\x00\x00\x09\x3e\x00\x01\x00\x00\x00\x00\x00\x06\xcd\x66'
st001_reply='ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 11 2f'
ask_st001() {
  exec 5<>"/dev/tcp/$1/8080" || return 1
  # shellcheck disable=SC2059 # the request's bytes are the format
  printf "$st001_request" >&5
  timeout 30 head -c 18 <&5 | od -An -tx1 | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
  exec 5<&-
}
# Whether another program can listen on ADDRESS:PORT now (it stops again at once).
can_hold() {
  "$holder" "$1" 8080 </dev/null | grep -q '^held'
}

held=0
if [ -n "$hold" ]; then
  mkfifo "$out/hold"
  "$holder" "$hold" 8080 <"$out/hold" >"$out/holder" 2>&1 &
  holder_pid=$!
  exec 4>"$out/hold"  # the holder listens until this test ends
  for _ in $(seq 300); do
    grep -q '^held\|^taken' "$out/holder" && break
    kill -0 "$holder_pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^held' "$out/holder"; then
    held=1
  else
    echo "note: another program already has port 8080 ($(cat "$out/holder")); ./run meets it as it is"
  fi
fi

# A terminal of its own (script's pseudo-terminal), whose keys come from a pipe: ./run is its
# foreground job, as in a shell.
cd "$top" || exit 1
mkfifo "$out/keys"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$runtime" \
  script -qfec "./run $program" /dev/null <"$out/keys" >"$out/log" 2>&1 4>&- &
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

# Where ./run says Socket is, the device answers; with every address taken, it offers none.
log=$(sed -n '/== starting the simulated device/,$p' "$out/log" | tr -d '\r')
connect=$(grep 'Connect with:' <<<"$log") || fail "./run did not say how to connect"
socket=$(sed -n 's/.*Socket, address \([0-9.]*\) (port 8080)\./\1/p' <<<"$connect")
if [ -n "$socket" ]; then
  grep -qx "   tcp $socket:8080" <<<"$log" || fail "./run names $socket, but the device serves elsewhere"
  [ "$hold" = 0.0.0.0 ] && [ $held -eq 1 ] && fail "Socket offered on $socket while every address's port 8080 is held"
  [ "$hold" = 127.0.0.1 ] && [ "$socket" = 127.0.0.1 ] && fail "Socket offered on the held 127.0.0.1"
  answer=$(ask_st001 "$socket")
  [ "$answer" = "$st001_reply" ] || fail "on $socket:8080 the device did not answer a read (got '$answer')"
  [ "$socket" = 127.0.0.1 ] || echo "note: ./run serves Socket on $socket, for port 8080 of 127.0.0.1 is taken"
else
  grep -q "Socket is not offered this time" <<<"$log" || fail "./run offers no Socket without saying so"
  [ "$hold" = 127.0.0.1 ] && [ $held -eq 1 ] && fail "no Socket though only 127.0.0.1:8080 is held"
  if [ "$hold" != 0.0.0.0 ] || [ $held -eq 0 ]; then
    echo "note: ./run offers no Socket: port 8080 is taken on its three addresses by another program"
  fi
  # Right only when every address ./run tries has its port 8080 taken (by the holder or another).
  for address in 127.0.0.1 127.0.0.2 127.0.0.3; do
    can_hold "$address" && fail "no Socket though $address:8080 is free"
  done
fi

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
shown=$(sed -n '/== starting the simulated device/,$p' "$out/log" | grep -iE "$alarming") &&
  fail "./run said what reads as an error: $shown"
echo "ok: Ctrl-C ended $program alone; the simulated device stopped after it"
