// What --help prints, and the line after a usage error, of lorvane-clean and lorvane-node.
#pragma once

namespace texts {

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
inline constexpr char kNodeTryHelp[] = "Try 'lorvane-node --help' for more information.";

}  // namespace texts
