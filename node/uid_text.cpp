/*
 * Checks length and ends first, then each character against the one before: "1.2.840" passes,
 * "1..2" and ".1" don't.
 */
#include "uid_text.h"

namespace lorvane::node {

bool isUid(const std::string& text) {
    if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.') return false;
    char previous = '\0';
    for (const char c : text) {
        if (c != '.' && (c < '0' || c > '9')) return false;
        if (c == '.' && previous == '.') return false;
        previous = c;
    }
    return true;
}

}  // namespace lorvane::node
