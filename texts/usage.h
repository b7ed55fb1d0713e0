// What --help prints, the usage errors and the line after them, of lorvane-clean and lorvane-node.
#pragma once

#include <string>

namespace lorvane::texts {

// The adjacent literals join into one string whose lines bring their own line breaks, the last
// included. It holds a literal %k, so it must be printed as plain text and never passed as a
// printf format. The exit statuses, defaults and ranges are written out by hand: a change in the
// program's behaviour has to be repeated here, and a range such as K's also in kPartTakes.
inline constexpr char kCleanUsage[] =
    "Usage: lorvane-clean [OPTION]... SOURCE DEST\n"
    "  or:  lorvane-clean --merge-reports OUT [--checksums FILE] PART_REPORT...\n"
    "Writes a cleaned copy of every *.ima file of the folder SOURCE into the folder DEST.\n"
    "      --match GLOB   the files whose names match GLOB instead, in any letter case (repeatable)\n"
    "      --all          every file the toolkit reads as DICOM; any other is left alone\n"
    "  -j, --jobs N       clean N files at a time (default: the number of processors)\n"
    "  -r, --recursive    also the folders below SOURCE, mirrored below DEST\n"
    "      --report FILE  write a JSON line per file and one of totals to FILE (- for standard output)\n"
    "      --continue     with --report FILE: append to it, passing over the files it tells were\n"
    "                     saved and are still as saved then\n"
    "      --checksums FILE\n"
    "                     write a sha256sum line per file saved to FILE\n"
    "  -n, --dry-run      read every file as a run would, write nothing, tell what a run would do\n"
    "  -q, --quiet        leave out the DICOM toolkit's messages and the progress line\n"
    "      --verify       read each copy back and compare it with its source before it is kept\n"
    "      --part K/N     clean only part K (0 to N-1) of N parts of the files, split by path;\n"
    "                     --part slurm: the part of this task of a Slurm job array; %k in the\n"
    "                     names of --report and --checksums stands for K\n"
    "      --merge-reports OUT\n"
    "                     write the whole's report into OUT from the reports of all N parts\n"
    "                     (and with --checksums, its checksum list); exit 3 naming missing parts\n"
    "  -h, --help         show this text\n"
    "      --version      show the version\n"
    "Exit status: 0 all files saved, 1 some not saved, 2 usage error, 3 parts missing (--merge-reports),\n"
    "130 Ctrl-C, 143 SIGTERM.\n";
// lorvane-clean's second line after a usage error.
inline constexpr char kTryHelp[] = "Try 'lorvane-clean --help' for more information.";

// lorvane-clean's usage errors, each the first line after "lorvane-clean: ".
inline constexpr char kAllAndMatch[] = "--all takes every file, and --match only those it names";
// A dry run leaves no copy behind, so there would be nothing to compare with the source.
inline constexpr char kVerifyAndDryRun[] = "--verify reads back the copies written, and --dry-run writes none";
// SOURCE and DEST are the names the first line of kCleanUsage gives the operands; keep them alike.
// The merge form takes other operands and has its own texts below.
inline constexpr char kTwoFolders[] = "expected two folders, SOURCE and DEST";
// Apart from kTwoFolders because an empty argument still counts as one: "" and out are two
// operands, yet the first names no folder.
inline constexpr char kFolderNameEmpty[] = "a folder name is empty";
// K counts from 0: with N = 4 the parts are 0/4 to 3/4, and 4/4 is out of range. A single part is
// 0/1.
inline constexpr char kPartTakes[] = "--part takes K/N, a part K from 0 to N-1 of N parts, or slurm";
// OUT is the option's own value, while the part reports are the arguments that follow, so each can
// be lacking by itself and has its own text.
inline constexpr char kMergeReportsTakes[] = "--merge-reports takes the file name of the whole's report";
inline constexpr char kMergeReportsNeeds[] = "--merge-reports needs the reports of the parts";
// The quotes around *.dcm are part of the advice: unquoted, a shell may expand the pattern to file
// names before the program starts.
inline constexpr char kMatchTakes[] = "--match takes a shell pattern, such as '*.dcm'";
// The "-" is worth naming because it is no file name here but stands for standard output;
// kChecksumsTakes offers no such choice.
inline constexpr char kReportTakes[] = "--report takes a file name, or - for standard output";
inline constexpr char kChecksumsTakes[] = "--checksums takes a file name";
// The report is where --continue learns which files were saved, so without it there is nothing to
// pass over.
inline constexpr char kContinueNeedsReport[] = "--continue reads the report of the runs before: it needs --report FILE";
// Going on means checking that saved files are still as they were saved, which a dry run doesn't
// do.
inline constexpr char kContinueAndDryRun[] = "--continue goes on from the files written, and --dry-run looks at none";
// The list has a line per file saved; a dry run saves none, so it could only be empty.
inline constexpr char kChecksumsAndDryRun[] = "--checksums lists the copies written, and --dry-run writes none";
// The limit is a parameter, so the sentence names whatever number the caller checks against; with
// 64 it ends in "from 1 to 64".
std::string jobsTakes(int most);                        // "--jobs takes a number from 1 to <most>"
// Takes one of the reasons below as why: partSlurm(tooManyTasks(1000)) gives "--part slurm: the
// job array has more than 1000 tasks".
std::string partSlurm(const std::string& why);          // "--part slurm: <why>"
// "--merge-reports takes no <option>"
std::string mergeReportsTakesNo(const std::string& option);
// "each task needs a file of its own: put %k, its part, in <option>'s name"
std::string fileOfItsOwn(const std::string& option);
// Why --part slurm finds no part, each after "--part slurm: ".
inline constexpr char kNotAnArrayTask[] = "not a task of a Slurm job array (SLURM_ARRAY_TASK_ID is not set)";
// "<variable>=<text> is not a whole number within 64 bits"
std::string notAWholeNumber(const std::string& variable, const std::string& text);
// "the job array's indices are not one range (<values>): give --part K/N"
std::string notOneRange(const std::string& values);
// "the job array has more than <most> tasks"
std::string tooManyTasks(unsigned long most);

// As the closing lines tell, an option is its configuration key with the underscores turned into
// dashes: --forward-host is forward_host, the spelling kForwardingNeeds and the other settings
// errors use. A renamed key therefore has to change in both places. The defaults, such as port
// 11112 or 10 associations, are plain text here and don't follow the values the program uses. Like
// kCleanUsage, it ends in a line break of its own.
inline constexpr char kNodeUsage[] =
    "Usage: lorvane-node [--config FILE] [OPTION]...\n"
    "Receives DICOM instances (C-STORE), cleans each and passes it on; answers C-ECHO.\n"
    "  or:  lorvane-node [--config FILE] [--state FOLDER] --status\n"
    "      --config FILE             read settings from FILE (\"key = value\" lines) first\n"
    "      --address ADDR            IPv4 address to listen on (default 127.0.0.1)\n"
    "      --port N                  port to listen on (default 11112; 0: any free port)\n"
    "      --ae-title AE             this node's AE title (default LORVANE)\n"
    "      --allow-ae AE             accept associations from calling AE title AE (repeatable)\n"
    "      --allow-address ADDR      and only from these addresses (repeatable; default any)\n"
    "      --state FOLDER            spool, queue and quarantine (default /var/lib/lorvane)\n"
    "      --output-folder FOLDER    deliver to FOLDER/STUDY/SERIES/SOP.dcm\n"
    "      --forward-host HOST       forward by C-STORE to HOST,\n"
    "      --forward-port N          at port N,\n"
    "      --forward-ae AE           called AE title AE\n"
    "      --audit FILE              JSON Lines audit (default STATE/audit.jsonl)\n"
    "      --longest-retry-wait S    longest wait between tries to deliver (default 60)\n"
    "      --forward-associations N  associations forwarding at once (default 4)\n"
    "      --max-associations N      associations served at once (default 10)\n"
    "      --request-time-limit S    for a connection's association request (default 10)\n"
    "      --silence-limit S         for a peer that sends nothing while awaited (default 60)\n"
    "      --slowest-rate B          bytes a second a peer sends at least within a message\n"
    "                                (default 1024)\n"
    "      --worker-memory MIB       memory each association's worker may take (default: the\n"
    "                                machine's memory shared among the associations)\n"
    "      --tls on|off              take associations over TLS only (default off)\n"
    "      --forward-tls on|off      forward over TLS (default off)\n"
    "      --tls-certificate FILE    this node's certificate (PEM)\n"
    "      --tls-private-key FILE    its key (PEM, unencrypted)\n"
    "      --tls-trusted FILE        trust peers' certificates signed by these (PEM; repeatable)\n"
    "      --tls-sender-certificate required|optional\n"
    "                                whether a sender must show a certificate (default required)\n"
    "      --status                  tell what waits in the state folder, and exit\n"
    "      --help                    show this help and exit\n"
    "      --version                 show the version and exit\n"
    "Each option is the configuration key with '-' for '_'; on the command line it comes after\n"
    "the file's (repeatable ones add to the file's).\n";
// Unlike the help text it has no line break at its end, so whoever prints it has to add one.
inline constexpr char kNodeTryHelp[] = "Try 'lorvane-node --help' for more information.";

// Faults in reading either program's arguments, each after "<program>: ".
std::string unknownOption(const std::string& option);       // "unknown option: <option>"
// Fits an option that is a mere switch, such as --quiet or --status, when a value is attached to
// it.
std::string takesNoValue(const std::string& option);        // "<option> takes no value"
// The opposite case: an option such as --port or --report with nothing to go with it.
std::string needsAValue(const std::string& option);         // "<option> needs a value"
// The forms kNodeUsage shows have no operands, so a bare word has no place on lorvane-node's
// command line.
std::string unexpectedArgument(const std::string& argument);  // "unexpected argument: <argument>"

}  // namespace lorvane::texts
