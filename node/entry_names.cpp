/*
 * Packs an entry's fields into a file name and reads them back. Each nameOf joins the stem and the
 * UIDs with underscores and adds the suffix; its reader splits the name and returns nothing when
 * it doesn't fit. The two must keep the same field order, and a stem must hold no underscore, or
 * the parts no longer line up.
 */
#include "entry_names.h"

#include "uid_text.h"

#include <chrono>
#include <cstdio>
#include <sys/random.h>
#include <vector>

namespace lorvane::node {
namespace {

constexpr char kSuffix[] = ".dcm";
constexpr char kSeparator = '_';

std::string joined(const std::vector<const std::string*>& parts) {
    std::string name;
    for (const std::string* part : parts) name += (name.empty() ? "" : std::string(1, kSeparator)) + *part;
    return name + kSuffix;
}

// The stem and the count UIDs after it, or nothing.
std::optional<std::vector<std::string>> partsOf(const std::string& name, std::size_t uids) {
    const std::size_t suffix = sizeof kSuffix - 1;
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kSuffix) != 0) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For two UIDs, A_1.2_3.4.dcm splits into A, 1.2 and 3.4, the last cut before the suffix.
    for (std::size_t end; (end = name.find(kSeparator, start)) != std::string::npos; start = end + 1)
        parts.push_back(name.substr(start, end - start));
    parts.push_back(name.substr(start, name.size() - suffix - start));
    if (parts.size() != uids + 1 || parts.front().empty()) return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!isUid(parts[i])) return std::nullopt;
    return parts;
}

}  // namespace

std::string newStem() {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::uint32_t random = 0;
    // Without random bytes the stem rests on the clock alone.
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) random = 0;
    char text[32];
    // Fixed widths make stems sort by clock time; 16 + 1 + 8 characters and the terminator fit in
    // 32.
    std::snprintf(text, sizeof text, "%016llX-%08X", static_cast<unsigned long long>(nanoseconds), random);
    return text;
}

std::string nameOf(const SpoolEntry& entry) { return joined({&entry.stem, &entry.sopClass, &entry.instance}); }

std::string nameOf(const FolderEntry& entry) {
    return joined({&entry.stem, &entry.study, &entry.series, &entry.instance});
}

std::string nameOf(const ForwardEntry& entry) {
    return joined({&entry.stem, &entry.sopClass, &entry.transferSyntax, &entry.instance});
}

std::optional<SpoolEntry> spoolEntryNamed(const std::string& name) {
    const auto parts = partsOf(name, 2);
    if (!parts) return std::nullopt;
    return SpoolEntry{(*parts)[0], (*parts)[1], (*parts)[2]};
}

std::optional<FolderEntry> folderEntryNamed(const std::string& name) {
    const auto parts = partsOf(name, 3);
    if (!parts) return std::nullopt;
    return FolderEntry{(*parts)[0], (*parts)[1], (*parts)[2], (*parts)[3]};
}

// Folder names have three UIDs too, so a name alone doesn't tell the kinds apart; the caller must
// know which it holds.
std::optional<ForwardEntry> forwardEntryNamed(const std::string& name) {
    const auto parts = partsOf(name, 3);
    if (!parts) return std::nullopt;
    return ForwardEntry{(*parts)[0], (*parts)[1], (*parts)[2], (*parts)[3]};
}

std::string refusedPrefix(const std::string& instance) {
    // The separator after the UID keeps a prefix for 1.2 from matching names for 1.25.
    return instance + kSeparator + kRefusedKind + kSeparator;
}

}  // namespace lorvane::node
