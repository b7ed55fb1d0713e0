#include "report_runs.h"

#include "report_lines.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <type_traits>
#include <unistd.h>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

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

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::array<std::uint8_t, 32>> sha256FromHex(const std::string& text) {
    std::array<std::uint8_t, 32> bytes{};
    if (text.size() != 2 * bytes.size()) return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = nibble(text[2 * i]), low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::uint8_t removedBit(const std::string& tag) {
    unsigned group = 0, element = 0;
    if (std::sscanf(tag.c_str(), "(%4X,%4X)", &group, &element) != 2) return 0;
    for (std::size_t i = 0; i < lorvane::kRemovedAttributes.size(); ++i)
        if (lorvane::kRemovedAttributes[i].group == group && lorvane::kRemovedAttributes[i].element == element)
            return static_cast<std::uint8_t>(1U << i);
    return 0;
}

// The fields of a file's line, taken as the line is read, without building it as a whole:
// a report holds a line per file, and --continue reads them all. Stops at a run's line.
class FileLine final : public nlohmann::json_sax<Json> {
public:
    bool isRun = false;
    std::string source, sourceBase64, outcome;

    // The saved file's result the line tells; nothing unless it tells both files' states.
    std::optional<lorvane::FileResult> savedResult() {
        if (states_[0].fields != kAllStateFields || states_[1].fields != kAllStateFields) return std::nullopt;
        result_.outcome = lorvane::CleanOutcome::Saved;
        result_.sourceState = states_[0].state;
        result_.outputState = states_[1].state;
        result_.sourceDigest = digests_[0].digest();
        result_.outputDigest = digests_[1].digest();
        return std::move(result_);
    }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool number_integer(number_integer_t value) override { return number(static_cast<std::int64_t>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<std::int64_t>(value)); }

    bool string(string_t& value) override {
        if (depth_ == 2 && key_ == "removed") result_.removed |= removedBit(value);
        if (depth_ != 1) return true;
        if (key_ == "source") source = value;
        else if (key_ == "source_base64") sourceBase64 = value;
        else if (key_ == "outcome") outcome = value;
        else if (key_ == "transfer_syntax") result_.transferSyntaxUid = value;
        else if (Digest* digest = digestOf("_sha256")) digest->sha256 = sha256FromHex(value);
        return true;
    }

    bool start_object(std::size_t) override {
        ++depth_;
        state_ = depth_ == 2 && key_ == "source_stat" ? &states_[0]
                 : depth_ == 2 && key_ == "output_stat" ? &states_[1]
                                                        : nullptr;
        return true;
    }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_, true; }
    bool end_array() override { return --depth_, true; }

    bool key(string_t& name) override {
        if (depth_ == 1 && name == "run") isRun = true;
        if (depth_ == 1) key_ = name;
        else if (depth_ == 2) field_ = name;
        return !isRun;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr unsigned kAllStateFields = 0x1F;
    struct State {
        lorvane::FileState state;
        unsigned fields = 0;  // bit i: the i-th of dev, ino, size, mtime_ns, ctime_ns was read
    };
    struct Digest {
        std::optional<std::int64_t> size;
        std::optional<std::array<std::uint8_t, 32>> sha256;
        std::optional<lorvane::ContentDigest> digest() const {
            if (!size || *size < 0 || !sha256) return std::nullopt;
            return lorvane::ContentDigest{static_cast<std::uint64_t>(*size), *sha256};
        }
    };

    // source_SUFFIX or output_SUFFIX, as the key read is.
    Digest* digestOf(const char* suffix) {
        if (key_ == std::string("source") + suffix) return &digests_[0];
        if (key_ == std::string("output") + suffix) return &digests_[1];
        return nullptr;
    }

    bool number(std::int64_t value) {
        if (depth_ == 1) {
            if (Digest* digest = digestOf("_size")) digest->size = value;
        } else if (depth_ == 2 && state_) {
            lorvane::FileState& state = state_->state;
            const auto take = [&](unsigned bit, auto& field) {
                state_->fields |= 1U << bit;
                field = static_cast<std::remove_reference_t<decltype(field)>>(value);
            };
            if (field_ == "dev") take(0, state.device);
            else if (field_ == "ino") take(1, state.inode);
            else if (field_ == "size") take(2, state.size);
            else if (field_ == "mtime_ns") take(3, state.mtimeNs);
            else if (field_ == "ctime_ns") take(4, state.ctimeNs);
        }
        return true;
    }

    int depth_ = 0;
    std::string key_, field_;
    State* state_ = nullptr;
    State states_[2];
    Digest digests_[2];
    lorvane::FileResult result_;
};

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

std::string fromBase64(const std::string& text) {
    std::string bytes(3 * (text.size() / 4), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return {};
    bytes.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(2, text.size() - text.find_last_not_of('=') - 1));
    return bytes;
}

std::string pathOf(const Json& object, const std::string& key) {
    const auto bytes = object.find(key + "_base64");
    if (bytes != object.end() && bytes->is_string()) return fromBase64(bytes->get<std::string>());
    const auto text = object.find(key);
    return text != object.end() && text->is_string() ? text->get<std::string>() : std::string();
}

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
                 {"continue", request.continueRun},
                 {"match", request.patterns.empty() ? Json() : Json(request.patterns)},
                 {"all", request.everyFile}};
    if (request.checksumsPath) putPath(options, "checksums", absolutePath(*request.checksumsPath));
    else options["checksums"] = nullptr;
    Json run{{"version", LORVANE_VERSION}, {"started", utcNow()}};
    putPath(run, "source", absolutePath(request.source));
    putPath(run, "dest", absolutePath(request.dest));
    run["options"] = std::move(options);
    // A name that is not UTF-8 has its bytes in its _base64 field; in its own, U+FFFD.
    return Json{{"run", std::move(run)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

lorvane::SavedFiles savedFiles(int fd, const CleanRequest& request) {
    const std::string source = absolutePath(request.source), dest = absolutePath(request.dest);
    lorvane::SavedFiles saved;
    bool ours = false;  // the lines since the last run line are of a run of these folders
    forEachLine(fd, [&](std::string_view text, off_t) {
        FileLine line;
        const bool whole = Json::sax_parse(text.begin(), text.end(), &line);
        if (line.isRun) {
            const Json run = Json::parse(text.begin(), text.end(), nullptr, false);
            ours = run.is_object() && run["run"].is_object() && sameFolders(run["run"], source, dest);
            return;
        }
        if (!whole || !ours) return;
        const std::string path = line.sourceBase64.empty() ? line.source : fromBase64(line.sourceBase64);
        if (line.outcome == "not-saved") {
            saved.erase(path);
        } else if (line.outcome == "saved" || line.outcome == "already-saved") {
            if (auto result = line.savedResult()) saved.insert_or_assign(path, std::move(*result));
            else saved.erase(path);
        }
    });
    return saved;
}

}  // namespace cli
