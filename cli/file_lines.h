// The report's line for each file, one JSON object with no spaces and its keys in a fixed
// order: made as text, and read back for --continue by a scanner of exactly that form.
#pragma once

#include "clean/folder_run.h"

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::cli {

// The line of a file that was read; outcome is "saved", "already-saved", "not-saved" or
// "left-alone". Only the paths and the reason can be other than UTF-8: such a line has each
// invalid sequence replaced by U+FFFD, and also the paths' exact bytes, in base64, after them.
std::string resultLine(const lorvane::RunEntry& entry, const lorvane::FileResult& result, const char* outcome);

// The line of a file a stop left unstarted.
std::string skippedLine(const lorvane::RunEntry& entry);

// A removed attribute as the report names it: "(0088,0200)".
std::string tagText(const lorvane::TagNumber& tag);

// A file's line as resultLine or skippedLine writes it, read back.
struct FileLine {
    enum class Outcome { Saved, AlreadySaved, NotSaved, LeftAlone, Skipped };
    std::string path;                // relative to SOURCE, its exact bytes
    std::optional<Outcome> outcome;  // nothing where the line can't be read as written up to it
    bool whole = false;              // read as written to its end; only then does result hold all it tells
    lorvane::FileResult result;      // the removed attributes, transfer syntax, digests and states
};

// Whether path is one a record may name, relative to SOURCE and to DEST: no part of it empty,
// "." or "..", so not absolute either.
bool isRecordablePath(std::string_view path);

// The line, read as far as it is as written: a destination that is not its source, or a
// line cut short or changed, is not whole. Nothing for a line that doesn't start as a file's
// line does, or whose path isRecordablePath refuses.
std::optional<FileLine> readFileLine(std::string_view line);

// What a file's line tells of its file to a run going on after it.
enum class Says { Saved, NotSaved, Nothing };

// Saved: a whole line saved or already saved, with the states of both files; Nothing:
// skipped or left alone; not saved for any other line, one cut short or changed among them.
Says whatLineSays(const FileLine& line);

}  // namespace lorvane::cli
