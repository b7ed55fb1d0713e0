/*
 * Reads back a report's line about one file and judges what it says of that file. A Scanner moves
 * over the text once, matching keys and punctuation literally and in a fixed order, so it is no
 * general JSON reader: an extra space or a key out of place stops it, and the literals must stay
 * as the report is written. readFileLine() takes the path, then the outcome, then the rest, and
 * still returns the path when a later piece fails. whatLineSays() counts a file as saved only if
 * its line was read whole and holds the states of both source and output.
 */
#include "file_lines.h"

#include "base64.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace lorvane::cli {
namespace {

// Capital digits give -1 too, so a digest in capitals is refused.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a line from its start, piece by piece; each call that returns false has read nothing
// the caller may go on from.
class Scanner {
public:
    explicit Scanner(std::string_view text) : rest_(text) {}

    bool atEnd() const { return rest_.empty(); }

    bool take(std::string_view literal) {
        // substr stops at the end of the text, so a literal longer than what is left simply
        // doesn't match.
        if (rest_.substr(0, literal.size()) != literal) return false;
        rest_.remove_prefix(literal.size());
        return true;
    }

    // A string, with the escapes JSON writers use for the bytes they must escape.
    bool string(std::string& value) {
        value.clear();
        if (!take("\"")) return false;
        for (;;) {
            // Runs of plain bytes are appended whole; only a quote or a backslash stops the
            // search. A line cut off inside a string has neither a closing quote nor anything more
            // to find, and fails here.
            const std::size_t special = rest_.find_first_of("\"\\");
            if (special == std::string_view::npos) return false;
            value.append(rest_.data(), special);
            const char found = rest_[special];
            rest_.remove_prefix(special + 1);
            if (found == '"') return true;
            if (!escaped(value)) return false;
        }
    }

    // A string passed over, unread.
    bool skipString() {
        if (!take("\"")) return false;
        // The step of 2 passes over a backslash and the byte after it. In a\"b" the backslash is
        // at 1, the search goes on at 3, and the quote at 4 ends the string, not the one at 2.
        for (std::size_t at = 0;; at += 2) {
            at = rest_.find_first_of("\"\\", at);
            if (at == std::string_view::npos) return false;
            if (rest_[at] == '"') {
                rest_.remove_prefix(at + 1);
                return true;
            }  // else a backslash: the byte after it is passed over too
        }
    }

    template <typename Number> bool number(Number& value) {
        // A value too large for the type is an error, not cut down. Reading stops at the first
        // byte that is no digit: "1.5" leaves ".5", which the caller's next literal then doesn't
        // match.
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || end == rest_.data()) return false;
        rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
        return true;
    }

    bool sha256(std::array<std::uint8_t, 32>& bytes) {
        // The whole length is checked before any digit is read: 64 digits and two quotes, the
        // closing one at index 65.
        if (rest_.size() < 2 * bytes.size() + 2 || rest_[0] != '"' || rest_[2 * bytes.size() + 1] != '"') return false;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Byte i has its digits at 1 + 2i and 2 + 2i, after the opening quote; the last byte's
            // are at 63 and 64.
            const int high = hexValue(rest_[1 + 2 * i]), low = hexValue(rest_[2 + 2 * i]);
            if (high < 0 || low < 0) return false;
            bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        rest_.remove_prefix(2 * bytes.size() + 2);
        return true;
    }

    // '[' then strings separated by ',' then ']', each string given to each.
    template <typename Each> bool strings(Each each) {
        if (!take("[")) return false;
        // The empty list is taken here because the loop needs a string after "[" and after each
        // comma; so "[\"a\",]" fails.
        if (take("]")) return true;
        std::string value;
        do {
            if (!string(value)) return false;
            each(value);
        } while (take(","));
        return take("]");
    }

