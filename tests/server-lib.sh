# Sourced by the scripts that start private servers for a test run
# (with-servers.sh, with-weston.sh, with-kwin.sh,
# pulse-server.sh, pipewire-server.sh): the run's namespaces and private
# folder, how a server is stopped and how the test command is run between
# the servers' start and their stop.

# A server is orphaned once the script that started it ends, and its zombie
# may linger until the process that inherits it reaps it: a zombie counts
# as stopped.
running() {  # running PID
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  # The state letter follows the command name in parentheses.
  [[ ${stat##*) } != Z* ]]
}

# When the process started, in clock ticks since boot: with the pid, it
# tells a server from a process that got the same number after it ended.
start_time() {  # start_time PID
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# Writes PID and its start time to PIDFILE.
record_pid() {  # record_pid PIDFILE PID
  echo "$2 $(start_time "$2")" >"$1"
}

# True while the process PIDFILE names is still the one that was recorded.
pidfile_running() {  # pidfile_running PIDFILE
  local pid started
  read -r pid started 2>/dev/null <"$1" || return 1
  [ -n "$started" ] && [ "$(start_time "$pid")" = "$started" ] && running "$pid"
}

# Stops the server PIDFILE names: SIGTERM, up to 3 s, then SIGKILL. A pid
# whose process has ended, and which may belong to another by now, is only
# forgotten.
stop_pidfile() {  # stop_pidfile PIDFILE
  [ -f "$1" ] || return 0
  local pid
  if ! pidfile_running "$1"; then
    rm -f "$1"
    return 0
  fi
  read -r pid _ <"$1"
  rm -f "$1"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 60); do
    running "$pid" || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# ---- A run's namespaces and folder ---------------------------------------------
# A test runner that gives up on a test SIGKILLs it, which runs no trap, and a
# server started by a control script that has returned is nobody's child by
# then. So the outermost wrapper of a run runs again as the first process of
# a process namespace of its own (unshare --pid --fork --kill-child): when
# that process ends, however it ends, the kernel kills every process left in
# the namespace, and when unshare, the process the runner started, is
# killed, so is the first process. The run's folders lie in a tmpfs mounted
# in the run's own mount namespace, which goes with its last process; the
# tmpfs is mounted over /dev/shm, so the run's shared memory is its own too.
# A normal user gets these in a user namespace, as root there for the mount,
# then as their own uid again (in one more user namespace inside it): the
# servers and the test run as the user, as on a desktop. Where no namespace
# can be made the run goes on without them, and says so: its traps still
# stop its servers and remove its folder, but a SIGKILL leaves them.

# How the namespaces are entered: unshare's options, the mount, the way
# back to the user's own uid. Sets enter_cmd; false where the namespaces
# cannot be made here, with the reason in enter_error.
run_namespaces() {  # run_namespaces MOUNT-POINT
  local setup try userns
  # In the namespaces: the tmpfs, then the marks the wrappers inside go by.
  # shellcheck disable=SC2016
  setup='mount -t tmpfs -o mode=1777,nosuid,nodev vindoka-run "$1" || exit 1
    VINDOKA_RUN_NS=$(readlink /proc/self/ns/pid) VINDOKA_RUN_TMP=$1 VINDOKA_RUNS=
    export VINDOKA_RUN_NS VINDOKA_RUN_TMP VINDOKA_RUNS
    shift; exec "$@"'
  for userns in none root; do
    enter_cmd=(unshare --pid --fork --kill-child --mount-proc)
    if [ "$userns" = root ]; then
      enter_cmd=(unshare --user --map-root-user --pid --fork --kill-child --mount-proc)
    elif [ "$(id -u)" -ne 0 ]; then
      continue
    fi
    enter_cmd+=(-- sh -c "$setup" sh "$1")
    [ "$(id -u)" -eq 0 ] ||
      enter_cmd+=(unshare --user --map-user="$(id -u)" --map-group="$(id -g)" --)
    try=$(timeout -k 2 10 "${enter_cmd[@]}" true 2>&1) && return 0
    enter_error=${try:-unshare failed}
  done
  return 1
}

# Called first by every wrapper, with its own path and arguments: unless it
# already runs inside a run's namespaces, it runs again in new ones. A run
# inside another (the lifetime check's runs) mounts its tmpfs on a folder of
# the outer run's tmpfs, where the outer run's folders stay in sight.
enter_run() {  # enter_run "$0" "$@"
  local mount_at=/dev/shm enter_cmd=() enter_error
  [ "${VINDOKA_RUN_NS:-}" = none ] && return 0
  [ -n "${VINDOKA_RUN_NS:-}" ] && [ "$VINDOKA_RUN_NS" = "$(readlink /proc/self/ns/pid)" ] && return 0
  if [ -n "${VINDOKA_RUN_TMP:-}" ] && [ -d "$VINDOKA_RUN_TMP" ]; then
    mount_at=$(mktemp -d "$VINDOKA_RUN_TMP/run.XXXXXX") || return 1
  fi
  if run_namespaces "$mount_at"; then
    exec "${enter_cmd[@]}" "$@"
  fi
  echo "${1##*/}: no namespaces of its own here (${enter_error//$'\n'/; }): a run the test runner kills leaves its servers and folder behind" >&2
  export VINDOKA_RUN_NS=none
}

# Makes the run's private folder vindoka-NAME.XXXXXX, in the run's tmpfs (in
# the temporary directory without one), and sets dir to it. VINDOKA_RUNS
# lists the folders of the run's wrappers.
make_run_dir() {  # make_run_dir NAME
  local parent=${TMPDIR:-/tmp}
  [ "${VINDOKA_RUN_NS:-none}" = none ] || parent=$VINDOKA_RUN_TMP
  dir=$(mktemp -d "$parent/vindoka-$1.XXXXXX") || return 1
  chmod 700 "$dir"
  export VINDOKA_RUNS=${VINDOKA_RUNS:+$VINDOKA_RUNS:}$dir
}

# Points sound clients at no server at all, so that nothing plays on the
# user's own: neither PULSE_SERVER from the environment, nor the default
# socket, nor a server spawned on demand is used.
no_sound_server() {  # no_sound_server DIR
  export PULSE_SERVER=unix:$1/no-sound-server
  export PULSE_CLIENTCONFIG=$1/no-sound-client.conf
  printf 'autospawn = no\ncookie-file = %s/cookie\n' "$1" >"$PULSE_CLIENTCONFIG"
}
# Gives the run no session bus, so that nothing reaches the user's own
# (screen readers there included): an address where nothing listens. It also
# keeps libdbus from starting a bus of its own through dbus-launch when a
# window first shows (Qt's accessibility asks for the bus then): that start
# forks the test from Qt's D-Bus thread while the window's thread waits.
no_session_bus() {  # no_session_bus DIR
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$1/no-session-bus
  unset AT_SPI_BUS_ADDRESS
}
# ---- end run folder ---------------------------------------------------------------

# Stops the servers this script started itself, one after another, and
# waits for each: SIGTERM, up to 3 s, then SIGKILL, so that a server stuck
# or stopped cannot hold up the end of the run.
stop_children() {  # stop_children PID...
  local pid
  for pid in "$@"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 60); do
      running "$pid" || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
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

# The pids of PID's descendants.
descendants() {  # descendants PID
  local stat pid parents=" $1 " found=yes
  local -A parent_of
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}
    pid=${pid%/stat}
    read -r stat 2>/dev/null <"$stat" || continue
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    parent_of[$pid]=$2
  done
  # Generation by generation, until no process is added.
  while [ "$found" = yes ]; do
    found=no
    for pid in "${!parent_of[@]}"; do
      if [[ $parents == *" ${parent_of[$pid]} "* && $parents != *" $pid "* ]]; then
        parents+="$pid "
        echo "$pid"
        found=yes
      fi
    done
  done
}

# A test that hangs is ended by the runner's timeout, which says nothing of
# where it waited. Once VINDOKA_STACKS_AFTER seconds (set a little below the
# timeout) have passed since this script started, as the timeout counts them,
# and PID still runs, every thread's stack of PID and of its descendants is
# printed, if eu-stack (elfutils) is installed. Servers that are slow to come
# up must not push the stacks past the timeout.
watch_for_hang() {  # watch_for_hang PID AFTER
  [ -n "$2" ] && command -v eu-stack >/dev/null || return 0
  local wait_for=$(($2 - SECONDS))
  (
    trap 'kill $! 2>/dev/null; exit 0' TERM
    sleep "$((wait_for > 0 ? wait_for : 0))" &
    wait $!
    running "$1" || exit 0
    echo "---- still running after $2 s; where its threads wait: ----"
    for pid in "$1" $(descendants "$1"); do
      DEBUGINFOD_URLS= bounded 10 eu-stack -s -p "$pid" 2>&1
    done
    echo "---- end of stacks ----"
  ) >&2 &
  watchdog_pid=$!
}

# Runs the test command and returns its status. It runs in the background
# so that a signal reaches the traps at once rather than after it; stdin is
# passed on explicitly (a background job would get /dev/null). A server
# script in the command (one wrapped in another) leaves the watch to this
# one, which sees its processes too.
watchdog_pid=
run_command() {  # run_command CMD [ARG...]
  local status stacks_after=${VINDOKA_STACKS_AFTER:-}
  unset VINDOKA_STACKS_AFTER
  trap 'stop_command 130' INT
  trap 'stop_command 143' TERM
  "$@" <&0 &
  cmd_pid=$!
  watch_for_hang "$cmd_pid" "$stacks_after"
  wait "$cmd_pid"
  status=$?
  [ -z "$watchdog_pid" ] || kill "$watchdog_pid" 2>/dev/null
  return "$status"
}

# The time limit of one readiness probe (pactl info, xdpyinfo, dbus-send):
# each answers in well under a second even on a busy machine, and one that
# has not answered by then is retried or failed, never waited for.
# shellcheck disable=SC2034 # used by the scripts that source this one
probe_limit=5

# Runs an outside tool with a time limit of LIMIT seconds (SIGTERM, then
# SIGKILL 2 s later): a server that accepts a connection and never answers
# must fail the run with a reason, not hang it. On the limit it says so on
# stderr, naming the tool and the limit, and returns 124. In the foreground
# process group, so that a Ctrl+C at the terminal still reaches the tool.
bounded() {  # bounded LIMIT CMD [ARG...]
  local limit=$1 status
  shift
  timeout --foreground -k 2 "$limit" "$@"
  status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "${0##*/}: $1 gave no answer within $limit s ($*)" >&2
    return 124
  fi
  return "$status"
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
