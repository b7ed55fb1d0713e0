#!/usr/bin/env bash
# The job array example of examples/slurm on a real one-node Slurm that this test starts
# (munged, slurmctld, slurmd, each in the foreground as its own child) in network, process
# and mount namespaces of its own, as root: the daemons are reachable on the loopback
# interface only, and whatever is left running ends with the test.
#   1. A tree, with a file in each folder that can't be saved, cleaned by an array of 4
#      tasks, 2 at a time, with --part slurm (each task ends with status 1), and the merge as
#      a job that runs after the array however it ended: it ends with status 1, the whole
#      there with files not saved; DEST equals one plain run's byte for byte, the whole's
#      report tells each file once and its checksum list checks every copy.
#   2. The same into a new DEST, task 0 held by the preloaded fault shim just before its
#      100th move, so surely halfway, and cancelled there with scancel: the merge names that
#      part as unfinished (status 3) and writes nothing; the task requeued goes on with
#      --continue and completes the tree, no file cleaned twice, each file moved before
#      passed over.
# Arguments: LORVANE_CLEAN CORPUS_GENERATOR FAULT_SHIM EXAMPLES_FOLDER
set -euo pipefail

if [ "$(id -u)" != 0 ]; then
  echo "test_slurm_array: FAILED: starts Slurm's daemons: run it as root" >&2
  exit 1
fi
if [ "${LORVANE_SLURM_TEST_INSIDE:-}" != 1 ]; then
  export LORVANE_SLURM_TEST_INSIDE=1
  exec unshare --net --pid --mount --fork --kill-child --mount-proc "$0" "$@"
fi

clean=$1 corpus_generator=$2 fault_shim=$3 examples=$4
readonly files=2000 folders=20 parts=4
host=$(hostname -s)
work=$(mktemp -d /tmp/lorvane-slurm.XXXXXX)
chmod 755 "$work"  # munged wants its socket's folder reachable by everyone
mkdir -m 700 "$work/munge"
mkdir "$work/run" "$work/log" "$work/etc" "$work/state" "$work/spool"
daemons=()

