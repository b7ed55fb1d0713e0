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

// What a file's line tells of its file, to a run going on after it.
struct FileRecord {
    enum class Says { Saved, NotSaved, Nothing };
    std::string path;  // relative to SOURCE, its exact bytes
    Says says = Says::NotSaved;
    lorvane::FileResult saved;  // Saved: the result, with the states of both files
};

// Whether path is one a record may name, relative to SOURCE and to DEST: no part of it empty,
// "." or "..", so not absolute either.
bool isRecordablePath(std::string_view path);

// The record of a line as resultLine or skippedLine writes it. A line that names its file but
// can't be read as written (cut short, or changed) says not saved; saved without both states
// too. Nothing for any other line, or one whose path isRecordablePath refuses.
std::optional<FileRecord> readFileLine(std::string_view line);

}  // namespace lorvane::cli
