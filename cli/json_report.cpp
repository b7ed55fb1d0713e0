#include "json_report.h"

#include "hex_digest.h"

#include "res/messages.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdio>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string tagText(const lorvane::TagNumber& tag) {
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", tag.group, tag.element);
    return text;
}

Json fileLine(const lorvane::RunEntry& entry) { return Json{{"source", entry.name}, {"destination", entry.name}}; }

// The line as text. Only the paths can be other than UTF-8: such a line gets them also as
// their exact bytes, in base64, after the paths.
std::string textOf(const Json& line, const lorvane::RunEntry& entry) {
    try {
        return line.dump();
    } catch (const Json::type_error&) {
        Json withBytes{{"source", entry.name},
                       {"destination", entry.name},
                       {"source_base64", base64(entry.name)},
                       {"destination_base64", base64(entry.name)}};
        withBytes.update(line);
        return withBytes.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// The toolkit's words may hold any bytes: each invalid UTF-8 sequence becomes U+FFFD.
Json textLines(const std::vector<std::string>& lines) {
    Json array = Json::array();
    for (const std::string& line : lines)
        array.push_back(Json::parse(Json(line).dump(-1, ' ', false, Json::error_handler_t::replace)));
    return array;
}

Json tagTexts(const lorvane::TagList& tags) {
    Json array = Json::array();
    for (const lorvane::TagNumber& tag : tags) array.push_back(tagText(tag));
    return array;
}

void putDigest(Json& line, const char* size, const char* sha256, const std::optional<lorvane::ContentDigest>& digest) {
    line[size] = digest ? Json(digest->size) : Json();
    line[sha256] = digest ? Json(hexDigest(digest->sha256)) : Json();
}

void putState(Json& line, const char* key, const std::optional<lorvane::FileState>& state) {
    line[key] = state ? Json{{"dev", state->device},
                             {"ino", state->inode},
                             {"size", state->size},
                             {"mtime_ns", state->mtimeNs},
                             {"ctime_ns", state->ctimeNs}}
                      : Json();
}

// The line of a file that was read: what became of it, and the files read and written.
Json resultLine(const lorvane::RunEntry& entry, const lorvane::FileResult& result, const char* outcome) {
    Json line = fileLine(entry);
    line["outcome"] = outcome;
    line["reason"] = result.saved() ? Json() : Json(res::notSavedReason(result));
    line["removed"] = result.saved() ? tagTexts(result.removed) : Json::array();
    line["transfer_syntax"] = result.transferSyntaxUid.empty() ? Json() : Json(result.transferSyntaxUid);
    putDigest(line, "source_size", "source_sha256", result.sourceDigest);
    putDigest(line, "output_size", "output_sha256", result.outputDigest);
    line["messages"] = textLines(res::fileMessages(result));
    putState(line, "source_stat", result.sourceState);
    putState(line, "output_stat", result.outputState);
    return line;
}

}  // namespace

std::unique_ptr<JsonReport> JsonReport::open(const std::string& path, bool dryRun, bool append, std::string runLine) {
    std::unique_ptr<LineFile> file = LineFile::open(path, append);
    if (!file) return nullptr;
    return std::unique_ptr<JsonReport>(new JsonReport(std::move(file), dryRun, append, std::move(runLine)));
}

int JsonReport::fileFd() const { return file_->fd(); }

void JsonReport::runStarted(std::size_t /*files*/) {
    file_->start(append_);
    file_->writeLine(runLine_);
    started_ = true;
}

void JsonReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    tally_.fileFinished(entry, result);
    const char* outcome = result.saved() ? "saved" : result.failed() ? "not-saved" : "left-alone";
    file_->writeLine(textOf(resultLine(entry, result, outcome), entry));
}

void JsonReport::filePassedOver(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) {
    tally_.filePassedOver(entry, earlier);
    // Held back: lost with a kill, it leaves the record it repeats.
    file_->writeLine(textOf(resultLine(entry, earlier, "already-saved"), entry), false);
}

void JsonReport::fileSkipped(const lorvane::RunEntry& entry) {
    Json line = fileLine(entry);
    line["outcome"] = "skipped";
    line["reason"] = "the run was stopped before it";
    tally_.fileSkipped(entry);
    file_->writeLine(textOf(line, entry));
}

void JsonReport::runFinished(const lorvane::RunSummary& summary) {
    if (!started_) return;  // refused, or nothing to read: left as it was
    const res::RunCounts& counts = tally_.counts();
    const Json totals{{"files", summary.files},           {"saved", counts.saved},
                      {"already_saved", counts.alreadySaved},
                      {"not_saved", counts.notSaved},     {"skipped", counts.notStarted},
                      {"left_alone", counts.leftAlone},   {"matched_no_pattern", summary.passedOver},
                      {"folders_unreadable", summary.foldersUnreadable}};
    file_->writeLine(Json{{"totals", totals}, {"dry_run", dryRun_}}.dump());
}

bool JsonReport::close() { return file_->close(); }

}  // namespace cli