    // Takes the same form as strings(), without building the values.
    bool skipStrings() {
        if (!take("[")) return false;
        if (take("]")) return true;
        do {
            if (!skipString()) return false;
        } while (take(","));
        return take("]");
    }

private:
    // After a backslash: the byte it stands for, appended.
    bool escaped(std::string& value) {
        // The text ended right after the backslash.
        if (rest_.empty()) return false;
        const char letter = rest_[0];
        rest_.remove_prefix(1);
        switch (letter) {
        case '"': case '\\': case '/': value += letter; return true;
        case 'b': value += '\b'; return true;
        case 'f': value += '\f'; return true;
        case 'n': value += '\n'; return true;
        case 'r': value += '\r'; return true;
        case 't': value += '\t'; return true;
        case 'u': return controlCharacter(value);
        default: return false;
        }
    }

    // \u00XX, as written for the control characters; any other \u is not read.
    bool controlCharacter(std::string& value) {
        unsigned code = 0;
        // Four digits must be there before the two last are read through plain pointers below.
        if (rest_.size() < 4 || rest_.substr(0, 2) != "00") return false;
        const auto [end, error] = std::from_chars(rest_.data() + 2, rest_.data() + 4, code, 16);
        // The end is compared because from_chars is content with one digit of two, as in "1g".
        // From 0x80 on a character takes more than one byte in UTF-8, so one char could not hold
        // it. "001f" gives the byte 0x1F.
        if (error != std::errc() || end != rest_.data() + 4 || code >= 0x80) return false;
        value += static_cast<char>(code);
        rest_.remove_prefix(4);
        return true;
    }

    // What is still to be read; only a view, so the text must outlive the scanner.
    std::string_view rest_;
};

// A removed attribute as the report names it, "(0088,0200)"; nothing for any other text.
std::optional<lorvane::TagNumber> tagOf(const std::string& text) {
    // Four hex digits at the given place. It does not check the length itself: the condition below
    // does so before calling it.
    const auto hex = [&](std::size_t at, std::uint16_t& value) {
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
        return error == std::errc() && end == text.data() + at + 4;
    };
    lorvane::TagNumber tag{};
    // The parts stand at fixed places: the group at 1 to 4, the element at 6 to 9, with the
    // punctuation at 0, 5 and 10.
    if (text.size() != 11 || text[0] != '(' || text[5] != ',' || text[10] != ')' || !hex(1, tag.group) ||
        !hex(6, tag.element))
        return std::nullopt;
    return tag;
}

// null and an empty string both leave value empty; the caller can't tell them apart.
bool stringOrNull(Scanner& line, std::string& value) { return line.take("null") ? (value.clear(), true) : line.string(value); }

bool skipStringOrNull(Scanner& line) { return line.take("null") || line.skipString(); }

// A size and its digest, both null or both there.
bool digest(Scanner& line, const char* size, const char* sha256, std::optional<lorvane::ContentDigest>& digest) {
    if (!line.take(size)) return false;
    // A null size asks for a null digest, and the caller's digest is left unset; one null without
    // the other fails.
    if (line.take("null")) return line.take(sha256) && line.take("null");
    // Read into a local first, since sha256() may fail with some bytes already written.
    lorvane::ContentDigest read;
    if (!(line.number(read.size) && line.take(sha256) && line.sha256(read.sha256))) return false;
    digest = read;
    return true;
}

bool state(Scanner& line, const char* key, std::optional<lorvane::FileState>& state) {
    if (!line.take(key)) return false;
    // null is a good reading that leaves the state unset; whatLineSays() looks at that.
    if (line.take("null")) return true;
    lorvane::FileState read;
    if (!(line.take("{\"dev\":") && line.number(read.device) && line.take(",\"ino\":") && line.number(read.inode) &&
          line.take(",\"size\":") && line.number(read.size) && line.take(",\"mtime_ns\":") &&
          line.number(read.mtimeNs) && line.take(",\"ctime_ns\":") && line.number(read.ctimeNs) && line.take("}")))
        return false;
    state = read;
    return true;
}

