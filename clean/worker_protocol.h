// Messages between a program and its cleaning worker, over a stream socket.
// Request: the source path and the output path, each as a 32-bit length and its bytes.
// Reply: one byte, 1 when the cleaned copy was written, 0 when not.
#pragma once

#include <optional>
#include <string>

namespace lorvane::worker {

// The worker's end of the socket, as the worker process sees it.
inline constexpr int kWorkerSocketFd = 3;

struct Request {
    std::string sourcePath;
    std::string outputPath;
};

bool sendRequest(int fd, const Request& request);
std::optional<Request> receiveRequest(int fd);

bool sendReply(int fd, bool written);
std::optional<bool> receiveReply(int fd);

}  // namespace lorvane::worker