show_logs() {
  local log
  for log in "$work"/log/*; do
    [ -f "$log" ] || continue
    echo "==== $log (last 40 lines)"
    tail -n 40 "$log"
  done >&2
}

fail() {
  echo "test_slurm_array: FAILED: $*" >&2
  show_logs
  exit 1
}

# Runs COMMAND... every 0.2 s until it succeeds; fails the test after SECONDS.
wait_until() {
  local seconds=$1 what=$2 deadline=$((SECONDS + $1))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "waited $seconds s for $what"
    sleep 0.2
  done
}

stop_daemons() {
  local i pid deadline
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    pid=${daemons[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    deadline=$((SECONDS + 15))
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  daemons=()
}

cleanup() {
  # Jobs first, while slurmd can still end them; the namespace ends anything left after.
  if [ ${#daemons[@]} -gt 0 ]; then
    scancel --quiet --full --user=root 2>/dev/null || true
    local deadline=$((SECONDS + 30))
    while [ -n "$(squeue -h -o %i 2>/dev/null)" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
  fi
  stop_daemons
  rm -rf "$work"
}
trap cleanup EXIT

start() {  # start NAME COMMAND...: a daemon in the foreground, its output in log/NAME.out
  "${@:2}" >"$work/log/$1.out" 2>&1 &
  daemons+=($!)
}

# glibc's getaddrinfo, asked with AI_ADDRCONFIG as Slurm asks it, finds no IPv4 address when
# 127.0.0.1 is the only one: a second loopback address makes 127.0.0.1 resolve.
ip link set lo up
ip address add 127.0.0.2/8 dev lo

dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
start munged munged --foreground --socket="$work/run/munge.socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/run/munged.pid" --seed-file="$work/munge/munged.seed" --log-file="$work/log/munged.log"
wait_until 30 "munged's socket" test -S "$work/run/munge.socket"

export SLURM_CONF=$work/etc/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=lorvane-test
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$work/run/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
# No systemd, no cgroups: processes found through /proc, tasks not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
# Without it slurmd looks for a cgroup file system and stops where none is mounted as it expects.
echo "CgroupPlugin=cgroup/v1" >"$work/etc/cgroup.conf"
start slurmctld slurmctld -D -f "$SLURM_CONF"
start slurmd slurmd -D -f "$SLURM_CONF"
node_idle() { [ "$(sinfo -h -n "$host" -o %T 2>/dev/null)" = idle ]; }
wait_until 60 "the node to be idle" node_idle

# The tree: FILES small images in FOLDERS folders, and in each a file that is not DICOM,
# which no run saves; and what one plain run makes of it.
mkdir "$work/flat"
"$corpus_generator" tiny "$files" "$work/flat" || fail "the tree could not be made"
for ((f = 0; f < folders; f++)); do
  mkdir -p "$work/src/p$f/s"
  (cd "$work/flat" && mv $(seq -f 'img%06g.ima' $((f * files / folders)) $(((f + 1) * files / folders - 1))) "$work/src/p$f/s/")
done
rmdir "$work/flat"
for ((f = 0; f < folders; f++)); do echo "not an image" >"$work/src/p$f/s/broken.ima"; done
readonly unsaveable=$folders
status=0
"$clean" --recursive --quiet "$work/src" "$work/plain" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "the plain run ended with $status, not 1"

export PATH=$(dirname "$clean"):$PATH  # the jobs' lorvane-clean

no_jobs_left() { [ -z "$(squeue -h -j "$1" -o %i 2>/dev/null)" ]; }

# The same files as the plain run's, byte for byte (a killed task's staging folders aside).
same_as_plain() { diff -r --exclude='.lorvane-*' "$work/plain" "$1" >/dev/null || fail "$1 differs from the plain run"; }

# The whole's report tells each file of the tree once, as saved or, those that are not DICOM,
# not saved; its checksum list checks DEST.
check_whole() {
  local reports=$1 dest=$2 told expected
  told=$(jq -r 'select(.source) | .source + " " + (if .outcome == "already-saved" then "saved" else .outcome end)' \
    "$reports/whole.jsonl" | sort)
  expected=$({
    (cd "$work/plain" && find . -type f -printf '%P saved\n')
    (cd "$work/src" && find . -name broken.ima -printf '%P not-saved\n')
  } | sort)
  [ "$told" = "$expected" ] || fail "$reports/whole.jsonl does not tell each file of the tree once, as it became"
  [ "$(jq -s 'map(select(.totals)) | .[0].totals.files' "$reports/whole.jsonl")" = $((files + unsaveable)) ] ||
    fail "the totals of $reports/whole.jsonl do not count $((files + unsaveable)) files"
  (cd "$dest" && sha256sum -c --quiet "$reports/SHA256SUMS") || fail "the whole's checksum list does not check $dest"
}

echo "== an array of $parts tasks, 2 at a time, and the merge after it"
mkdir "$work/reports1"
job=$(sbatch --parsable --array=0-$((parts - 1))%2 --cpus-per-task=1 --output="$work/log/clean1-%A_%a.out" \
  "$examples/lorvane-clean-array.sbatch" "$work/src" "$work/dest1" "$work/reports1")
merge=$(sbatch --parsable --dependency=afterany:"$job" --output="$work/log/merge1-%j.out" \
  "$examples/lorvane-merge.sbatch" "$work/reports1")
wait_until 300 "the array and the merge to end" no_jobs_left "$job,$merge"
merge_ended=$(scontrol show job -o "$merge" | grep -o ' JobState=[A-Z_]*\| ExitCode=[0-9:]*' | tr -d '\n')
[ "$merge_ended" = " JobState=FAILED ExitCode=1:0" ] || fail "the merge job ended with$merge_ended, not with status 1"
same_as_plain "$work/dest1"
check_whole "$work/reports1" "$work/dest1"

echo "== part 0 cancelled halfway, merged too early, requeued, merged"
mkdir "$work/reports2"
readonly held_at=100  # each task is held before its 100th move, 99 copies moved, until released
part0_files=$(jq -s 'map(select(.totals)) | .[0].totals.files' "$work/reports1/part-0.jsonl")
[ "$part0_files" -gt "$held_at" ] || fail "part 0 has $part0_files files, too few to stop it halfway"
job=$(LD_PRELOAD=$fault_shim ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 \
  LORVANE_FAULT_PROGRAM=lorvane-clean LORVANE_FAULT_CALL=renameat2 LORVANE_FAULT_AT=$held_at \
  LORVANE_FAULT_ERRNO=0 LORVANE_FAULT_HOLD="$work/release" \
  sbatch --parsable --array=0-$((parts - 1))%2 --cpus-per-task=1 --output="$work/log/clean2-%A_%a.out" \
  "$examples/lorvane-clean-array.sbatch" "$work/src" "$work/dest2" "$work/reports2")
saved_by_part0() { jq -r 'select(.outcome == "saved") | .source' "$work/reports2/part-0.jsonl" 2>/dev/null | wc -l; }
part0_held() { [ "$(saved_by_part0)" = $((held_at - 1)) ]; }
wait_until 120 "task 0 to reach its hold" part0_held
# The cancel's SIGCONT and SIGTERM find the task held; after KillWait, SIGKILL ends it there.
scancel "${job}_0"
wait_until 60 "task 0 to end" no_jobs_left "${job}_0"
touch "$work/release"
wait_until 300 "the other tasks to end" no_jobs_left "$job"
saved_before=$(saved_by_part0)
[ "$saved_before" = $((held_at - 1)) ] || fail "the cancelled task saved $saved_before files, not $((held_at - 1))"

status=0
lorvane-clean --merge-reports "$work/reports2/whole.jsonl" "$work/reports2"/part-*.jsonl 2>"$work/log/early-merge.err" ||
  status=$?
[ "$status" = 3 ] && grep -qx "lorvane-clean: part 0 of $parts did not finish: .*part-0.jsonl" "$work/log/early-merge.err" ||
  fail "the merge with part 0 unfinished ended with $status: $(cat "$work/log/early-merge.err")"
[ ! -e "$work/reports2/whole.jsonl" ] || fail "the merge with part 0 unfinished wrote the whole's report"

scontrol requeue "${job}_0"
scontrol update JobId="${job}_0" StartTime=now
wait_until 300 "the requeued task to end" no_jobs_left "$job"
status=0
lorvane-clean --merge-reports "$work/reports2/whole.jsonl" --checksums "$work/reports2/SHA256SUMS" \
  "$work/reports2"/part-*.jsonl 2>>"$work/log/merge2.err" || status=$?
[ "$status" = 1 ] || fail "the merge after the requeue ended with $status, not 1: $(cat "$work/log/merge2.err")"
same_as_plain "$work/dest2"
check_whole "$work/reports2" "$work/dest2"
twice=$(jq -r 'select(.outcome == "saved") | .source' "$work/reports2"/part-*.jsonl | sort | uniq -d)
[ -z "$twice" ] || fail "cleaned twice: $twice"
passed_over=$(jq -r 'select(.outcome == "already-saved") | .source' "$work/reports2/part-0.jsonl" | wc -l)
[ "$passed_over" = "$saved_before" ] || fail "the requeued task passed over $passed_over files, not $saved_before"

echo "test_slurm_array: passed"
