#include "node_messages.h"

namespace lorvane::texts {

std::string unknownSetting(const std::string& key) { return "unknown setting '" + key + "'"; }

std::string notAValueFor(const std::string& value, const std::string& key) {
    return "'" + value + "' is not a value for " + key;
}

std::string cantBeRead(const std::string& path) { return path + ": can't be read"; }

std::string settingsFileLine(const std::string& path, int line, const std::string& problem) {
    return path + ":" + std::to_string(line) + ": " + problem;
}

std::string cantUse(const std::string& what, const std::string& why) { return what + ": " + why; }

std::string listening(const std::string& address, unsigned port, const std::string& aeTitle, bool tlsOnly) {
    return "listening on " + address + ":" + std::to_string(port) + " as " + aeTitle + (tlsOnly ? ", TLS only" : "");
}

}  // namespace lorvane::texts
