#!/usr/bin/env bash
# Runs the server scripts the way CTest runs a test and ends each run as runs
# end: it passes, it fails, CTest times it out (killing the script and its
# children, but not what they have left to init), or Ctrl+C interrupts CTest.
# Afterwards none of their processes and folders may be left, and while a
# run is up its folder is out of sight of others. Also, a pid file left by a
# server that died stops no other process.
#
#   check-servers-end.sh CTEST XROOTSHOT
#
# What the runs started is told by the private temporary directory they were
# given (TMPDIR, which every process inherits), never by a program's name:
# other PulseAudio and PipeWire servers may be running beside them.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/server-lib.sh"
if [ $# -ne 2 ]; then
  echo "usage: $0 CTEST XROOTSHOT" >&2
  exit 2
fi
ctest=$1
xrootshot=$(realpath "$2")

enter_run "$0" "$@"
if [ "$VINDOKA_RUN_NS" = none ]; then
  echo "skipped: no namespaces for a run here, so a run the runner kills leaves its servers behind"
  exit 77
fi
make_run_dir lifetime || exit 1
work=$dir
runs=$work/tmp
mkdir "$runs"
# The runs below are runs of their own, each in namespaces of its own.
unset VINDOKA_RUN_NS

# Prints "PID VALUE" for each process whose environment has NAME, from the
# environment it was started with.
processes_with() {  # processes_with NAME
  local environ pid var vars
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    mapfile -d '' vars 2>/dev/null <"$environ" || continue
    for var in "${vars[@]}"; do
      if [[ $var == "$1"=* ]]; then
        echo "$pid ${var#*=}"
        break
      fi
    done
  done
}

# The processes that have TMPDIR=$runs in their environment, or
# VINDOKA_TMPDIR=$runs: with-wine.sh gives Wine a TMPDIR of the run's own.
started_by_runs() {
  local pid tmpdir
  { processes_with TMPDIR; processes_with VINDOKA_TMPDIR; } | sort -u -k1,1n | while read -r pid tmpdir; do
    [ "$tmpdir" = "$runs" ] && echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-100)"
  done
}

# A pid file that outlived its server names whatever process has that
# number by now: stopping the server must leave that process alone.
mkdir "$work/stale"
sleep 300 &
stranger=$!
echo "$stranger $(($(start_time "$stranger") - 1))" >"$work/stale/pulse.pid"
VINDOKA_SERVER_DIR=$work/stale "$here/pulse-server.sh" stop
if running "$stranger"; then
  echo "stale pid file: its process left alone"
  kill "$stranger"
else
  echo "FAIL: stopping the server by a stale pid file killed another process" >&2
  stale_failed=yes
fi
wait "$stranger" 2>/dev/null

# The runs, each as NAME WRAPPER [ARG...]; the probe command, which says it
# is up (writing the run's folders into ready.NAME) and then waits, passes
# or fails, is added at the end.
cases=(
  "x11_pulseaudio $here/with-servers.sh"
  "pipewire_session_bus $here/with-servers.sh --sound-only --pipewire --session-bus"
  "accessibility_bus $here/with-servers.sh --a11y-bus"
  "screen_reader $here/with-servers.sh --a11y-bus $here/with-screen-reader.sh"
  "weston_xwayland $here/with-weston.sh --input --xwayland"
  "kwin $here/with-kwin.sh $xrootshot"
  "wine $here/with-wine.sh"
  "nested $here/with-servers.sh --sound-only $here/with-servers.sh --sound-only"
  "stacks $here/with-servers.sh --sound-only $here/with-servers.sh --sound-only"
  "passes $here/with-servers.sh --sound-only"
  "fails $here/with-servers.sh --sound-only"
)
declare -A expected=([passes]=Passed [fails]=Failed)
# The Wine run's probe starts a Windows program, which brings up the
# prefix's services beside the Wine server; all of them must go too.
declare -A probe_end=([passes]='exit 0' [fails]='exit 1' [wine]='exec $VINDOKA_WINE notepad')

