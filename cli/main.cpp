// lorvane-clean: the folder cleaner without a window.
#include "command_line.h"
#include "escaped_name.h"
#include "interruption.h"
#include "merge_reports.h"
#include "report_files.h"
#include "run_observers.h"
#include "terminal_report.h"

#include "clean/folder_run.h"
#include "clean/paths.h"
#include "texts/messages.h"
#include "texts/usage.h"
#include "texts/version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace lorvane::cli {
namespace {

// A refused run also ends with kUsageError, and help and version with kAllSaved. An interrupted
// run returns 128 plus the signal instead.
enum ExitStatus { kAllSaved = 0, kSomeNotSaved = 1, kUsageError = 2 };

lorvane::RunOptions runOptions(const CleanRequest& request, const Interruption& interruption,
                               const ReportFiles& files) {
    lorvane::RunOptions options;
    files.applyTo(options);
    options.jobs = request.jobs;
    // The address of a reference is that of the flag it refers to, so options points at the static
    // flags of the signal handler, not into the Interruption object.
    options.stop = &interruption.stop;
    options.end = &interruption.end;
    options.recursive = request.recursive;
    options.part = request.part;
    options.refuseUnusableFolders = true;
    options.endWhenOutOfSpace = true;
    // Without patterns in the request, the default selection of RunOptions stays.
    if (!request.patterns.empty()) options.select.patterns = request.patterns;
    options.select.everyFile = request.everyFile;
    options.clean.leaveNonDicomAlone = request.everyFile;
    // A dry run wins when verify is asked for as well.
    options.clean.mode = request.dryRun   ? lorvane::CopyMode::DryRun
                         : request.verify ? lorvane::CopyMode::SaveAndVerify
                                          : lorvane::CopyMode::Save;
    return options;
}

// Call only for a refused run: the last branch takes every reason not named before it to be a kept
// file that the run involves.
void tellRefusal(const CleanRequest& request, const lorvane::RunSummary& run, const ReportFiles& files) {
    const lorvane::RunRefusal why = run.refused;
    if (why == lorvane::RunRefusal::SourceUnusable || why == lorvane::RunRefusal::DestUnusable)
        std::fprintf(stderr, "lorvane-clean: %s: %s\n",
                     escapedName(why == lorvane::RunRefusal::SourceUnusable ? request.source : request.dest).c_str(),
                     std::strerror(run.refusalError));
    else if (why == lorvane::RunRefusal::SourceInsideDest)
        std::fprintf(stderr, "lorvane-clean: %s\n",
                     texts::sourceInsideDest(escapedName(request.source), escapedName(request.dest)).c_str());
    else
        std::fprintf(stderr, "lorvane-clean: %s\n", texts::fileOfTheRun(files.nameOf(run.keptFileInvolved)).c_str());
}

// Why a run cleaned less than it could: a destination out of space, or a selection that
// matched no file.
void tellRunEnd(const lorvane::RunSummary& run) {
    // Lack of space is told in preference to an empty selection. With 0 files matched and 12
    // passed over, the second message appears; an empty tree, with 0 and 0, gets neither.
    if (run.outOfSpaceAt) {
        const std::string fileSystem = lorvane::mountPointOf(lorvane::folderOf(*run.outOfSpaceAt));
        std::fprintf(stderr, "lorvane-clean: %s\n", texts::outOfSpace(escapedName(fileSystem)).c_str());
    } else if (run.matchedInTree == 0 && run.matchedNoPattern > 0)
        std::fprintf(stderr, "lorvane-clean: %s\n", texts::nothingMatched(run.matchedNoPattern).c_str());
}

bool everythingCovered(const lorvane::RunSummary& run) {
    // Of 10 files, 7 saved, 1 left alone and 2 already saved add up to 10 and count as covered;
    // one not saved or not started leaves 9. An unreadable folder fails the test whatever the sum,
    // as its files are not known.
    return run.sourceReadable && run.foldersUnreadable == 0 &&
           static_cast<std::size_t>(run.saved) + run.leftAlone + run.alreadySaved == run.files;
}

int clean(const CleanRequest& request) {
    ReportFiles files(request);
    // Comes before the run, so that a report that can't be opened ends the program with no file
    // cleaned.
    if (!files.open()) return kUsageError;
    // From here on, Ctrl-C sets a flag instead of killing the process, and the run has to look at
    // that flag.
    const Interruption interruption = watchForInterruption();
    TerminalReport terminal(request.source, request.dryRun, request.quiet);
    RunObservers observers;
    observers.add(terminal);
    files.addTo(observers);
    const lorvane::RunSummary run =
        lorvane::runFolder(request.source, request.dest, runOptions(request, interruption, files), observers);
    if (run.refused != lorvane::RunRefusal::None) {
        tellRefusal(request, run, files);
        // A refused run has nothing to report, so files made just for it are taken away again.
        files.removeIfMade();
        return kUsageError;
    }

    const bool stopped = interruption.stop;  // read once, so that the summary and the exit status agree
    tellRunEnd(run);
    std::fprintf(stderr, "lorvane-clean: %s\n", texts::runSummary(run, stopped, request.dryRun).c_str());
    // With the report on standard output, the closing sentence moves to stderr to keep the output
    // pure JSON lines.
    std::FILE* last = request.reportPath == "-" ? stderr : stdout;
    const std::string done = request.dryRun ? texts::wouldModifyFiles(run.saved) : texts::doneFilesModified(run.saved);
    std::fprintf(last, "%s\n", done.c_str());
    // Closed before the exit status is chosen, because buffered data can still fail to be written
    // here; a stopped run needs its files closed too.
    const bool reported = files.close();
    // A stop decides the status even if every file was covered: 130 after Ctrl-C.
    if (stopped) return interruptedExitStatus();
    return everythingCovered(run) && reported ? kAllSaved : kSomeNotSaved;
}

int programMain(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed output is an error to see, not a reason to drop a file
    const Command command = parseCommandLine(argc, argv, lorvane::onlineProcessors());
    if (const auto* request = std::get_if<CleanRequest>(&command)) return clean(*request);
    if (const auto* request = std::get_if<MergeRequest>(&command)) return mergeReports(*request);
    if (std::holds_alternative<HelpRequest>(command)) {
        std::fputs(texts::kCleanUsage, stdout);
        return kAllSaved;
    }
    if (std::holds_alternative<VersionRequest>(command)) {
        std::printf("lorvane-clean %s\n", texts::kVersion);
        return kAllSaved;
    }
    // Relies on the branches above having returned for the other alternatives; one added to
    // Command without its own branch would make std::get throw.
    std::fprintf(stderr, "lorvane-clean: %s\n%s\n", std::get<UsageError>(command).message.c_str(),
                 texts::kTryHelp);
    return kUsageError;
}

}  // namespace
}  // namespace lorvane::cli

int main(int argc, char** argv) { return lorvane::cli::programMain(argc, argv); }
