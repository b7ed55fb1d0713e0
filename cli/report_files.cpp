/*
 * Opens a run's report and checksum list, passes them to the run as observers and as files to keep
 * apart, and closes them at the end. A call of open that returns true has to come first; addTo and
 * applyTo then work with whichever of the two exist. Failures in open go through refuse, which
 * calls removeIfMade on what was opened so far. With --continue, the options filled by applyTo
 * point into this object, so it has to outlive their use.
 */
#include "report_files.h"

#include "escaped_name.h"
#include "report_runs.h"

#include "clean/folder_access.h"
#include "texts/messages.h"

#include <cstdio>

namespace lorvane::cli {
bool ReportFiles::open() {
    std::string why;
    const std::string& report = request_.reportPath.value_or("");
    if (request_.reportPath &&
        !(report_ = JsonReport::open(report, request_.dryRun, request_.continueRun, runLine(request_), why)))
        return refuse(texts::cantWrite(texts::kTheReport, escapedName(report), why));
    if (request_.checksumsPath && !(checksums_ = ChecksumList::open(*request_.checksumsPath, why)))
        return refuse(texts::cantWrite(texts::kTheChecksumList, escapedName(*request_.checksumsPath), why));
    // Compared through the open files, as two different names can lead to one file, by a link for
    // example.
    if (report_ && checksums_ && lorvane::sameFile(report_->file().fd(), checksums_->file().fd()))
        return refuse(texts::reportIsChecksumList(escapedName(report)));
    if (!request_.continueRun) return true;
    auto saved = savedFiles(report_->file().fd(), request_);
    if (const auto* overlong = std::get_if<OverlongLine>(&saved))
        return refuse(texts::lineTooLong(texts::kTheReport, escapedName(report), overlong->at));
    savedEarlier_ = std::move(std::get<lorvane::SavedFiles>(saved));
    return true;
}

// Returns false so that open can return its result directly.
bool ReportFiles::refuse(const std::string& line) {
    std::fprintf(stderr, "lorvane-clean: %s\n", line.c_str());
    removeIfMade();
    return false;
}

void ReportFiles::removeIfMade() {
    if (report_) report_->file().removeIfMade();
    if (checksums_) checksums_->file().removeIfMade();
}

void ReportFiles::addTo(RunObservers& observers) {
    if (checksums_) observers.add(*checksums_);
    if (report_) observers.add(*report_);
}

void ReportFiles::applyTo(lorvane::RunOptions& options) const {
    for (const LineFile* file : {report_ ? &report_->file() : nullptr, checksums_ ? &checksums_->file() : nullptr})
        if (const auto kept = file ? file->kept() : std::nullopt) options.keptFiles.push_back(*kept);
    // With --checksums alone, only outputDigest is set; a report turns on all three.
    options.clean.sourceDigest = options.clean.states = report_ != nullptr;
    options.clean.outputDigest = report_ || checksums_;
    if (request_.continueRun) options.savedEarlier = &savedEarlier_;
}

// An fd that isn't the checksum list's is named as the report, so pass only an fd of these two
// files.
std::string ReportFiles::nameOf(int fd) const {
    if (checksums_ && fd == checksums_->file().fd())
        return texts::fileAt(texts::kTheChecksumList, escapedName(*request_.checksumsPath));
    return texts::fileAt(texts::kTheReport, escapedName(request_.reportPath.value_or("")));
}

bool ReportFiles::close() {
    bool whole = true;
    const auto check = [&](bool closed, const char* file, const std::optional<std::string>& path) {
        if (closed) return;
        std::fprintf(stderr, "lorvane-clean: %s\n", texts::notWrittenWhole(file, escapedName(*path)).c_str());
        whole = false;
    };
    // The second file is closed and told of even when the first fails.
    if (report_) check(report_->close(), texts::kTheReport, request_.reportPath);
    if (checksums_) check(checksums_->close(), texts::kTheChecksumList, request_.checksumsPath);
    return whole;
}

}  // namespace lorvane::cli
