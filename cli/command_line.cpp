#include "command_line.h"

#include <vector>

namespace cli {

const char kUsage[] =
    "Usage: lorvane-clean SOURCE DEST\n"
    "Writes a cleaned copy of every *.ima file of the folder SOURCE into the folder DEST.\n"
    "Exit status: 0 all files saved, 1 some not saved, 2 usage error.\n";

Command parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> folders;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            return HelpRequest{};
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError{"unknown option: " + arg};
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.size() != 2) return UsageError{"expected two folders, SOURCE and DEST"};
    if (folders[0].empty() || folders[1].empty()) return UsageError{"a folder name is empty"};
    return CleanRequest{folders[0], folders[1]};
}

}  // namespace cli
