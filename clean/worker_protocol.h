// Messages between a program and its cleaning worker, over a Unix stream socket. Each is sent
// with one call and, unless long, received with one: its length, then its fields.
// Request: the open source file (passed as a descriptor), where to write the copy and the
// copy mode. Reply: what became of the file, as a FileResult.
#pragma once

#include "copy_mode.h"
#include "file_result.h"

#include <optional>
#include <string>

namespace lorvane::worker {

// The worker's end of the socket, as the worker process sees it.
inline constexpr int kWorkerSocketFd = 3;

struct Request {
    int sourceFd;          // received: the worker's own descriptor, to be closed by it
    std::string copyPath;  // where the copy is written
    CopyMode mode = CopyMode::Save;
};

bool sendRequest(int fd, const Request& request);
std::optional<Request> receiveRequest(int fd);

bool sendReply(int fd, const FileResult& result);
std::optional<FileResult> receiveReply(int fd);

}  // namespace lorvane::worker
