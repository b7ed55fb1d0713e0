// Messages between a program and its cleaning worker, over a Unix stream socket. Each is sent
// with one call and, unless long, received with one: its length, then its fields.
// Request: the open source file and the open folder the copy is to be made in (passed as
// descriptors; no folder for a dry run), the copy's name there, the copy mode, the table of
// attributes to remove and the permission bits the copy is to have. Reply: what became of the file, as the worker's part of a FileResult:
// the reason it was not saved (none when it was), where, the attributes that went, the
// transfer syntax, the toolkit's words and the instance's UIDs.
#pragma once

#include "clean/copy_mode.h"
#include "clean/file_result.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace lorvane::worker {

// The worker's end of the socket, as the worker process sees it.
inline constexpr int kWorkerSocketFd = 3;

// Received descriptors are the worker's own, to be closed by it.
struct Request {
    int sourceFd;
    int copyFolderFd;      // -1 for none
    std::string copyName;  // a plain name: no "/", not "." or ".."
    CopyMode mode = CopyMode::Save;
    TagList remove;        // the attributes to remove, in order
    mode_t copyPermissions = 0666;  // at most 0777
};

bool sendRequest(int fd, const Request& request);
std::optional<Request> receiveRequest(int fd);

bool sendReply(int fd, const FileResult& result);
std::optional<FileResult> receiveReply(int fd);

}  // namespace lorvane::worker
