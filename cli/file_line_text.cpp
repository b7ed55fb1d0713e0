/*
 * Builds the report line for one file as JSON text, appending keys to one string instead of
 * filling a JSON object. resultLine and skippedLine each hand lineOf a callback; lineOf writes the
 * paths first, then the callback adds its keys, in the order of its calls. A string that needs
 * escaping goes through the library's dump, and its exception on invalid UTF-8 makes lineOf build
 * the whole line again. The callback can therefore run twice, and must do nothing but append to
 * the line it is given.
 */
#include "file_lines.h"

#include "base64.h"
#include "hex_digest.h"

#include "texts/messages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace lorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

// A string JSON holds as its bytes are: no byte to escape, and ASCII.
bool plain(const std::string& text) {
    // Bytes from 0x80 up fail here whether char is signed (negative, below 0x20) or unsigned (not
    // below 0x7F), so non-ASCII text goes to dump. An empty string passes.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

// The text of one line, put together key by key.
class LineText {
public:
    // replaceInvalid: each invalid UTF-8 sequence of a string becomes U+FFFD; otherwise a
    // string with one throws Json::type_error.
    explicit LineText(bool replaceInvalid) : replace_(replaceInvalid) {
        text_.reserve(1024);  // a saved file's line, most names included
        // key() relies on this brace being the only character before the first key.
        text_ += '{';
    }

    LineText& string(const char* key, const std::string& value) {
        this->key(key);
        appendString(value, replace_);
        return *this;
    }
    LineText& stringOrNull(const char* key, const std::string& value) {
        return value.empty() ? raw(key, "null") : string(key, value);
    }
    // The toolkit's words may hold any bytes: always with U+FFFD in place of invalid UTF-8.
    LineText& strings(const char* key, const std::vector<std::string>& values) {
        this->key(key);
        text_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) text_ += ',';
            appendString(values[i], true);
        }
        text_ += ']';
        return *this;
    }
    // The value goes in unescaped and unchecked, so it must already be complete JSON, such as null
    // or the array from removedTags.
    LineText& raw(const char* key, std::string_view json) {
        this->key(key);
        text_ += json;
        return *this;
    }
    LineText& digest(const char* size, const char* sha256, const std::optional<lorvane::ContentDigest>& digest) {
        // Both keys are written even without a digest, which keeps the keys and their order the
        // same from file to file.
        if (!digest) return raw(size, "null").raw(sha256, "null");
        this->key(size);
        appendNumber(digest->size);
        this->key(sha256);
        text_ += '"';
        appendHex(text_, digest->sha256);
        text_ += '"';
        return *this;
    }
    LineText& state(const char* key, const std::optional<lorvane::FileState>& state) {
        if (!state) return raw(key, "null");
        this->key(key);
        // The inner names are spelled out because key() would put a comma straight after the inner
        // brace.
        text_ += "{\"dev\":";
        appendNumber(state->device);
        text_ += ",\"ino\":";
        appendNumber(state->inode);
        text_ += ",\"size\":";
        appendNumber(state->size);
        text_ += ",\"mtime_ns\":";
        appendNumber(state->mtimeNs);
        text_ += ",\"ctime_ns\":";
        appendNumber(state->ctimeNs);
        text_ += '}';
        return *this;
    }

    std::string finish() {
        text_ += '}';
        // Moved out because a returned member would otherwise be copied; call this last, and once.
        return std::move(text_);
    }

private:
    void key(const char* name) {
        // A size of 1 means only the opening brace is there, so the first key gets no comma.
        if (text_.size() > 1) text_ += ',';
        text_ += '"';
        text_ += name;
        text_ += "\":";
    }

    void appendString(const std::string& value, bool replaceInvalid) {
        if (!plain(value)) {
            text_ += Json(value).dump(-1, ' ', false, replaceInvalid ? Json::error_handler_t::replace
                                                                     : Json::error_handler_t::strict);
            return;
        }
        text_ += '"';
        text_ += value;
        text_ += '"';
    }

    template <typename Number> void appendNumber(Number value) {
        // Enough for a 64-bit integer, which takes at most 20 characters with its sign, so the
        // error code of to_chars is not looked at.
        char digits[24];
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    bool replace_;
    std::string text_;
};

// A file's line: its paths, then what rest puts. Made again with base64 paths where a string
// of it is not UTF-8.
template <typename Rest> std::string lineOf(const std::string& name, const Rest& rest) {
    // withBytes switches on replacement and the base64 keys together, so a line with U+FFFD in its
    // paths also has their exact bytes.
    const auto make = [&](bool withBytes) {
        LineText line(withBytes);
        line.string("source", name).string("destination", name);
        if (withBytes) {
            const std::string bytes = toBase64(name);
            line.string("source_base64", bytes).string("destination_base64", bytes);
        }
        rest(line);
        return line.finish();
    };
    try {
        return make(false);
    } catch (const Json::type_error&) {
        // The half-built first line went with its LineText. An invalid byte in the reason alone
        // also leads here, and the base64 paths are then added to valid ones.
        return make(true);
    }
}

// The JSON array of the tags in removed.
std::string removedTags(const lorvane::TagList& removed) {
    // Tags need no escaping, as tagText gives only hex digits, parentheses and a comma. An empty
    // list gives [].
    std::string array = "[";
    for (const lorvane::TagNumber& tag : removed) {
        if (array.size() > 1) array += ',';
        array += '"';
        array += tagText(tag);
        array += '"';
    }
    return array + "]";
}

}  // namespace

std::string tagText(const lorvane::TagNumber& tag) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "(0000,0000)";
    for (int digit = 0; digit < 4; ++digit) {
        // Fills each half from its lowest digit, right to left: the group at positions 4 to 1, the
        // element at 9 to 6. Group 0x0088 puts 8 at 4, 8 at 3, then 0 at 2 and 1.
        text[4 - digit] = kHex[(tag.group >> (4 * digit)) & 0xF];
        text[9 - digit] = kHex[(tag.element >> (4 * digit)) & 0xF];
    }
    return text;
}

std::string resultLine(const lorvane::RunEntry& entry, const lorvane::FileResult& result, const char* outcome) {
    return lineOf(entry.name, [&](LineText& line) {
        line.string("outcome", outcome);
        if (result.saved()) line.raw("reason", "null");
        else line.string("reason", texts::notSavedReason(result));
        // A result that was not saved reports an empty array, whatever its removed list holds.
        line.raw("removed", removedTags(result.saved() ? result.removed : lorvane::TagList{}))
            .stringOrNull("transfer_syntax", result.transferSyntaxUid)
            .digest("source_size", "source_sha256", result.sourceDigest)
            .digest("output_size", "output_sha256", result.outputDigest)
            .strings("messages", texts::fileMessages(result))
            .state("source_stat", result.sourceState)
            .state("output_stat", result.outputState);
    });
}

std::string skippedLine(const lorvane::RunEntry& entry) {
    return lineOf(entry.name, [](LineText& line) {
        line.string("outcome", "skipped").string("reason", "the run was stopped before it");
    });
}

}  // namespace lorvane::cli
