#include "intake.h"

#include "instance_uids.h"
#include "quarantine.h"

#include "clean/folder_access.h"
#include "res/messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace node {
namespace {

using lorvane::NotSavedReason;

constexpr char kUnnamed[] = "it lacks a Study, Series or SOP Instance UID that can name a file";

// Failures of this machine rather than of the instance: the sender may try again later.
bool isResourceFailure(NotSavedReason reason) {
    switch (reason) {
        case NotSavedReason::WorkerNotStarted:
        case NotSavedReason::WorkerStopped:
        case NotSavedReason::NoSpace:
        case NotSavedReason::NoAccess:
        case NotSavedReason::ReadOnlyFileSystem:
        case NotSavedReason::NotWrittenWhole:
        case NotSavedReason::MoveFailed:
            return true;
        default:
            return false;
    }
}

// Removes the folders in folder, with the files inside: in the queue, only the cleaner's
// staging folders are folders, and one that is still there was left by a kill.
void removeFolders(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const lorvane::UniqueFd inner = lorvane::openFolderAt(folder, name);
        if (!inner) continue;
        for (const std::string& file : filesEndingIn(inner.get(), "")) ::unlinkat(inner.get(), file.c_str(), 0);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

}  // namespace

Intake::Intake(StateFolders& folders, bool toFolder, bool toForward, EventLog& log, lorvane::WorkerSettings worker)
    : folders_(folders), toFolder_(toFolder), toForward_(toForward), log_(log), cleaner_(worker) {
    cleaner_.writeInto(folders_.queue.get());
}

Admission Intake::admit(const std::string& name) {
    const lorvane::FileResult result = cleaner_.clean(folders_.spool.get(), name, name);
    std::string why;
    const bool kept = result.saved() && syncFileAt(folders_.queue.get(), name) && syncFolder(folders_.queue.get());
    if (kept) log_.record({Event::Cleaned, stemOf(name), {}, {}});
    if (kept && handOn(name, why)) {
        ::unlinkat(folders_.spool.get(), name.c_str(), 0);
        syncFolder(folders_.spool.get());
        return {};
    }
    if (!result.saved()) why = res::notSavedReason(result);
    else if (why.empty()) why = "the cleaned copy could not be flushed to disk";
    ::unlinkat(folders_.queue.get(), name.c_str(), 0);
    quarantineFile(folders_.quarantine.get(), folders_.spool.get(), name, why, log_);
    const bool retryLater = result.saved() ? why != kUnnamed : isResourceFailure(result.reason);
    return {retryLater ? kStatusOutOfResources : kStatusCannotUnderstand, why};
}

bool Intake::handOn(const std::string& name, std::string& why) {
    const auto uids = readInstanceUids(folders_.queue.get(), name);
    if (!uids) {
        why = kUnnamed;
        return false;
    }
    const std::string outName = outboxName(*uids);
    const int queue = folders_.queue.get();
    const bool placed = (!toFolder_ || placeAt(queue, name, folders_.toFolder.get(), outName, true)) &&
                        (!toForward_ || placeAt(queue, name, folders_.toForward.get(), outName, true)) &&
                        (!toFolder_ || syncFolder(folders_.toFolder.get())) &&
                        (!toForward_ || syncFolder(folders_.toForward.get()));
    if (!placed) {
        why = "the cleaned copy could not be put in an outbox";
        return false;
    }
    ::unlinkat(queue, name.c_str(), 0);
    syncFolder(queue);
    if (onHandedOn) onHandedOn();
    return true;
}

void Intake::recover() {
    for (const std::string& part : filesEndingIn(folders_.spool.get(), ".part"))
        ::unlinkat(folders_.spool.get(), part.c_str(), 0);
    removeFolders(folders_.queue.get());
    for (const std::string& queued : filesEndingIn(folders_.queue.get(), ".dcm")) {
        std::string why;
        if (!handOn(queued, why)) quarantineFile(folders_.quarantine.get(), folders_.queue.get(), queued, why, log_);
    }
    for (const std::string& received : filesEndingIn(folders_.spool.get(), ".dcm")) admit(received);
}

}  // namespace node
