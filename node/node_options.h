// lorvane-node's command line: --config FILE first, then options for the same settings.
#pragma once

#include "node_settings.h"

namespace lorvane::node {

enum class CommandLine { Run, Status, Done, Wrong };

// Fills settings from the configuration file named by --config (if any) and then from the
// other options; Status for --status (which needs no output); Done after --help or --version
// (printed), Wrong after a message on standard error.
CommandLine parseCommandLine(int argc, char** argv, NodeSettings& settings);

}  // namespace lorvane::node
