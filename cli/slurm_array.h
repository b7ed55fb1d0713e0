// The part of the tree a task of a Slurm job array cleans, from the variables Slurm sets.
#pragma once

#include "clean/folder_run.h"

#include <string>
#include <variant>

namespace lorvane::cli {

// Part K of N for this task: its index's place among the array's indices, which must be one
// range (MIN to MAX by STEP, COUNT of them); K = (ID - MIN) / STEP, N = COUNT. Otherwise why
// not, in a few words.
std::variant<lorvane::Part, std::string> slurmArrayPart(unsigned long maxParts);

}  // namespace lorvane::cli
