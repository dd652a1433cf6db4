# Sourced by the scripts that start private servers for a test run
# (with-servers.sh, with-weston.sh, with-kwin.sh, pulse-server.sh,
# pipewire-server.sh): how a server is stopped and how the test command is
# run between the servers' start and their stop.

# A server is orphaned once the script that started it ends, and its zombie
# may linger until init reaps it: a zombie counts as stopped.
running() {  # running PID
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The state letter follows the command name in parentheses.
  [[ ${stat##*) } != Z* ]]
}

# Stops the server whose pid PIDFILE holds: SIGTERM, up to 3 s, then SIGKILL.
stop_pidfile() {  # stop_pidfile PIDFILE
  [ -f "$1" ] || return 0
  local pid
  pid=$(cat "$1")
  rm -f "$1"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 60); do
    running "$pid" || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Stops the servers this script started itself and waits for them.
stop_children() {  # stop_children PID...
  local pid
  for pid in "$@"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}

# On INT or TERM the test command goes first; then the caller's EXIT trap
# stops the servers.
cmd_pid=
stop_command() {  # stop_command EXIT-STATUS
  if [ -n "$cmd_pid" ]; then
    kill -TERM "$cmd_pid" 2>/dev/null
    wait "$cmd_pid" 2>/dev/null
  fi
  exit "$1"
}

# Runs the test command and returns its status. It runs in the background
# so that a signal reaches the traps at once rather than after it; stdin is
# passed on explicitly (a background job would get /dev/null).
run_command() {  # run_command CMD [ARG...]
  trap 'stop_command 130' INT
  trap 'stop_command 143' TERM
  "$@" <&0 &
  cmd_pid=$!
  wait "$cmd_pid"
}

# Waits, in tenths of a second up to TRIES of them, until CMD succeeds;
# gives up early once the server PID that should bring it about has ended.
await() {  # await PID TRIES CMD [ARG...]
  local pid=$1 tries=$2
  shift 2
  for _ in $(seq "$tries"); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  "$@"
}

# Starts a private Xvfb of the given screen size on a free display number,
# keeping its files in DIR; sets xvfb_pid and xvfb_display (":N"). False,
# with the server's log on stderr, when it did not start.
start_xvfb() {  # start_xvfb DIR WIDTHxHEIGHT
  local dir=$1
  # -displayfd makes Xvfb pick a free display and write its number to fd 3.
  # -noreset: by default the server resets whenever its last client leaves
  # (the readiness check, a program a test has ended), and a client that
  # connects during the reset is refused.
  Xvfb -displayfd 3 -screen 0 "$2x24" -nolisten tcp -noreset \
    3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if ! await "$xvfb_pid" 100 test -s "$dir/display"; then
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  xvfb_display=:$(head -n1 "$dir/display")
}
