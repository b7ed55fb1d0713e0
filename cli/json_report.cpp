#include "json_report.h"

#include "res/messages.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLineBuffer = 1 << 16;  // longer than any line of paths the system allows

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string hex(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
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

// The tags of the attributes in removed, for each of its values, made once.
const Json& removedAttributes(std::uint8_t removed) {
    static const std::vector<Json> lists = [] {
        std::vector<Json> all(std::size_t{1} << lorvane::kRemovedAttributes.size(), Json::array());
        for (std::size_t bits = 0; bits < all.size(); ++bits)
            for (std::size_t i = 0; i < lorvane::kRemovedAttributes.size(); ++i)
                if (bits & (std::size_t{1} << i)) all[bits].push_back(tagText(lorvane::kRemovedAttributes[i]));
        return all;
    }();
    return lists[removed % lists.size()];
}

void putDigest(Json& line, const char* size, const char* sha256, const std::optional<lorvane::ContentDigest>& digest) {
    line[size] = digest ? Json(digest->size) : Json();
    line[sha256] = digest ? Json(hex(digest->sha256)) : Json();
}

}  // namespace

std::unique_ptr<JsonReport> JsonReport::open(const std::string& path, bool dryRun) {
    // Emptied only once the run is known not to involve it.
    const int fd = path == "-" ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    std::FILE* stream = path == "-" ? stdout : fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!stream) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IOFBF, kLineBuffer);
    return std::unique_ptr<JsonReport>(new JsonReport(stream, dryRun));
}

JsonReport::~JsonReport() { close(); }

int JsonReport::fileFd() const { return stream_ && stream_ != stdout ? ::fileno(stream_) : -1; }

void JsonReport::runStarted(std::size_t /*files*/) {
    const int fd = fileFd();
    failed_ |= fd >= 0 && ::ftruncate(fd, 0) != 0;
}

void JsonReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    Json line = fileLine(entry);
    line["outcome"] = result.saved() ? "saved" : result.failed() ? "not-saved" : "left-alone";
    line["reason"] = result.saved() ? Json() : Json(res::notSavedReason(result));
    line["removed"] = removedAttributes(result.saved() ? result.removed : 0);
    line["transfer_syntax"] = result.transferSyntaxUid.empty() ? Json() : Json(result.transferSyntaxUid);
    putDigest(line, "source_size", "source_sha256", result.sourceDigest);
    putDigest(line, "output_size", "output_sha256", result.outputDigest);
    line["messages"] = textLines(res::fileMessages(result));
    tally_.fileFinished(entry, result);
    writeLine(textOf(line, entry));
}

void JsonReport::fileSkipped(const lorvane::RunEntry& entry) {
    Json line = fileLine(entry);
    line["outcome"] = "skipped";
    line["reason"] = "the run was stopped before it";
    tally_.fileSkipped(entry);
    writeLine(textOf(line, entry));
}

void JsonReport::runFinished(const lorvane::RunSummary& summary) {
    if (summary.refused != lorvane::RunRefusal::None) return;  // left as it was
    const res::RunCounts& counts = tally_.counts();
    const Json totals{{"files", summary.files},           {"saved", counts.saved},
                      {"not_saved", counts.notSaved},     {"skipped", counts.notStarted},
                      {"left_alone", counts.leftAlone},   {"matched_no_pattern", summary.passedOver},
                      {"folders_unreadable", summary.foldersUnreadable + (summary.sourceReadable ? 0 : 1)}};
    writeLine(Json{{"totals", totals}, {"dry_run", dryRun_}}.dump());
}

bool JsonReport::close() {
    if (!stream_) return !failed_;
    failed_ |= std::ferror(stream_) != 0;
    failed_ |= (stream_ == stdout ? std::fflush(stream_) : std::fclose(stream_)) != 0;
    stream_ = nullptr;
    return !failed_;
}

void JsonReport::writeLine(const std::string& line) {
    // One write per line: a run killed between files leaves whole lines only.
    failed_ |= std::fwrite(line.data(), 1, line.size(), stream_) != line.size() || std::fputc('\n', stream_) == EOF ||
               std::fflush(stream_) != 0;
}

}  // namespace cli
