#include "merge_reports.h"

#include "checksum_list.h"
#include "escaped_name.h"
#include "file_lines.h"
#include "json_report.h"
#include "line_file.h"
#include "report_lines.h"
#include "report_runs.h"

#include "clean/folder_access.h"
#include "clean/own_file.h"
#include "texts/merge_messages.h"
#include "texts/messages.h"
#include "texts/version.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace lorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

// kNotAllSaved: the whole is there, some of its files not saved (or the whole's files not
// written whole); kIncomplete: parts missing or unfinished, nothing written.
enum Status { kMerged = 0, kNotAllSaved = 1, kRefused = 2, kIncomplete = 3 };

// The options that decide which files a run takes and what it writes: parts that differ in
// them are not parts of one whole.
constexpr const char* kSplitOptions[] = {"recursive", "dry_run", "verify", "match", "all"};

bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// A part's report, open, and what its last run line and the lines after it tell.
struct PartReport {
    explicit PartReport(std::string path) : name(std::move(path)) {}
    ~PartReport() {
        if (fd >= 0) ::close(fd);
    }
    PartReport(const PartReport&) = delete;
    PartReport& operator=(const PartReport&) = delete;

    std::string name;
    int fd = -1;
    Json run;                // the "run" object of its last run line
    off_t recordsAt = 0;     // where the line after that one starts
    std::optional<Json> totals;  // the "totals" object that closes the last run, if it finished
    lorvane::Part part{0, 0};
};

void tell(const std::string& line) { std::fprintf(stderr, "lorvane-clean: %s\n", line.c_str()); }

// Opens the report and finds its last run; false after telling why not.
bool readRuns(PartReport& report) {
    lorvane::OwnFile file(report.name, lorvane::OwnFileAccess::Read);
    report.fd = file.releaseFd();
    if (report.fd < 0) {
        tell(texts::cantRead(texts::kTheReport, escapedName(report.name), texts::ownFileRefusal(file.refusal(), file.error())));
        return false;
    }
    const std::optional<OverlongLine> overlong = forEachLine(report.fd, [&](std::string_view line, off_t at) {
        if (std::optional<Json> run = objectOfLine(line, "run"); run && run->is_object()) {
            report.run = std::move(*run);
            report.recordsAt = at + static_cast<off_t>(line.size()) + 1;
            report.totals.reset();
        } else if (std::optional<Json> totals = objectOfLine(line, "totals"); totals && totals->is_object()) {
            report.totals = std::move(totals);
        }
    });
    if (overlong) {
        tell(texts::lineTooLong(texts::kTheReport, escapedName(report.name), overlong->at));
        return false;
    }
    const Json options = report.run.is_object() ? report.run.value("options", Json()) : Json();
    const Json part = options.is_object() ? options.value("part", Json()) : Json();
    const std::optional<lorvane::Part> parsed = part.is_string() ? parsePart(part.get<std::string>()) : std::nullopt;
    if (!parsed) {
        tell(texts::notAPartReport(escapedName(report.name)));
        return false;
    }
    report.part = *parsed;
    return true;
}

// How report's last run differs from reference's in what makes them parts of one whole.
std::optional<std::string> splitDifference(const PartReport& report, const PartReport& reference) {
    for (const char* folder : {"source", "dest"})
        if (pathOf(report.run, folder) != pathOf(reference.run, folder))
            return texts::otherFolder(folder[0] == 's', escapedName(pathOf(report.run, folder)),
                                      escapedName(pathOf(reference.run, folder)));
    if (report.part.count != reference.part.count)
        return texts::otherPartCount(report.part.count, reference.part.count);
    for (const char* option : kSplitOptions) {
        const Json value = report.run.at("options").value(option, Json());
        const Json expected = reference.run.at("options").value(option, Json());
        if (value != expected) return texts::otherOption(option, value.dump(), expected.dump());
    }
    return std::nullopt;
}

