#!/bin/bash
# One part of a tree, cleaned by one task of a Slurm job array. lorvane-clean takes the part
# from the array's indices (--part slurm), so the array is any one range: 0-15, 1-16, 0-30:2.
# Each task writes its own report, REPORTS/part-K.jsonl; lorvane-merge.sbatch, run once the
# whole array has ended, however each task ended (a task with files not saved exits 1), makes
# the whole's report and checksum list from them:
#
#   mkdir -p /archive/reports
#   jobid=$(sbatch --parsable --array=0-15 lorvane-clean-array.sbatch /archive/in /archive/out /archive/reports)
#   sbatch --dependency=afterany:$jobid lorvane-merge.sbatch /archive/reports
#
# A task run again goes on where it stopped (--continue): requeued by Slurm after a node
# failure (--requeue), or by hand after a time limit or a cancel:
#   scontrol requeue JOBID_K; scontrol update JobId=JOBID_K StartTime=now
#
#SBATCH --job-name=lorvane-clean
#SBATCH --cpus-per-task=4
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=lorvane-clean-%A_%a.out
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: sbatch --array=0-N lorvane-clean-array.sbatch SOURCE DEST REPORTS" >&2
  exit 2
fi
source=$1 dest=$2 reports=$3

# One file cleaned at a time per CPU the task was given.
exec lorvane-clean --recursive --jobs "${SLURM_CPUS_PER_TASK:-1}" --part slurm --continue \
  --report "$reports/part-%k.jsonl" "$source" "$dest"
