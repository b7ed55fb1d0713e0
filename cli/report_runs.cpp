/*
 * Writes the line that opens a run's records, and reads a report back to find what earlier runs
 * saved. Both sides put the folders through absolutePath, so one given as a relative name matches
 * the same one written out from the root. savedFiles walks the report in order: objectOfLine finds
 * the run lines, sameFolders decides whether the records after one count, and later records
 * override earlier ones.
 */
#include "report_runs.h"

#include "base64.h"
#include "file_lines.h"
#include "report_lines.h"

#include "texts/utc_time.h"
#include "texts/version.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <chrono>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace lorvane::cli {
namespace {

using Json = nlohmann::ordered_json;

// JSON of a path: "key", and where it is not UTF-8, "key_base64" with its exact bytes.
void putPath(Json& object, const std::string& key, const std::string& path) {
    object[key] = path;
    // dump throws type_error on a string that is not UTF-8, which makes it the test here; its text
    // is not needed.
    try {
        (void)object[key].dump();
    } catch (const Json::type_error&) {
        object[key + "_base64"] = toBase64(path);
    }
}

// Whether a run line opens records of this SOURCE into this DEST, of a run that wrote files.
bool sameFolders(const Json& run, const std::string& source, const std::string& dest) {
    // An options object without dry_run is taken as a dry run, so the records after it don't count
    // as saved files.
    const auto options = run.find("options");
    const bool dryRun = options != run.end() && options->is_object() && options->value("dry_run", true);
    return !dryRun && pathOf(run, "source") == source && pathOf(run, "dest") == dest;
}

}  // namespace

std::string fromBase64(const std::string& text) { return bytesOfBase64(text).value_or(""); }

std::optional<Json> objectOfLine(std::string_view line, std::string_view key) {
    // Checked before parsing, so that other lines cost little. The order keeps substr within
    // bounds: each later start is reached only once the text before it has matched. For the key
    // run, the line must start {"run": with no spaces.
    if (line.substr(0, 2) != "{\"" || line.substr(2, key.size()) != key || line.substr(2 + key.size(), 2) != "\":")
        return std::nullopt;
    Json parsed = Json::parse(line.begin(), line.end(), nullptr, false);
    // Null rather than nothing, so savedFiles still takes a broken run line as the end of the run
    // before it.
    if (!parsed.is_object()) return Json();
    const auto object = parsed.find(std::string(key));
    return object != parsed.end() && object->is_object() ? std::move(*object) : Json();
}

std::string pathOf(const Json& object, const std::string& key) {
    const auto bytes = object.find(key + "_base64");
    if (bytes != object.end() && bytes->is_string()) return fromBase64(bytes->get<std::string>());
    const auto text = object.find(key);
    return text != object.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// In /w, "./a//b/" becomes "/w/./a//b/" and then "/w/a/b"; an empty path gives the working
// directory.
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

// objectOfLine relies on "run" being the one outer key, and on dump without indentation adding no
// spaces.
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
    Json run{{"version", texts::kVersion}, {"started", texts::utcText(std::chrono::system_clock::now(), false)}};
    putPath(run, "source", absolutePath(request.source));
    putPath(run, "dest", absolutePath(request.dest));
    run["options"] = std::move(options);
    // A name that is not UTF-8 has its bytes in its _base64 field; in its own, U+FFFD.
    return Json{{"run", std::move(run)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::variant<lorvane::SavedFiles, OverlongLine> savedFiles(int fd, const CleanRequest& request) {
    const std::string source = absolutePath(request.source), dest = absolutePath(request.dest);
    lorvane::SavedFiles saved;
    bool ours = false;  // the lines since the last run line are of a run of these folders
    const std::optional<OverlongLine> overlong = forEachLine(fd, [&](std::string_view text, off_t) {
        if (const std::optional<Json> run = objectOfLine(text, "run")) {
            ours = run->is_object() && sameFolders(*run, source, dest);
            return;
        }
        std::optional<FileLine> line;
        if (!ours || !(line = readFileLine(text))) return;
        const Says says = whatLineSays(*line);
        // A file recorded as saved, not saved and saved again ends with the last result; without
        // the third record it is left out. A plain insert would keep an older result.
        if (says == Says::Saved) saved.insert_or_assign(std::move(line->path), std::move(line->result));
        else if (says == Says::NotSaved) saved.erase(line->path);
    });
    // What was gathered before the long line is dropped, so a partly read report is not taken for
    // a whole one.
    if (overlong) return *overlong;
    return saved;
}

}  // namespace lorvane::cli
