/*
 * Turns the task's environment variables into a part, or into a text saying why there is none.
 * Malformed text is turned away first, then a missing task ID, then bounds that form no range,
 * then too many tasks, and last an ID that is not on one of the range's steps. The order matters,
 * since later checks dereference and divide by what earlier ones settled.
 */
#include "slurm_array.h"

#include "options/number.h"
#include "texts/usage.h"

#include <climits>
#include <cstdlib>
#include <optional>

namespace lorvane::cli {
namespace {

// What a variable holds: nothing when unset, a whole number, or text that is not one in range.
struct Variable {
    const char* name;
    const char* text = std::getenv(name);
    // Members initialise in the order declared, so text must stay between name and number.
    std::optional<unsigned long> number = text ? options::parseNumber(text, 0, ULONG_MAX) : std::nullopt;
    bool malformed() const { return text && !number; }
};

std::string notOneRange() {
    std::string values;
    for (const char* name : {"SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX", "SLURM_ARRAY_TASK_STEP",
                             "SLURM_ARRAY_TASK_COUNT"}) {
        const char* value = std::getenv(name);
        values += std::string(values.empty() ? "" : ", ") + name + "=" + (value ? value : "(unset)");
    }
    return texts::notOneRange(values);
}

}  // namespace

std::variant<lorvane::Part, std::string> slurmArrayPart(unsigned long maxParts) {
    const Variable id{"SLURM_ARRAY_TASK_ID"}, min{"SLURM_ARRAY_TASK_MIN"}, max{"SLURM_ARRAY_TASK_MAX"},
        step{"SLURM_ARRAY_TASK_STEP"}, given{"SLURM_ARRAY_TASK_COUNT"};
    for (const Variable* variable : {&id, &min, &max, &step, &given})
        if (variable->malformed())
            return texts::notAWholeNumber(variable->name, variable->text);
    if (!id.text) return std::string(texts::kNotAnArrayTask);
    const unsigned long by = step.text ? *step.number : 1;
    // A number missing here means unset. Zero steps and MIN above MAX are ruled out before the
    // modulo and the subtraction, which would divide by zero or wrap.
    if (!min.number || !max.number || by == 0 || *min.number > *max.number || (*max.number - *min.number) % by != 0)
        return notOneRange();
    // The count less one, below maxParts: the count can't wrap.
    if ((*max.number - *min.number) / by >= maxParts)
        return texts::tooManyTasks(maxParts);
    const unsigned long count = (*max.number - *min.number) / by + 1;
    const unsigned long index = *id.number;
    if ((given.text && *given.number != count) || index < *min.number || index > *max.number ||
        (index - *min.number) % by != 0)
        return notOneRange();
    // MIN 1, MAX 7, STEP 2 give a count of 4, and ID 5 is part 2, counted from 0.
    return lorvane::Part{static_cast<unsigned>((index - *min.number) / by), static_cast<unsigned>(count)};
}

}  // namespace lorvane::cli
