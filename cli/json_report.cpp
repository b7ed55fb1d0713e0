#include "json_report.h"

#include "res/messages.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdio>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLineBuffer = 1 << 16;  // longer than any line of paths the system allows

bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string hex(const std::array<std::uint8_t, 32>& bytes) {
    std::string text;
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string tagText(const lorvane::TagNumber& tag) {
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", tag.group, tag.element);
    return text;
}

// The paths of a file; a path that is not UTF-8 also as its exact bytes, in base64.
Json fileLine(const lorvane::RunEntry& entry) {
    Json line{{"source", entry.name}, {"destination", entry.name}};
    if (!isUtf8(entry.name)) {
        line["source_base64"] = base64(entry.name);
        line["destination_base64"] = base64(entry.name);
    }
    return line;
}

Json removedAttributes(std::uint8_t removed) {
    Json tags = Json::array();
    for (std::size_t i = 0; i < lorvane::kRemovedAttributes.size(); ++i)
        if (removed & (1u << i)) tags.push_back(tagText(lorvane::kRemovedAttributes[i]));
    return tags;
}

void putDigest(Json& line, const char* size, const char* sha256, const std::optional<lorvane::ContentDigest>& digest) {
    line[size] = digest ? Json(digest->size) : Json();
    line[sha256] = digest ? Json(hex(digest->sha256)) : Json();
}

}  // namespace

std::unique_ptr<JsonReport> JsonReport::open(const std::string& path, bool dryRun) {
    std::FILE* stream = path == "-" ? stdout : std::fopen(path.c_str(), "we");
    if (!stream) return nullptr;
    std::setvbuf(stream, nullptr, _IOFBF, kLineBuffer);
    return std::unique_ptr<JsonReport>(new JsonReport(stream, dryRun));
}

JsonReport::~JsonReport() { close(); }

void JsonReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    Json line = fileLine(entry);
    line["outcome"] = result.saved() ? "saved" : "not-saved";
    line["reason"] = result.saved() ? Json() : Json(res::notSavedReason(result));
    line["removed"] = removedAttributes(result.saved() ? result.removed : 0);
    line["transfer_syntax"] = result.transferSyntaxUid.empty() ? Json() : Json(result.transferSyntaxUid);
    putDigest(line, "source_size", "source_sha256", result.sourceDigest);
    putDigest(line, "output_size", "output_sha256", result.outputDigest);
    ++(result.saved() ? saved_ : notSaved_);
    writeLine(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JsonReport::fileSkipped(const lorvane::RunEntry& entry) {
    Json line = fileLine(entry);
    line["outcome"] = "skipped";
    line["reason"] = "the run was stopped before it";
    ++skipped_;
    writeLine(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JsonReport::runFinished(const lorvane::RunSummary& summary) {
    const Json totals{{"files", summary.files},           {"saved", saved_},
                      {"not_saved", notSaved_},           {"skipped", skipped_},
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
    failed_ |= std::fprintf(stream_, "%s\n", line.c_str()) < 0 || std::fflush(stream_) != 0;
}

}  // namespace cli
