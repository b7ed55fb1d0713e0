#include "node_options.h"

#include "texts/node_messages.h"
#include "texts/usage.h"
#include "texts/version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lorvane::node {
namespace {

// "--allow-ae" is "allow_ae".
std::string keyOf(const std::string& option) {
    std::string key = option.substr(2);
    for (char& c : key)
        if (c == '-') c = '_';
    return key;
}

bool fail(const std::string& why) {
    std::fprintf(stderr, "lorvane-node: %s\n%s\n", why.c_str(), texts::kNodeTryHelp);
    return false;
}

// The option and its value at argv[i] ("--key value" or "--key=value"); i moves past them.
bool optionAt(int argc, char** argv, int& i, std::string& option, std::string& value) {
    option = argv[i];
    if (option.rfind("--", 0) != 0 || option.size() < 3) return fail(texts::unexpectedArgument(option));
    const auto equals = option.find('=');
    if (equals != std::string::npos) {
        value = option.substr(equals + 1);
        option.resize(equals);
        return true;
    }
    if (i + 1 >= argc) return fail(texts::needsAValue(option));
    value = argv[++i];
    return true;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv, NodeSettings& settings) {
    std::vector<std::pair<std::string, std::string>> options;
    std::string configFile;
    bool status = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--status") {
            status = true;
            continue;
        }
        if (word == "--help") {
            std::fputs(texts::kNodeUsage, stdout);
            return CommandLine::Done;
        }
        if (word == "--version") {
            std::printf("lorvane-node %s\n", texts::kVersion);
            return CommandLine::Done;
        }
        std::string option, value;
        if (!optionAt(argc, argv, i, option, value)) return CommandLine::Wrong;
        if (option == "--config") configFile = value;
        else options.emplace_back(option, value);
    }
    std::string why;
    if (!configFile.empty() && !readSettingsFile(settings, configFile, why))
        return fail(why), CommandLine::Wrong;
    for (const auto& [option, value] : options)
        if (!applySetting(settings, keyOf(option), value, why))
            return fail(why == texts::unknownSetting(keyOf(option)) ? texts::unknownOption(option) : why),
                   CommandLine::Wrong;
    if (status) return CommandLine::Status;
    why = settingsProblem(settings);
    if (!why.empty()) return fail(why), CommandLine::Wrong;
    return CommandLine::Run;
}

}  // namespace lorvane::node
