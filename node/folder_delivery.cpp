#include "folder_delivery.h"

#include "instance_uids.h"
#include "quarantine.h"
#include "state_folders.h"

#include "clean/folder_access.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace node {
namespace {

lorvane::UniqueFd folderBelow(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) == 0) syncFolder(parent);
    return lorvane::openFolderAt(parent, name);
}

bool copyWhole(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) return false;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put <= 0) return false;
            done += put;
        }
    }
}

// name of from copied, flushed, and renamed to toName in to: for another file system.
bool copyInto(int from, const std::string& name, int to, const std::string& toName) {
    const std::string part = "." + toName + ".part";
    const lorvane::UniqueFd source(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const lorvane::UniqueFd copy(
        ::openat(to, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    const bool copied = source && copy && copyWhole(source.get(), copy.get()) && ::fsync(copy.get()) == 0 &&
                        ::renameat(to, part.c_str(), to, toName.c_str()) == 0;
    if (!copied) ::unlinkat(to, part.c_str(), 0);
    return copied && ::unlinkat(from, name.c_str(), 0) == 0;
}

}  // namespace

bool FolderDelivery::deliverAll() {
    bool allDelivered = true;
    for (const std::string& name : filesEndingIn(outbox_, ".dcm")) {
        const std::string why = deliver(name);
        if (why.empty()) continue;
        allDelivered = false;
        log_.record({Event::Retried, stemOf(name), "the folder output", why});
    }
    return allDelivered;
}

std::string FolderDelivery::deliver(const std::string& name) {
    const auto uids = uidsOfOutboxName(name);
    if (!uids) {
        quarantineFile(quarantine_, outbox_, name, "its name in the outbox is not made of UIDs", log_);
        return {};
    }
    const lorvane::UniqueFd study = folderBelow(output_, uids->study);
    const lorvane::UniqueFd series = study ? folderBelow(study.get(), uids->series) : lorvane::UniqueFd();
    if (!series) return std::strerror(errno);
    const std::string placed = uids->instance + ".dcm";
    const bool moved = ::renameat(outbox_, name.c_str(), series.get(), placed.c_str()) == 0 ||
                       (errno == EXDEV && copyInto(outbox_, name, series.get(), placed));
    if (!moved) return std::strerror(errno);
    syncFolder(series.get());
    syncFolder(outbox_);
    log_.record({Event::Delivered, uids->instance,
                 "the folder output as " + uids->study + "/" + uids->series + "/" + placed, {}});
    return {};
}

}  // namespace node
