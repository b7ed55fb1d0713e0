#!/bin/bash
# The whole's report (REPORTS/whole.jsonl) and checksum list (REPORTS/SHA256SUMS) from the
# reports of the tasks of lorvane-clean-array.sbatch, once every task has ended, however:
#
#   sbatch --dependency=afterany:$jobid lorvane-merge.sbatch /archive/reports
#
# It judges itself whether the whole is there. Exit status 0: merged, every file saved or
# left alone; 1: merged, some files not saved (see whole.jsonl); 3: nothing written, naming
# each part whose report is missing or whose last run did not finish (a time limit, a cancel,
# a destination out of space): run those tasks again (see lorvane-clean-array.sbatch), then
# this. To check every copy afterwards: cd DEST && sha256sum -c --quiet REPORTS/SHA256SUMS
#
#SBATCH --job-name=lorvane-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=lorvane-merge-%j.out
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: sbatch --dependency=afterany:JOBID lorvane-merge.sbatch REPORTS" >&2
  exit 2
fi
reports=$1

exec lorvane-clean --merge-reports "$reports/whole.jsonl" --checksums "$reports/SHA256SUMS" "$reports"/part-*.jsonl
