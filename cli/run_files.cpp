/*
 * Opens the report and the checksum list of a run, hooks them into it, and closes them when it
 * ends. open sets up the state that the other methods read, so it has to succeed first; after
 * that, a null report_ or checksums_ means that file was not asked for. applyTo hands out bare
 * descriptors and, with --continue, the address of savedEarlier_, so this object must stay alive
 * and unclosed while the run uses them.
 */
#include "run_files.h"

#include "escaped_name.h"
#include "report_runs.h"

#include "res/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace cli {
namespace {

// Takes the reason from errno, so call it before anything else can change that.
bool cantOpen(const char* file, const std::string& path) {
    std::fprintf(stderr, "lorvane-clean: %s\n", res::cantWrite(file, escapedName(path), std::strerror(errno)).c_str());
    return false;
}

// Inode numbers repeat across file systems, so the device has to match too. A negative fd or a
// failed fstat gives false.
bool sameFile(int a, int b) {
    struct stat first {}, second {};
    return a >= 0 && b >= 0 && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

bool RunFiles::open() {
    const std::string& report = request_.reportPath.value_or("");
    if (request_.reportPath &&
        !(report_ = JsonReport::open(report, request_.dryRun, request_.continueRun, runLine(request_))))
        return cantOpen(res::kTheReport, report);
    if (request_.checksumsPath && !(checksums_ = ChecksumList::open(*request_.checksumsPath)))
        return cantOpen(res::kTheChecksumList, *request_.checksumsPath);
    if (report_ && checksums_ && sameFile(report_->fileFd(), checksums_->fileFd())) {
        std::fprintf(stderr, "lorvane-clean: %s\n", res::reportIsChecksumList(escapedName(report)).c_str());
        return false;
    }
    if (request_.continueRun) savedEarlier_ = savedFiles(report_->fileFd(), request_);
    return true;
}

void RunFiles::addTo(RunObservers& observers) {
    if (checksums_) observers.add(*checksums_);
    if (report_) observers.add(*report_);
}

void RunFiles::applyTo(lorvane::RunOptions& options) const {
    for (const int fd : {report_ ? report_->fileFd() : -1, checksums_ ? checksums_->fileFd() : -1})
        if (fd >= 0) options.keptFiles.push_back(fd);
    options.clean.sourceDigest = options.clean.states = report_ != nullptr;
    // Either file turns on the output digest; the source digest and the states are for the report
    // alone.
    options.clean.outputDigest = report_ || checksums_;
    if (request_.continueRun) options.savedEarlier = &savedEarlier_;
}

std::string RunFiles::nameOf(int fd) const {
    if (checksums_ && fd == checksums_->fileFd())
        return res::fileAt(res::kTheChecksumList, escapedName(*request_.checksumsPath));
    return res::fileAt(res::kTheReport, escapedName(request_.reportPath.value_or("")));
}

bool RunFiles::close() {
    bool whole = true;
    // path has a value whenever check is called, as each file is opened only when its path is
    // given.
    const auto check = [&](bool closed, const char* file, const std::optional<std::string>& path) {
        if (closed) return;
        std::fprintf(stderr, "lorvane-clean: %s\n", res::notWrittenWhole(file, escapedName(*path)).c_str());
        whole = false;
    };
    if (report_) check(report_->close(), res::kTheReport, request_.reportPath);
    if (checksums_) check(checksums_->close(), res::kTheChecksumList, request_.checksumsPath);
    return whole;
}

}  // namespace cli
