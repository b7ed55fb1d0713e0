/*
 * Turns the run's events into lines on stderr. Skipped folders and an unreadable source folder are
 * printed directly, while lines about files go through the progress line, which shares the
 * terminal with them. runStarted creates that object and the file events use it unchecked, so
 * runStarted must come before them. File names, folder names and the toolkit's messages pass
 * through escapedName first.
 */
#include "terminal_report.h"

#include "escaped_name.h"

#include "clean/paths.h"
#include "texts/messages.h"

namespace lorvane::cli {
namespace {

std::string skippedFolderText(const std::string& path, lorvane::FolderSkip why) {
    const std::string name = escapedName(path);
    switch (why) {
    case lorvane::FolderSkip::LinkToFolder: return texts::skippedLinkToFolder(name);
    case lorvane::FolderSkip::Unreadable: return texts::cannotReadFolder(name);
    case lorvane::FolderSkip::SeenBefore: return texts::skippedFolderSeenBefore(name);
    }
    return name;
}

// The line of a file not saved.
std::string notSavedLine(const lorvane::RunEntry& entry, const lorvane::FileResult& result, bool dryRun) {
    // A link not followed is named by its source and gets no reason in brackets.
    if (result.reason == lorvane::NotSavedReason::LinkNotFollowed)
        return "lorvane-clean: " + texts::skippedLink(escapedName(entry.sourcePath));
    const std::string dest = escapedName(entry.destPath);
    return (dryRun ? texts::wouldNotSaveFile(dest) : texts::errorSavingFile(dest)) + " (" +
           texts::notSavedReason(result) + ")";
}

}  // namespace

void TerminalReport::folderSkipped(const std::string& path, lorvane::FolderSkip why) {
    std::fprintf(stderr, "lorvane-clean: %s\n", skippedFolderText(lorvane::joinPath(sourceFolder_, path), why).c_str());
}

// Created even when quiet, with its display off, because failures are still printed through it.
void TerminalReport::runStarted(std::size_t files) { progress_.emplace(stderr, static_cast<int>(files), !quiet_); }

void TerminalReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    if (!quiet_)
        for (const std::string& message : texts::fileMessages(result))
            progress_->printLine("lorvane-clean: " + escapedName(entry.sourcePath) + ": " + escapedName(message));
    if (result.failed()) progress_->printLine(notSavedLine(entry, result, dryRun_));
    progress_->fileDone();
}

void TerminalReport::runFinished(const lorvane::RunSummary& summary) {
    // Empty when the run ends without having started on files.
    if (progress_) progress_->finish();
    if (!summary.sourceReadable)
        std::fprintf(stderr, "lorvane-clean: %s\n", texts::cannotReadFolder(escapedName(sourceFolder_)).c_str());
}

}  // namespace lorvane::cli