// The rest of a read file's line, after its outcome, into result (but its reason).
bool resultRest(Scanner& line, lorvane::FileResult& result) {
    // The chain fills result as it goes, so a failure midway leaves it partly filled, and only the
    // returned false tells. The reason and the messages are checked for their form and dropped.
    // Text after the closing brace fails the line.
    return line.take(",\"reason\":") && skipStringOrNull(line) && line.take(",\"removed\":") &&
           line.strings([&](const std::string& text) {
               // An entry that is no tag number is left out and does not fail the line.
               if (const auto tag = tagOf(text)) result.removed.push_back(*tag);
           }) &&
           line.take(",\"transfer_syntax\":") && stringOrNull(line, result.transferSyntaxUid) &&
           digest(line, ",\"source_size\":", ",\"source_sha256\":", result.sourceDigest) &&
           digest(line, ",\"output_size\":", ",\"output_sha256\":", result.outputDigest) &&
           line.take(",\"messages\":") && line.skipStrings() &&
           state(line, ",\"source_stat\":", result.sourceState) &&
           state(line, ",\"output_stat\":", result.outputState) && line.take("}") && line.atEnd();
}

// Here the reason must be a string; null is not taken.
bool skippedRest(Scanner& line) {
    return line.take(",\"reason\":") && line.skipString() && line.take("}") && line.atEnd();
}

std::optional<FileLine::Outcome> outcomeNamed(const std::string& name) {
    using Outcome = FileLine::Outcome;
    for (const auto& [text, outcome] : {std::pair{"saved", Outcome::Saved}, std::pair{"already-saved", Outcome::AlreadySaved},
                                        std::pair{"not-saved", Outcome::NotSaved}, std::pair{"left-alone", Outcome::LeftAlone},
                                        std::pair{"skipped", Outcome::Skipped}})
        if (name == text) return outcome;
    return std::nullopt;
}

// After the source's path as text: the destination, which must be the same path, its exact
// bytes where the line has them, and the outcome.
bool exactPathAndOutcome(Scanner& line, std::string& path, std::optional<FileLine::Outcome>& outcome) {
    std::string destination;
    // Compared while path still holds the text form; the exact bytes take its place only further
    // down.
    if (!(line.take(",\"destination\":") && line.string(destination) && destination == path)) return false;
    if (line.take(",\"source_base64\":")) {
        std::string bytes;
        std::optional<std::string> decoded;
        // destination is used again here, for the base64 form, which must match the source's as
        // well.
        if (!(line.string(bytes) && (decoded = bytesOfBase64(bytes)) && line.take(",\"destination_base64\":") &&
              line.string(destination) && destination == bytes))
            return false;
        path = std::move(*decoded);
    }
    std::string name;
    return line.take(",\"outcome\":") && line.string(name) && (outcome = outcomeNamed(name));
}

}  // namespace

bool isRecordablePath(std::string_view path) {
    for (std::size_t start = 0;;) {
        // With no further slash find gives npos, which min turns into the end of the path.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        // An empty part covers the empty path, a slash at either end and a doubled one: "/a", "a/"
        // and "a//b" are all refused.
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == path.size()) return true;
        start = slash + 1;
    }
}

std::optional<FileLine> readFileLine(std::string_view text) {
    Scanner line(text);
    FileLine read;
    if (!(line.take("{\"source\":") && line.string(read.path))) return std::nullopt;
    const bool named = exactPathAndOutcome(line, read.path, read.outcome);
    // Checked after the exact bytes, where the line has them, have replaced the text, and also for
    // a line that broke off after its path.
    if (!isRecordablePath(read.path)) return std::nullopt;
    // A skipped file's line ends after its reason, so it has a shorter rest to match.
    if (named) read.whole = read.outcome == FileLine::Outcome::Skipped ? skippedRest(line) : resultRest(line, read.result);
    return read;
}

Says whatLineSays(const FileLine& line) {
    using Outcome = FileLine::Outcome;
    // Decided by the outcome alone, even if the rest of the line could not be read.
    if (line.outcome == Outcome::Skipped || line.outcome == Outcome::LeftAlone) return Says::Nothing;
    const bool saved = line.outcome == Outcome::Saved || line.outcome == Outcome::AlreadySaved;
    // A line with no readable outcome, or one cut off after "saved", comes out as NotSaved.
    return saved && line.whole && line.result.sourceState && line.result.outputState ? Says::Saved : Says::NotSaved;
}

}  // namespace lorvane::cli
