#include "node_options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace node {
namespace {

const char kUsage[] =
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

// "--allow-ae" is "allow_ae".
std::string keyOf(const std::string& option) {
    std::string key = option.substr(2);
    for (char& c : key)
        if (c == '-') c = '_';
    return key;
}

bool fail(const std::string& why) {
    std::fprintf(stderr, "lorvane-node: %s\nTry 'lorvane-node --help' for more information.\n", why.c_str());
    return false;
}

// The option and its value at argv[i] ("--key value" or "--key=value"); i moves past them.
bool optionAt(int argc, char** argv, int& i, std::string& option, std::string& value) {
    option = argv[i];
    if (option.rfind("--", 0) != 0 || option.size() < 3) return fail("unexpected argument: " + option);
    const auto equals = option.find('=');
    if (equals != std::string::npos) {
        value = option.substr(equals + 1);
        option.resize(equals);
        return true;
    }
    if (i + 1 >= argc) return fail(option + " needs a value");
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
            std::fputs(kUsage, stdout);
            return CommandLine::Done;
        }
        if (word == "--version") {
            std::printf("lorvane-node %s\n", LORVANE_VERSION);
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
            return fail(why.rfind("unknown setting", 0) == 0 ? "unknown option: " + option : why), CommandLine::Wrong;
    if (status) return CommandLine::Status;
    why = settingsProblem(settings);
    if (!why.empty()) return fail(why), CommandLine::Wrong;
    return CommandLine::Run;
}

}  // namespace node
