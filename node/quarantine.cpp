/*
 * Moves files into a folder, each beside its reason, and keeps in memory which instances have
 * refused files there. put writes the reason, moves the file, syncs both folders and records the
 * event. The set refused_ is filled from the folder's names at construction, grows in put and
 * shrinks in taken, which deletes the files; mutex_ guards it in both.
 */
#include "quarantine.h"

#include "entry_names.h"
#include "state_folders.h"

#include "clean/folder_entries.h"
#include "clean/unique_fd.h"
#include "texts/node_messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane::node {
namespace {

// The reason, flushed, under name in folder; false if it can't be written whole.
bool writeReason(int folder, const std::string& name, const std::string& reason) {
    const std::string part = name + ".part";
    const std::string text = reason + "\n";
    const lorvane::UniqueFd file(
        ::openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A short write counts as a failure. The text is flushed before it gets its final name, so
    // that the name doesn't stand for a half-written reason.
    const bool written = file && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(file.get()) == 0 && lorvane::placeNew(folder, part, folder, name, false);
    if (!written) ::unlinkat(folder, part.c_str(), 0);
    return written;
}

}  // namespace

Quarantine::Quarantine(int folder, EventLog& log) : folder_(folder), log_(log) {
    const std::string marker = std::string("_") + kRefusedKind + "_";
    for (const std::string& name : entriesEndingIn(folder, ".dcm"))
        if (const auto at = name.find(marker); at != std::string::npos) refused_.insert(name.substr(0, at));
}

bool Quarantine::put(int from, const std::string& name, const std::string& instance, const char* kind,
                     const std::string& reason) {
    const QuarantineName placed{instance.empty() ? "unnamed" : instance, kind, newStem()};
    // The reason goes first, so that the file doesn't arrive without one; if the move then fails,
    // the reason is taken away again.
    const bool moved = writeReason(folder_, placed.reason(), reason) &&
                       lorvane::placeNew(from, name, folder_, placed.file(), false);
    // Kept now, since the calls that follow may change errno before the message is made.
    const int error = errno;
    if (!moved) ::unlinkat(folder_, placed.reason().c_str(), 0);
    syncFolder(folder_);
    syncFolder(from);
    if (!moved) {
        EventLog::say(texts::couldNotQuarantine(printable(placed.instance), reason, std::strerror(error)));
        return false;
    }
    log_.record(copyRecord(Event::Quarantined, instance, placed.file(), reason));
    if (placed.kind == kRefusedKind) {
        const std::lock_guard<std::mutex> lock(mutex_);
        refused_.insert(placed.instance);
    }
    return true;
}

void Quarantine::taken(const std::string& instance) {
    {
        // The lock covers the set alone; the folder is searched only for an instance that was in
        // it.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (refused_.erase(instance) == 0) return;
    }
    const lorvane::FileSelection theirs{{refusedPrefix(instance) + "*"}};
    for (const std::string& name : lorvane::findMatchingEntries(folder_, theirs).value_or(std::vector<std::string>{}))
        ::unlinkat(folder_, name.c_str(), 0);
    syncFolder(folder_);
    EventLog::say(texts::refusedReceivesRemoved(instance));
}

}  // namespace lorvane::node
