/*
 * Turns the command line into NodeSettings and a verdict on what to do next. parseCommandLine
 * walks the arguments, acting on its own four options and setting the others aside; only then does
 * it read the configuration file and lay the set-aside options over it. A single-valued option
 * therefore replaces the file's value, while one that may repeat adds to the file's list.
 */
#include "node_options.h"

#include "options/arguments.h"
#include "texts/usage.h"
#include "texts/version.h"

#include <cstdio>
#include <string>
#include <vector>

namespace lorvane::node {
namespace {

// The options of the command line itself; every other is a setting.
enum class Does { Status, Help, Version, Config };
struct Option : options::Option {
    Does does;
};
const Option kOptions[] = {
    {{"status", '\0', false}, Does::Status},
    {{"help", '\0', false}, Does::Help},
    {{"version", '\0', false}, Does::Version},
    {{"config", '\0', true}, Does::Config},
};

// "--allow-ae" is "allow_ae".
std::string keyOf(const std::string& option) {
    // Drops the leading "--"; substr throws if the option is shorter than that.
    std::string key = option.substr(2);
    for (char& c : key)
        if (c == '-') c = '_';
    return key;
}

CommandLine fail(const std::string& why) {
    std::fprintf(stderr, "lorvane-node: %s\n%s\n", why.c_str(), texts::kNodeTryHelp);
    return CommandLine::Wrong;
}

// Why a setting given as an option can't be applied over the file's; empty when each was.
std::string misapplied(const std::vector<options::Given>& options, NodeSettings& settings) {
    std::string why;
    for (const options::Given& option : options) {
        const std::string key = keyOf(option.written);
        // applySetting would refuse an unknown key too, but its message names the key; this one
        // shows the option as it was written.
        if (!isSetting(key)) return texts::unknownOption(option.written);
        if (!applySetting(settings, key, *option.value, why)) return why;
    }
    return {};
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv, NodeSettings& settings) {
    options::Arguments arguments(argc, argv, kOptions, options::Syntax::Settings);
    std::vector<options::Given> given;
    std::string configFile;
    bool status = false;
    while (auto next = arguments.next()) {
        if (!next->option) {
            given.push_back(std::move(*next));
            continue;
        }
        switch (static_cast<const Option*>(next->option)->does) {
            case Does::Status: status = true; break;
            case Does::Help: std::fputs(texts::kNodeUsage, stdout); return CommandLine::Done;
            case Does::Version: std::printf("lorvane-node %s\n", texts::kVersion); return CommandLine::Done;
            case Does::Config: configFile = *next->value; break;
        }
    }
    if (!arguments.failure().empty()) return fail(arguments.failure());
    std::string why;
    if (!configFile.empty() && !readSettingsFile(settings, configFile, why)) return fail(why);
    why = misapplied(given, settings);
    if (!why.empty()) return fail(why);
    // By now the file and the options have been applied, since either may name the state folder.
    // Only the check that a node could run is skipped.
    if (status) return CommandLine::Status;
    why = settingsProblem(settings);
    if (!why.empty()) return fail(why);
    return CommandLine::Run;
}

}  // namespace lorvane::node
