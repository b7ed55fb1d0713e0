#include "slurm_array.h"

#include <cstdlib>
#include <optional>

namespace cli {
namespace {

// The whole number in the variable name, if it is set and holds one.
std::optional<unsigned long> numberIn(const char* name) {
    const char* text = std::getenv(name);
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, 10);
    return *end == '\0' ? std::optional<unsigned long>(number) : std::nullopt;
}

std::string notOneRange() {
    std::string values;
    for (const char* name : {"SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX", "SLURM_ARRAY_TASK_STEP",
                             "SLURM_ARRAY_TASK_COUNT"}) {
        const char* value = std::getenv(name);
        values += std::string(values.empty() ? "" : ", ") + name + "=" + (value ? value : "(unset)");
    }
    return "the job array's indices are not one range (" + values + "): give --part K/N";
}

}  // namespace

std::variant<lorvane::Part, std::string> slurmArrayPart(unsigned long maxParts) {
    const auto id = numberIn("SLURM_ARRAY_TASK_ID");
    if (!id) return std::string("not a task of a Slurm job array (SLURM_ARRAY_TASK_ID is not set)");
    const auto min = numberIn("SLURM_ARRAY_TASK_MIN"), max = numberIn("SLURM_ARRAY_TASK_MAX");
    const auto step = std::getenv("SLURM_ARRAY_TASK_STEP") ? numberIn("SLURM_ARRAY_TASK_STEP") : 1UL;
    if (!min || !max || !step || *step == 0 || *min > *max || (*max - *min) % *step != 0) return notOneRange();
    const unsigned long count = (*max - *min) / *step + 1;
    const auto given = std::getenv("SLURM_ARRAY_TASK_COUNT") ? numberIn("SLURM_ARRAY_TASK_COUNT") : count;
    if (given != count || *id < *min || *id > *max || (*id - *min) % *step != 0) return notOneRange();
    if (count > maxParts) return "the job array has more than " + std::to_string(maxParts) + " tasks";
    return lorvane::Part{static_cast<unsigned>((*id - *min) / *step), static_cast<unsigned>(count)};
}

}  // namespace cli