# Writes a CTest file for the runs named, each with a time limit of LIMIT s.
# The run named stacks hangs as the others do, but with the time the suites
# have: its stacks are asked for 15 s before its timeout.
write_tests() {  # write_tests FOLDER LIMIT NAME...
  local folder=$1 limit=$2 entry name wrapper timeout env
  shift 2
  mkdir -p "$folder"
  for entry in "${cases[@]}"; do
    read -r name wrapper <<<"$entry"
    [[ " $* " == *" $name "* ]] || continue
    # shellcheck disable=SC2086,SC2016 # the probe's shell expands VINDOKA_RUNS
    printf 'add_test(%s %s "sh" "-c" "echo $VINDOKA_RUNS >%s/ready.%s; %s")\n' \
      "$name" "$(printf '"%s" ' $wrapper)" "$work" "$name" "${probe_end[$name]:-exec sleep 300}"
    # Those that end by themselves have all the time they need.
    timeout=$([ -n "${expected[$name]:-}" ] && echo 60 || echo "$limit")
    # Making a Wine prefix takes about 11 s before the probe starts.
    [ "$name" = wine ] && timeout=$((limit + 30))
    env="TMPDIR=$runs"
    if [ "$name" = stacks ]; then
      timeout=$((limit + 18))
      stacks_after=$((timeout - 15))
      env+=";VINDOKA_STACKS_AFTER=$stacks_after"
    fi
    printf 'set_tests_properties(%s PROPERTIES TIMEOUT %s SKIP_RETURN_CODE 77 ENVIRONMENT "%s")\n' \
      "$name" "$timeout" "$env"
  done >"$folder/CTestTestfile.cmake"
}

# Runs the tests in FOLDER and reads how each ended. A run whose command had
# not started when its time ran out (its servers are slow to come up on a
# busy machine) is put in slow. What the run named stacks printed goes to
# $work/stacks.out.
ran=0
slow=()
failed=${stale_failed:-no}
run_tests() {  # run_tests FOLDER
  local name outcome want seen=" "
  batch_started=$(date +%s)
  "$ctest" --test-dir "$1" -j 9 --output-on-failure >"$1/log" 2>&1
  while read -r name outcome; do
    seen+="$name "
    want=${expected[$name]:-Timeout}
    if [ "$outcome" = Skipped ]; then
      echo "$name: skipped (a server it needs is not installed)"
    elif [ "$outcome" = Timeout ] && [ ! -e "$work/ready.$name" ]; then
      slow+=("$name")
    elif [ "$outcome" != "$want" ]; then
      echo "FAIL: $name ended as $outcome, not as $want" >&2
      cat "$1/log" >&2
      failed=yes
    else
      echo "$name: ${outcome,,}"
      ran=$((ran + 1))
      # CTest prints a test's output after the line with its result.
      if [ "$name" = stacks ]; then
        awk '/^ *[0-9]+\/[0-9]+ Test *#/ { on = / stacks / } on' "$1/log" >"$work/stacks.out"
        stacks_asked_at=$((batch_started + stacks_after))
      fi
    fi
  done < <(sed -n 's/^.* Test *#[0-9]*: \([a-z0-9_]*\) .*\(Passed\|Failed\|Timeout\|Skipped\).*/\1 \2/p' "$1/log")
  for name in $(sed -n 's/^add_test(\([a-z0-9_]*\) .*/\1/p' "$1/CTestTestfile.cmake"); do
    if [[ $seen != *" $name "* ]]; then
      echo "FAIL: $name did not end in a way this check knows" >&2
      cat "$1/log" >&2
      failed=yes
    fi
  done
}

