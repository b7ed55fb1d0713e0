/*
 * Empties the outbox into the output folder, one copy at a time. deliverDue lists the outbox,
 * skips the copies whose wait isn't over and hands the others to deliver, which makes the study
 * and series folders and renames the copy into place. A reason returned by deliver puts that copy
 * off in schedule_ and the loop goes on. The waits are in memory alone, so after a restart each
 * copy left in the outbox is tried afresh.
 */
#include "folder_delivery.h"

#include "node_status.h"
#include "state_folders.h"

#include "clean/folder_access.h"
#include "texts/node_messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lorvane::node {
namespace {

lorvane::UniqueFd folderBelow(int parent, const std::string& name) {
    // A folder just made is synced into its parent; if mkdirat fails, mostly because the folder
    // exists, the open below decides whether there is one to use.
    if (::mkdirat(parent, name.c_str(), 0777) == 0) syncFolder(parent);
    return lorvane::openFolderAt(parent, name);
}

bool copyWhole(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) return false;
        if (!lorvane::writeWhole(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
    }
}

// name of from copied, flushed, and renamed to toName in to: for another file system.
bool copyInto(int from, const std::string& name, int to, const std::string& toName) {
    // For 1.2.3.dcm the copy is written as .1.2.3.dcm.part, so the final name appears only with
    // the rename.
    const std::string part = "." + toName + kPartSuffix;
    const lorvane::UniqueFd source(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const lorvane::UniqueFd copy(
        ::openat(to, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    // The data is flushed before the rename, so the final name never stands for half a file. The
    // source goes last: a kill before that leaves it in the outbox, and the next try replaces the
    // placed file with the same content.
    const bool copied = source && copy && copyWhole(source.get(), copy.get()) && ::fsync(copy.get()) == 0 &&
                        ::renameat(to, part.c_str(), to, toName.c_str()) == 0;
    if (!copied) ::unlinkat(to, part.c_str(), 0);
    return copied && ::unlinkat(from, name.c_str(), 0) == 0;
}

}  // namespace

std::optional<SteadyTime> FolderDelivery::deliverDue() {
    const std::vector<std::string> names = entriesEndingIn(outbox_, ".dcm");
    schedule_.keepOnly(names);
    for (const std::string& name : names) {
        // Read anew for each copy, as delivering the one before may have taken long.
        const SteadyTime now = std::chrono::steady_clock::now();
        if (!schedule_.due(name, now)) continue;
        const std::optional<FolderEntry> entry = folderEntryNamed(name);
        if (!entry) {
            quarantine_.put(outbox_, name, {}, kUndeliveredKind, texts::kNotANameOfTheNode);
            continue;
        }
        const std::string why = deliver(name, *entry);
        if (why.empty()) {
            schedule_.succeeded(name);
            continue;
        }
        schedule_.failed(name, now);
        log_.record(copyRecord(Event::Retried, entry->instance, texts::kFolderOutput, why));
        noteLastError(state_, kToFolder, why);
    }
    return schedule_.next();
}

std::string FolderDelivery::deliver(const std::string& name, const FolderEntry& entry) {
    const lorvane::UniqueFd study = folderBelow(output_, entry.study);
    const lorvane::UniqueFd series = study ? folderBelow(study.get(), entry.series) : lorvane::UniqueFd();
    if (!series) return std::strerror(errno);
    const std::string placed = entry.instance + ".dcm";
    // A rename replaces a file already there, so an instance received again takes the place of its
    // earlier copy. EXDEV, the error for another file system, is the one failure that leads to
    // copying.
    const bool moved = ::renameat(outbox_, name.c_str(), series.get(), placed.c_str()) == 0 ||
                       (errno == EXDEV && copyInto(outbox_, name, series.get(), placed));
    if (!moved) return std::strerror(errno);
    // The folder that gained the name is synced before the one that lost it.
    syncFolder(series.get());
    syncFolder(outbox_);
    log_.record(copyRecord(Event::Delivered, entry.instance,
                           texts::placedInFolderOutput(entry.study + "/" + entry.series + "/" + placed)));
    return {};
}

}  // namespace lorvane::node
