#include "report_runs.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unistd.h>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Calls take with each whole line of the file open at fd, read from its start.
template <typename Take> void forEachLine(int fd, Take take) {
    std::string pending;
    std::string buffer(1 << 16, '\0');
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        offset += got;
        pending.append(buffer, 0, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            take(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
    }
}

std::string fromBase64(const std::string& text) {
    std::string bytes(3 * (text.size() / 4), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return {};
    bytes.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(2, text.size() - text.find_last_not_of('=') - 1));
    return bytes;
}

// A path of a line, as its exact bytes: from KEY_base64 where the line has it.
std::string pathOf(const Json& object, const std::string& key) {
    const auto bytes = object.find(key + "_base64");
    if (bytes != object.end() && bytes->is_string()) return fromBase64(bytes->get<std::string>());
    const auto text = object.find(key);
    return text != object.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// JSON of a path: "key", and where it is not UTF-8, "key_base64" with its exact bytes.
void putPath(Json& object, const std::string& key, const std::string& path) {
    object[key] = path;
    try {
        (void)object[key].dump();
    } catch (const Json::type_error&) {
        std::string text(4 * ((path.size() + 2) / 3) + 1, '\0');
        text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                             reinterpret_cast<const unsigned char*>(path.data()),
                                                             static_cast<int>(path.size()))));
        object[key + "_base64"] = text;
    }
}

std::optional<lorvane::FileState> stateOf(const Json& line, const char* key) {
    const auto state = line.find(key);
    if (state == line.end() || !state->is_object()) return std::nullopt;
    try {
        return lorvane::FileState{state->at("dev").get<std::uint64_t>(), state->at("ino").get<std::uint64_t>(),
                                  state->at("size").get<std::uint64_t>(), state->at("mtime_ns").get<std::int64_t>(),
                                  state->at("ctime_ns").get<std::int64_t>()};
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<lorvane::ContentDigest> digestOf(const Json& line, const char* size, const char* sha256) {
    const auto bytes = line.find(size);
    const auto hex = line.find(sha256);
    if (bytes == line.end() || !bytes->is_number_unsigned() || hex == line.end() || !hex->is_string() ||
        hex->get_ref<const std::string&>().size() != 64)
        return std::nullopt;
    lorvane::ContentDigest digest;
    digest.size = bytes->get<std::uint64_t>();
    const std::string& text = hex->get_ref<const std::string&>();
    for (std::size_t i = 0; i < digest.sha256.size(); ++i) {
        const int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest.sha256[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

std::uint8_t removedOf(const Json& line) {
    std::uint8_t removed = 0;
    const auto tags = line.find("removed");
    if (tags == line.end() || !tags->is_array()) return removed;
    for (const Json& tag : *tags) {
        unsigned group = 0, element = 0;
        if (!tag.is_string() || std::sscanf(tag.get_ref<const std::string&>().c_str(), "(%4X,%4X)", &group, &element) != 2)
            continue;
        for (std::size_t i = 0; i < lorvane::kRemovedAttributes.size(); ++i)
            if (lorvane::kRemovedAttributes[i].group == group && lorvane::kRemovedAttributes[i].element == element)
                removed |= static_cast<std::uint8_t>(1U << i);
    }
    return removed;
}

// A saved file's record as the result it tells; nothing unless it tells both files' states.
std::optional<lorvane::FileResult> savedResult(const Json& line) {
    lorvane::FileResult result;
    result.sourceState = stateOf(line, "source_stat");
    result.outputState = stateOf(line, "output_stat");
    if (!result.sourceState || !result.outputState) return std::nullopt;
    result.outcome = lorvane::CleanOutcome::Saved;
    result.removed = removedOf(line);
    const auto syntax = line.find("transfer_syntax");
    if (syntax != line.end() && syntax->is_string()) result.transferSyntaxUid = syntax->get<std::string>();
    result.sourceDigest = digestOf(line, "source_size", "source_sha256");
    result.outputDigest = digestOf(line, "output_size", "output_sha256");
    return result;
}

// Whether a run line opens records of this SOURCE into this DEST, of a run that wrote files.
bool sameFolders(const Json& run, const std::string& source, const std::string& dest) {
    const auto options = run.find("options");
    const bool dryRun = options != run.end() && options->is_object() && options->value("dry_run", true);
    return !dryRun && pathOf(run, "source") == source && pathOf(run, "dest") == dest;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32];
    gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

std::string absolutePath(const std::string& path) {
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        whole = std::string(::getcwd(here, sizeof here) ? here : "") + "/" + path;
    }
    std::string result;
    for (std::size_t start = 0; start < whole.size();) {
        const std::size_t slash = std::min(whole.find('/', start), whole.size());
        const std::string part = whole.substr(start, slash - start);
        if (!part.empty() && part != ".") result += "/" + part;
        start = slash + 1;
    }
    return result.empty() ? "/" : result;
}

std::string runLine(const CleanRequest& request) {
    Json options{{"recursive", request.recursive},
                 {"dry_run", request.dryRun},
                 {"verify", request.verify},
                 {"jobs", request.jobs},
                 {"part", request.part ? Json(std::to_string(request.part->index) + "/" +
                                              std::to_string(request.part->count))
                                       : Json()},
                 {"continue", request.continueRun}};
    if (request.checksumsPath) putPath(options, "checksums", absolutePath(*request.checksumsPath));
    else options["checksums"] = nullptr;
    Json run{{"version", LORVANE_VERSION}, {"started", utcNow()}};
    putPath(run, "source", absolutePath(request.source));
    putPath(run, "dest", absolutePath(request.dest));
    run["options"] = std::move(options);
    return Json{{"run", std::move(run)}}.dump();
}

lorvane::SavedFiles savedFiles(int fd, const CleanRequest& request) {
    const std::string source = absolutePath(request.source), dest = absolutePath(request.dest);
    lorvane::SavedFiles saved;
    bool ours = false;  // the lines since the last run line are of a run of these folders
    forEachLine(fd, [&](std::string_view text) {
        const Json line = Json::parse(text.begin(), text.end(), nullptr, false);
        if (!line.is_object()) return;
        if (const auto run = line.find("run"); run != line.end()) {
            ours = run->is_object() && sameFolders(*run, source, dest);
            return;
        }
        const auto outcome = line.find("outcome");
        if (!ours || outcome == line.end() || !outcome->is_string()) return;
        const std::string& told = outcome->get_ref<const std::string&>();
        const std::string path = pathOf(line, "source");
        if (told == "not-saved") {
            saved.erase(path);
        } else if (told == "saved" || told == "already-saved") {
            if (auto result = savedResult(line)) saved.insert_or_assign(path, std::move(*result));
            else saved.erase(path);
        }
    });
    return saved;
}

}  // namespace cli
