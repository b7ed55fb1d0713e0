/*
 * Turns the events of a run into lines of the report. Opening leaves existing content alone;
 * runStarted empties the file or readies it for appending, then writes the run line, so it has to
 * come before any file's line. Write errors are not returned by the event methods: the line file
 * remembers them and close tells of them.
 */
#include "json_report.h"

#include "file_lines.h"

#include <nlohmann/json.hpp>

namespace lorvane::cli {

using Json = nlohmann::ordered_json;

std::unique_ptr<JsonReport> JsonReport::open(const std::string& path, bool dryRun, bool append, std::string runLine,
                                             std::string& why) {
    std::unique_ptr<LineFile> file = LineFile::open(path, append, why);
    if (!file) return nullptr;
    return std::unique_ptr<JsonReport>(new JsonReport(std::move(file), dryRun, append, std::move(runLine)));
}

void JsonReport::runStarted(std::size_t /*files*/) {
    file_->start(append_);
    file_->writeLine(runLine_);
    started_ = true;
}

void JsonReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    // Saved is tested first; a result neither saved nor failed is one left alone.
    const char* outcome = result.saved() ? "saved" : result.failed() ? "not-saved" : "left-alone";
    file_->writeLine(resultLine(entry, result, outcome));
}

void JsonReport::fileAlreadySaved(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) {
    // Held back: lost with a kill, it leaves the record it repeats.
    file_->writeLine(resultLine(entry, earlier, "already-saved"), false);
}

void JsonReport::fileSkipped(const lorvane::RunEntry& entry) {
    file_->writeLine(skippedLine(entry));
}

void JsonReport::runFinished(const lorvane::RunSummary& summary) {
    if (!started_) return;  // refused, or nothing to read: left as it was
    file_->writeLine(totalsLine(summary, dryRun_));
}

bool JsonReport::close() { return file_->close(); }

std::string totalsLine(const lorvane::RunSummary& run, bool dryRun) {
    // checkParts and countRecords read some of these keys back by name, with defaults, so a
    // renamed key raises no error: without "skipped", for one, a part counts as unfinished.
    const Json totals{{"files", run.files},           {"saved", run.saved},
                      {"already_saved", run.alreadySaved},
                      {"not_saved", run.notSaved},   {"skipped", run.notStarted},
                      {"left_alone", run.leftAlone}, {"matched_no_pattern", run.matchedNoPattern},
                      {"folders_unreadable", run.foldersUnreadable}};
    return Json{{"totals", totals}, {"dry_run", dryRun}}.dump();
}

}  // namespace lorvane::cli
