/*
 * Builds the progress window's changing lines by joining fixed words to a file name, two counts or
 * a time already formatted by texts::minutesAndSeconds.
 */
#include "window_texts.h"

#include "texts/messages.h"

namespace lorvane::res {

std::string cleaningFile(const std::string& name) { return "Cleaning " + name; }

std::string filesDoneOfTotal(std::size_t done, std::size_t total) {
    return std::to_string(done) + " of " + std::to_string(total) + " files";
}

std::string timeLeft(double seconds) { return "About " + texts::minutesAndSeconds(seconds) + " left"; }

}  // namespace lorvane::res
