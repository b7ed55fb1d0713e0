#!/bin/bash
# The whole's report (REPORTS/whole.jsonl) and checksum list (REPORTS/SHA256SUMS) from the
# reports of the tasks of lorvane-clean-array.sbatch, once every task has ended well:
#
#   sbatch --dependency=afterok:$jobid lorvane-merge.sbatch /archive/reports
#
# It fails naming each part whose report is missing or whose last run did not finish; run
# those tasks again (see lorvane-clean-array.sbatch), then this. A task that ended with files
# not saved fails the dependency: Slurm then cancels this job (--kill-on-invalid-dep).
# To check every copy afterwards: cd DEST && sha256sum -c --quiet REPORTS/SHA256SUMS
#
#SBATCH --job-name=lorvane-merge
#SBATCH --cpus-per-task=1
#SBATCH --kill-on-invalid-dep=yes
#SBATCH --output=lorvane-merge-%j.out
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: sbatch --dependency=afterok:JOBID lorvane-merge.sbatch REPORTS" >&2
  exit 2
fi
reports=$1

exec lorvane-clean --merge-reports "$reports/whole.jsonl" --checksums "$reports/SHA256SUMS" "$reports"/part-*.jsonl