// The reports, each read to its last run: exit status kMerged when they are one part each
// of one whole, every part there and finished; else why not, told.
Status checkParts(const std::vector<std::unique_ptr<PartReport>>& reports) {
    for (const auto& report : reports)
        if (!readRuns(*report)) return kRefused;
    const PartReport& reference = *reports.front();
    std::vector<const PartReport*> byIndex(reference.part.count, nullptr);
    for (const auto& report : reports) {
        if (auto difference = splitDifference(*report, reference)) {
            tell(texts::notSameWhole(escapedName(report->name), escapedName(reference.name), *difference));
            return kRefused;
        }
        const PartReport*& slot = byIndex[report->part.index];
        if (slot) {
            tell(texts::samePart(escapedName(slot->name), escapedName(report->name), report->part.index,
                                 report->part.count));
            return kRefused;
        }
        slot = report.get();
    }
    Status status = kMerged;
    for (unsigned index = 0; index < byIndex.size(); ++index) {
        const PartReport* report = byIndex[index];
        const bool finished = report && report->totals && report->totals->value("skipped", 1) == 0;
        if (!report) tell(texts::partMissing(index, reference.part.count));
        else if (!finished) tell(texts::partUnfinished(index, reference.part.count, escapedName(report->name)));
        if (!finished) status = kIncomplete;
    }
    return status;
}

// A line of a file as a finished run writes one, read whole: its file below SOURCE, written
// to the same path below DEST, its digests as a report writes them. Nothing for any other line.
std::optional<FileLine> recordOf(std::string_view text) {
    std::optional<FileLine> line = readFileLine(text);
    if (line && line->whole && line->outcome != FileLine::Outcome::Skipped) return line;
    return std::nullopt;
}

// Calls take with each record of report's last run, parsed; false after telling of a line
// that is not one, of a file that belongs to another part, or of a line too long to read.
template <typename Take> bool forEachRecord(const PartReport& report, Take take) {
    bool whole = true;
    const std::optional<OverlongLine> overlong = forEachLine(
        report.fd,
        [&](std::string_view line, off_t at) {
            if (!whole || startsWith(line, "{\"totals\":")) return;
            const std::optional<FileLine> record = recordOf(line);
            if (!record) {
                tell(texts::notARecord(escapedName(report.name), at));
                whole = false;
            } else if (const unsigned part = lorvane::partOf(record->path, report.part.count); part != report.part.index) {
                tell(texts::recordOfOtherPart(escapedName(report.name), escapedName(record->path), part, report.part.index));
                whole = false;
            } else {
                take(line, *record);
            }
        },
        report.recordsAt);
    if (overlong && whole) tell(texts::lineTooLong(texts::kTheReport, escapedName(report.name), overlong->at));
    return whole && !overlong;
}

bool countRecords(const std::vector<std::unique_ptr<PartReport>>& reports, lorvane::RunSummary& counts) {
    for (const auto& report : reports) {
        const bool whole = forEachRecord(*report, [&](std::string_view, const FileLine& record) {
            using Outcome = FileLine::Outcome;
            ++counts.files;
            counts.saved += record.outcome == Outcome::Saved ? 1 : 0;
            counts.alreadySaved += record.outcome == Outcome::AlreadySaved;
            counts.notSaved += record.outcome == Outcome::NotSaved;
            counts.leftAlone += record.outcome == Outcome::LeftAlone;
        });
        if (!whole) return false;
        counts.matchedNoPattern = std::max(counts.matchedNoPattern, report->totals->value("matched_no_pattern", std::size_t{0}));
        counts.foldersUnreadable =
            std::max(counts.foldersUnreadable, report->totals->value("folders_unreadable", std::size_t{0}));
    }
    return true;
}

