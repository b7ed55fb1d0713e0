#include "quarantine.h"

#include "state_folders.h"

#include "clean/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace node {

std::string stemOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

void quarantineFile(int quarantine, int folder, const std::string& name, const std::string& reason, EventLog& log) {
    const std::string reasonName = stemOf(name) + ".reason";
    const std::string partName = reasonName + ".part";
    const std::string text = reason + "\n";
    const lorvane::UniqueFd reasonFile(
        ::openat(quarantine, partName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (reasonFile && ::write(reasonFile.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(reasonFile.get()) == 0)
        ::renameat(quarantine, partName.c_str(), quarantine, reasonName.c_str());
    placeAt(folder, name, quarantine, name, false);
    syncFolder(quarantine);
    syncFolder(folder);
    log.record({Event::Quarantined, stemOf(name), {}, reason});
}

}  // namespace node
