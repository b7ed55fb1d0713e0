#include "json_report.h"

#include "file_lines.h"

#include <nlohmann/json.hpp>

namespace cli {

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
    tally_.fileFinished(entry, result);
    const char* outcome = result.saved() ? "saved" : result.failed() ? "not-saved" : "left-alone";
    file_->writeLine(resultLine(entry, result, outcome));
}

void JsonReport::filePassedOver(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) {
    tally_.filePassedOver(entry, earlier);
    // Held back: lost with a kill, it leaves the record it repeats.
    file_->writeLine(resultLine(entry, earlier, "already-saved"), false);
}

void JsonReport::fileSkipped(const lorvane::RunEntry& entry) {
    tally_.fileSkipped(entry);
    file_->writeLine(skippedLine(entry));
}

void JsonReport::runFinished(const lorvane::RunSummary& summary) {
    if (!started_) return;  // refused, or nothing to read: left as it was
    const texts::RunCounts& counts = tally_.counts();
    const Json totals{{"files", summary.files},           {"saved", counts.saved},
                      {"already_saved", counts.alreadySaved},
                      {"not_saved", counts.notSaved},     {"skipped", counts.notStarted},
                      {"left_alone", counts.leftAlone},   {"matched_no_pattern", summary.passedOver},
                      {"folders_unreadable", summary.foldersUnreadable}};
    file_->writeLine(Json{{"totals", totals}, {"dry_run", dryRun_}}.dump());
}

bool JsonReport::close() { return file_->close(); }

}  // namespace cli