// The run line of the whole: the first part's, as a run of every part.
std::string wholeRunLine(const std::vector<std::unique_ptr<PartReport>>& reports, const MergeRequest& request) {
    Json run = reports.front()->run;
    run["version"] = texts::kVersion;
    Json& options = run["options"];
    options["part"] = nullptr;
    options["continue"] = false;
    options["checksums"] = request.checksumsPath ? Json(absolutePath(*request.checksumsPath)) : Json();
    Json merged = Json::array();
    for (const auto& report : reports) merged.push_back(absolutePath(report->name));
    run["merged_parts"] = std::move(merged);
    return Json{{"run", std::move(run)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Opens an output of the merge; nothing, after telling why, if it can't be opened or is one
// of the reports read.
std::unique_ptr<LineFile> openOutput(const std::string& path, const char* what,
                                     const std::vector<std::unique_ptr<PartReport>>& reports) {
    std::string why;
    std::unique_ptr<LineFile> file = LineFile::open(path, false, why);
    if (!file) {
        tell(texts::cantWrite(what, escapedName(path), why));
        return nullptr;
    }
    for (const auto& report : reports)
        if (lorvane::sameFile(file->fd(), report->fd)) {
            tell(texts::isAPartReport(texts::fileAt(what, escapedName(path))));
            return nullptr;
        }
    return file;
}

bool closeOutput(LineFile& file, const char* what, const std::string& path) {
    if (file.close()) return true;
    tell(texts::notWrittenWhole(what, escapedName(path)));
    return false;
}

// The whole's report and checksum list, open.
struct WholeFiles {
    std::unique_ptr<LineFile> report;
    std::unique_ptr<LineFile> checksums;  // none without --checksums
};

// Opens the whole's files; nothing, having made none, after telling why, if one can't be
// opened, is the report of a part, or both are one file.
std::optional<WholeFiles> openWholeFiles(const std::vector<std::unique_ptr<PartReport>>& reports,
                                         const MergeRequest& request) {
    WholeFiles files;
    files.report = openOutput(request.out, texts::kTheReport, reports);
    if (files.report && request.checksumsPath)
        files.checksums = openOutput(*request.checksumsPath, texts::kTheChecksumList, reports);
    const bool opened = files.report && (!request.checksumsPath || files.checksums);
    if (opened && !(files.checksums && lorvane::sameFile(files.report->fd(), files.checksums->fd()))) return files;
    if (opened) tell(texts::reportIsChecksumList(escapedName(request.out)));
    for (LineFile* file : {files.report.get(), files.checksums.get()})
        if (file) file->removeIfMade();
    return std::nullopt;
}

// Writes the whole's report and checksum list; false after telling what could not be written.
bool writeWhole(const std::vector<std::unique_ptr<PartReport>>& reports, const MergeRequest& request,
                const lorvane::RunSummary& counts, WholeFiles& files) {
    LineFile& out = *files.report;
    LineFile* sums = files.checksums.get();
    out.start(false);
    if (sums) sums->start(false);
    out.writeLine(wholeRunLine(reports, request), false);
    for (const auto& report : reports)
        forEachRecord(*report, [&](std::string_view line, const FileLine& record) {
            out.writeLine(std::string(line), false);
            const bool saved = record.outcome == FileLine::Outcome::Saved || record.outcome == FileLine::Outcome::AlreadySaved;
            if (sums && saved && record.result.outputDigest)
                sums->writeLine(checksumLine(*record.result.outputDigest, record.path), false);
        });
    out.writeLine(totalsLine(counts, reports.front()->run.at("options").value("dry_run", false)));
    const bool reportWhole = closeOutput(out, texts::kTheReport, request.out);
    return (!sums || closeOutput(*sums, texts::kTheChecksumList, *request.checksumsPath)) && reportWhole;
}

}  // namespace

int mergeReports(const MergeRequest& request) {
    std::vector<std::unique_ptr<PartReport>> reports;
    for (const std::string& name : request.parts) reports.push_back(std::make_unique<PartReport>(name));
    const Status status = checkParts(reports);
    if (status != kMerged) return status;
    lorvane::RunSummary counts;
    if (!countRecords(reports, counts)) return kRefused;
    std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a->part.index < b->part.index; });
    std::optional<WholeFiles> files = openWholeFiles(reports, request);
    if (!files) return kRefused;
    if (!writeWhole(reports, request, counts, *files)) return kNotAllSaved;

    lorvane::RunSummary summary = counts;  // the files already saved are the whole's written
    summary.saved += static_cast<int>(summary.alreadySaved);
    summary.alreadySaved = 0;
    const bool dryRun = reports.front()->run.at("options").value("dry_run", false);
    tell(texts::wholeOfParts(reports.size(), texts::runSummary(summary, false, dryRun)));
    return counts.notSaved == 0 && counts.foldersUnreadable == 0 ? kMerged : kNotAllSaved;
}

}  // namespace lorvane::cli