# Short limits first; what did not come up in time gets a longer one.
names=()
for entry in "${cases[@]}"; do names+=("${entry%% *}"); done
write_tests "$work/timeouts" 12 "${names[@]}"
run_tests "$work/timeouts"
if [ ${#slow[@]} -gt 0 ]; then
  again=("${slow[@]}")
  slow=()
  echo "again with more time: ${again[*]}"
  write_tests "$work/timeouts-again" 30 "${again[@]}"
  run_tests "$work/timeouts-again"
  for name in "${slow[@]}"; do
    echo "FAIL: $name did not come up in 30 s" >&2
    failed=yes
  done
fi

# Where eu-stack is installed, the run that hung showed where it waited,
# once, in whole, before its timeout. It wraps one server script in another,
# and only the outer one watches. The probe's sleep must be among the stacks
# unless, on a very busy machine, the servers were still coming up then.
if command -v eu-stack >/dev/null && [ -e "$work/stacks.out" ]; then
  probe_asleep=yes
  if [ "$(stat -c %Y "$work/ready.stacks")" -ge "$stacks_asked_at" ]; then
    echo "stacks: its probe started only after the stacks were asked for"
    probe_asleep=no
  fi
  if [ "$(grep -c "where its threads wait" "$work/stacks.out")" -eq 1 ] &&
    grep -q "end of stacks" "$work/stacks.out" && grep -q "TID" "$work/stacks.out" &&
    { [ "$probe_asleep" = no ] || grep -q "nanosleep" "$work/stacks.out"; }; then
    echo "the hung run showed its stacks before its timeout"
  else
    echo "FAIL: the hung run did not show its stacks, once and in whole, before its timeout" >&2
    cat "$work/stacks.out" >&2
    failed=yes
  fi
fi

# Ctrl+C at a terminal signals CTest and the test's processes alike: their
# whole process group.
mkdir "$work/interrupt"
# shellcheck disable=SC2016 # the probe's shell expands VINDOKA_RUNS
printf 'add_test(interrupted "%s" "sh" "-c" "echo $VINDOKA_RUNS >%s/ready.interrupted; exec sleep 300")\n' \
  "$here/with-servers.sh" "$work" >"$work/interrupt/CTestTestfile.cmake"
printf 'set_tests_properties(interrupted PROPERTIES TIMEOUT 60 ENVIRONMENT "TMPDIR=%s")\n' \
  "$runs" >>"$work/interrupt/CTestTestfile.cmake"
setsid "$ctest" --test-dir "$work/interrupt" >"$work/interrupt/log" 2>&1 &
interrupt_pid=$!
if await "$interrupt_pid" 300 test -s "$work/ready.interrupted"; then
  # Its folder lies in the run's own mount namespace, out of this one's sight.
  for folder in $(tr ':' ' ' <"$work/ready.interrupted"); do
    if [ -e "$folder" ]; then
      echo "FAIL: the folder of a run that is up is seen outside it: $folder" >&2
      failed=yes
    fi
  done
  echo "interrupted: up, then Ctrl+C"
  ran=$((ran + 1))
else
  echo "FAIL: the run to interrupt did not come up in 30 s" >&2
  failed=yes
fi
kill -INT -- "-$interrupt_pid"
wait "$interrupt_pid"

# A runner that kills only the process it started, with SIGKILL: the rest of
# the run must go with it all the same.
TMPDIR=$runs "$here/with-servers.sh" --sound-only \
  sh -c "echo \$VINDOKA_RUNS >$work/ready.killed; exec sleep 300" >"$work/killed.log" 2>&1 &
killed_pid=$!
if await "$killed_pid" 300 test -s "$work/ready.killed"; then
  echo "killed: up, then SIGKILL to the wrapper alone"
  ran=$((ran + 1))
else
  echo "FAIL: the run to kill did not come up in 30 s" >&2
  cat "$work/killed.log" >&2
  failed=yes
fi
kill -KILL "$killed_pid"
wait "$killed_pid" 2>/dev/null

# A sound server that takes connections and never answers (stopped with
# SIGSTOP once it listens; tests/support/stopped-server.sh) fails its
# control script within seconds, with a message naming it, instead of
# hanging the run. An outer limit ends the run where it would hang.
mkdir -p "$work/stopped/bin"
for server in pulseaudio pipewire-pulse; do
  ln -s "$here/support/stopped-server.sh" "$work/stopped/bin/$server"
done
stopped_server() {  # stopped_server NAME STOP-ONCE-FILE WITH-SERVERS-OPTION...
  local name=$1 once=$2 began status out=$work/stopped/$1.out
  shift 2
  began=$(date +%s%N)
  # The real servers are found on the PATH as it was.
  # shellcheck disable=SC2097,SC2098
  TMPDIR=$runs VINDOKA_REAL_PATH=$PATH PATH=$work/stopped/bin:$PATH VINDOKA_STOP_ONCE=$once \
    timeout -k 5 60 "$here/with-servers.sh" --sound-only "$@" sh -c 'exit 0' >"$out" 2>&1
  status=$?
  echo "$status $(( ($(date +%s%N) - began) / 1000000 ))" >"$work/stopped/$name.status"
}
stopped_server pulseaudio "" &
stopped_pulse=$!
stopped_server pipewire "" --pipewire --session-bus &
stopped_pipewire=$!
# A pipewire-pulse that does not answer its first client, but would after
# a new start, as one just started now and then does: started once more,
# the run goes on.
stopped_server pipewire_once "$work/stopped/pipewire.once" --pipewire --session-bus &
stalled_once=$!
wait "$stopped_pulse" "$stopped_pipewire" "$stalled_once"
read -r status ms <"$work/stopped/pipewire_once.status"
if [ "$status" -eq 77 ]; then
  echo "pipewire-pulse stalled once: skipped ($(head -n1 "$work/stopped/pipewire_once.out"))"
elif [ "$status" -eq 0 ] && grep -q "starting it once more" "$work/stopped/pipewire_once.out"; then
  echo "pipewire-pulse stalled once: started again, up in $ms ms"
  ran=$((ran + 1))
else
  echo "FAIL: pipewire-pulse stalled once: ended with $status after $ms ms, not up after a second start" >&2
  cat "$work/stopped/pipewire_once.out" >&2
  failed=yes
fi
for entry in "pulseaudio PulseAudio" "pipewire pipewire-pulse"; do
  read -r name server <<<"$entry"
  read -r status ms <"$work/stopped/$name.status"
  if [ "$status" -eq 77 ]; then
    echo "stopped $name: skipped ($(head -n1 "$work/stopped/$name.out"))"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL: stopped $name: the control script still waited after 60 s" >&2
    cat "$work/stopped/$name.out" >&2
    failed=yes
  elif [ "$status" -ne 0 ] && [ "$ms" -lt 20000 ] &&
       grep -q "$server took pactl's connection but gave no answer within" "$work/stopped/$name.out"; then
    echo "stopped $name: failed in $ms ms: $(grep -m1 "gave no answer" "$work/stopped/$name.out")"
    ran=$((ran + 1))
  else
    echo "FAIL: stopped $name: ended with $status after $ms ms, not failed within 20 s naming $server" >&2
    cat "$work/stopped/$name.out" >&2
    failed=yes
  fi
done

if [ "$ran" -eq 0 ] && [ "$failed" = no ]; then
  echo "skipped: no server script could start its servers here"
  exit 77
fi

# The folders each run told, those of its wrappers. They were in the run's
# own tmpfs: none may be seen from here.
left_folders=
for ready in "$work"/ready.*; do
  [ -e "$ready" ] || continue
  if [ ! -s "$ready" ]; then
    echo "FAIL: ${ready##*.} ran with no folder of a run" >&2
    failed=yes
  fi
  for folder in $(tr ':' ' ' <"$ready"); do
    [ -e "$folder" ] && left_folders+="$folder "
  done
done
# The kernel kills what is left in a run's process namespace once its first
# process ends; those processes take a moment to go. Then nothing may be left.
left=
for _ in $(seq 100); do
  left=$(started_by_runs)
  [ -z "$left" ] && [ -z "$(ls -A "$runs")" ] && break
  sleep 0.1
done
if [ -n "$left_folders" ]; then
  echo "FAIL: folders of the runs are seen after them: $left_folders" >&2
  failed=yes
fi
if [ -n "$left" ]; then
  echo "FAIL: processes of the runs are still running:" >&2
  echo "$left" >&2
  failed=yes
fi
if [ -n "$(ls -A "$runs")" ]; then
  echo "FAIL: folders of the runs are left:" >&2
  ls -A "$runs" >&2
  failed=yes
fi
[ "$failed" = no ] || exit 1
echo "every run's servers and folders went with it"
