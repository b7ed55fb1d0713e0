/*
 * Reports what lies in the state folder and keeps the note of each output's last error. The two
 * halves meet only in the OUTBOX.last-error files: noteLastError writes them in the running node,
 * and printStatus reads them, possibly from another process. Hence a note is put in place by a
 * rename, never written where a reader looks. The folders are counted one after another, so with
 * the node at work the figures are no single snapshot.
 */
#include "node_status.h"

#include "entry_names.h"
#include "event_log.h"
#include "state_folders.h"

#include "clean/folder_access.h"
#include "clean/unique_fd.h"
#include "texts/node_messages.h"
#include "texts/utc_time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace lorvane::node {
namespace {

std::string lastErrorName(const char* outbox) { return std::string(outbox) + ".last-error"; }

// When the entry named so was received, from its stem (its first 16 hexadecimal digits).
std::string receivedAt(const std::string& name) {
    // The digits are nanoseconds since 1970: "000000003b9aca00" is 1000000000, one second past the
    // start of that year. A shorter name, or one that doesn't start with a number, gives "?".
    unsigned long long nanoseconds = 0;
    if (name.size() < 16 || std::sscanf(name.substr(0, 16).c_str(), "%16llx", &nanoseconds) != 1) return "?";
    const std::chrono::system_clock::time_point received(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
    return texts::utcText(received, true);
}

std::string fileText(int folder, const std::string& name) {
    const lorvane::UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    // Without a file the loop ends before got is set, so a missing note reads as empty text, which
    // printStatus passes over.
    for (ssize_t got; file && (got = ::read(file.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// "to-forward: 5 waiting, the oldest received 2026-12-17T09:29:58.000Z"
void printFolder(int state, const char* name, const std::string& suffix, const char* what) {
    const lorvane::UniqueFd folder = lorvane::openFolderAt(state, name);
    // A folder that can't be opened is shown as holding nothing. Only names with the suffix count.
    const std::vector<std::string> entries = folder ? entriesEndingIn(folder.get(), suffix) : std::vector<std::string>{};
    // The quarantine's names start with the instance; the others' with the stem, in order.
    const bool dated = !entries.empty() && std::string(name) != "quarantine";
    // front() is the oldest because stems of fixed width sort by time; it is reached only when
    // there is an entry.
    std::printf("%s\n", texts::folderStatus(name, entries.size(), what, dated ? receivedAt(entries.front()) : "").c_str());
}

}  // namespace

void noteLastError(int state, const char* outbox, const std::string& reason) {
    static std::mutex mutex;  // the lanes of an output write one note
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string name = lastErrorName(outbox);
    // The lanes share this one name, so without the lock two of them could write into the same
    // part file.
    const std::string part = name + kPartSuffix;
    const std::string text = texts::utcText(std::chrono::system_clock::now(), true) + " " + printable(reason) + "\n";
    const lorvane::UniqueFd file(::openat(state, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A short write counts as a failure: the part file is removed and the earlier note stays. The
    // rename swaps the whole note at once, so a reader finds the old or the new one.
    if (file && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()))
        ::renameat(state, part.c_str(), state, name.c_str());
    else
        ::unlinkat(state, part.c_str(), 0);
}

bool printStatus(const std::string& path, std::string& why) {
    const lorvane::UniqueFd state = lorvane::openGivenFolder(path);
    if (!state) {
        why = texts::cantUse(path, std::strerror(errno));
        return false;
    }
    printFolder(state.get(), "spool", ".dcm", texts::kInSpool);
    printFolder(state.get(), "queue", ".dcm", texts::kInQueue);
    printFolder(state.get(), kToFolder, ".dcm", texts::kInToFolder);
    printFolder(state.get(), kToForward, ".dcm", texts::kInToForward);
    printFolder(state.get(), "quarantine", ".dcm", texts::kInQuarantine);
    for (const char* outbox : {kToFolder, kToForward}) {
        const std::string error = fileText(state.get(), lastErrorName(outbox));
        if (!error.empty()) std::printf("%s\n", texts::lastError(outbox, error).c_str());
    }
    return true;
}

}  // namespace lorvane::node
