/*
 * Holds the rules for each setting's value and the one table that both the configuration file and
 * the command line go through. A key is looked up in setters(), whose function checks the value
 * and stores it; applySetting turns a refusal into a message, and readSettingsFile adds the file
 * and line to it. Each value is judged alone as it arrives, so settings may come in any order.
 * What they need of one another is left to settingsProblem, to be called once all are applied.
 */
#include "node_settings.h"

#include "options/number.h"
#include "texts/node_messages.h"

#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <map>

namespace lorvane::node {

bool isAeTitle(const std::string& text) {
    if (text.empty() || text.size() > 16 || text.find_first_not_of(' ') == std::string::npos) return false;
    // Read as unsigned, so that a byte above 0x7f compares as greater than 0x7e and not as a
    // negative number.
    for (const unsigned char c : text)
        if (c < 0x20 || c > 0x7e || c == '\\') return false;
    return true;
}

std::string withoutSpaces(const std::string& title) {
    const auto first = title.find_first_not_of(' ');
    // Spaces inside stay: in "  CT 1 " the first other character is at 2 and the last at 5, so 4
    // characters are kept, "CT 1". The test for npos covers a title that is empty or all spaces.
    return first == std::string::npos ? std::string() : title.substr(first, title.find_last_not_of(' ') - first + 1);
}

namespace {

bool isIpv4(const std::string& text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

std::string trimmed(const std::string& text) {
    // The carriage return is for files with CRLF line ends, where getline leaves it at the end of
    // the line.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Makes the forward target at the first forward_host, forward_port or forward_ae. From then on
// settings.forward counts as given, even if that value is then refused, and settingsProblem asks
// for all three. forward_tls and forward_associations don't come through here, so they don't turn
// forwarding on.
ForwardTarget& forwardOf(NodeSettings& settings) {
    if (!settings.forward) settings.forward.emplace();
    return *settings.forward;
}

using Setter = std::function<bool(NodeSettings&, const std::string&)>;

bool setPort(std::uint16_t& port, const std::string& value, bool zeroAllowed) {
    // Zero is allowed only for the port listened on, where it means any free one; a port to
    // connect to starts at 1. The upper bound makes the cast to 16 bits lossless.
    const auto number = options::parseNumber(value, zeroAllowed ? 0 : 1, 65535);
    if (!number) return false;
    port = static_cast<std::uint16_t>(*number);
    return true;
}

bool setAeTitle(std::string& title, const std::string& value) {
    if (!isAeTitle(value)) return false;
    title = value;
    return true;
}

// Only emptiness is checked: whether the path exists shows when it is opened. forward_host is set
// through here as well.
bool setPath(std::string& path, const std::string& value) {
    if (value.empty()) return false;
    path = value;
    return true;
}

bool setSwitch(bool& on, const std::string& value) {
    if (value != "on" && value != "off") return false;
    on = value == "on";
    return true;
}

// A number from 1 to limit.
template <typename Number>
bool setCount(Number& count, const std::string& value, unsigned long limit) {
    const auto number = options::parseNumber(value, 1, limit);
    if (!number) return false;
    // The caller's limit has to fit Number, or this cast would cut the value. The largest one
    // used, 1 << 30, fits the 32 bits of slowestRate.
    count = static_cast<Number>(*number);
    return true;
}

bool setSeconds(std::chrono::seconds& duration, const std::string& value) {
    // Parsed as a plain number first, then made a duration; the range is one second to a day, so 0
    // can't be used to switch a limit off.
    unsigned long seconds = 0;
    if (!setCount(seconds, value, 86400)) return false;
    duration = std::chrono::seconds(seconds);
    return true;
}

// The names here are the keys of the file and, with dashes for underscores, the options of the
// command line, so a new entry serves both. A setter returns false for a value it refuses. In the
// short ones the comma expression assigns and yields true, and && keeps it from running when the
// check fails. Keys that fill a vector append; the others overwrite.
const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"address", [](NodeSettings& s, const std::string& v) { return isIpv4(v) && (s.address = v, true); }},
        {"port", [](NodeSettings& s, const std::string& v) { return setPort(s.port, v, true); }},
        {"ae_title", [](NodeSettings& s, const std::string& v) { return setAeTitle(s.aeTitle, v); }},
        {"allow_ae", [](NodeSettings& s, const std::string& v) {
             return isAeTitle(v) && (s.allowedAeTitles.push_back(v), true);
         }},
        {"allow_address", [](NodeSettings& s, const std::string& v) {
             return isIpv4(v) && (s.allowedAddresses.push_back(v), true);
         }},
        {"state", [](NodeSettings& s, const std::string& v) { return setPath(s.stateFolder, v); }},
        {"output_folder", [](NodeSettings& s, const std::string& v) { return setPath(s.outputFolder, v); }},
        {"forward_host", [](NodeSettings& s, const std::string& v) { return setPath(forwardOf(s).host, v); }},
        {"forward_port", [](NodeSettings& s, const std::string& v) { return setPort(forwardOf(s).port, v, false); }},
        {"forward_ae", [](NodeSettings& s, const std::string& v) { return setAeTitle(forwardOf(s).calledAeTitle, v); }},
        {"audit", [](NodeSettings& s, const std::string& v) { return setPath(s.auditFile, v); }},
        {"longest_retry_wait", [](NodeSettings& s, const std::string& v) { return setSeconds(s.longestRetryWait, v); }},
        {"max_associations", [](NodeSettings& s, const std::string& v) { return setCount(s.maxAssociations, v, 1000); }},
        {"forward_associations", [](NodeSettings& s, const std::string& v) {
             return setCount(s.forwardAssociations, v, 64);
         }},
        {"request_time_limit", [](NodeSettings& s, const std::string& v) { return setSeconds(s.limits.request, v); }},
        {"silence_limit", [](NodeSettings& s, const std::string& v) { return setSeconds(s.limits.silence, v); }},
        {"slowest_rate", [](NodeSettings& s, const std::string& v) {
             return setCount(s.limits.slowestRate, v, 1ul << 30);
         }},
        {"worker_memory", [](NodeSettings& s, const std::string& v) {
             unsigned long mebibytes = 0;
             if (!setCount(mebibytes, v, 1ul << 30)) return false;
             // Mebibytes to bytes: 512 becomes 536870912. The limit of 1 << 30 keeps the result at
             // 1 << 50 at most, well within 64 bits. The shift is done on the 64-bit type for that
             // reason.
             s.workerMemory = std::uint64_t{mebibytes} << 20;
             return true;
         }},
        {"tls", [](NodeSettings& s, const std::string& v) { return setSwitch(s.tls.receive, v); }},
        {"forward_tls", [](NodeSettings& s, const std::string& v) { return setSwitch(s.tls.forward, v); }},
        {"tls_certificate", [](NodeSettings& s, const std::string& v) { return setPath(s.tls.certificate, v); }},
        {"tls_private_key", [](NodeSettings& s, const std::string& v) { return setPath(s.tls.privateKey, v); }},
        {"tls_trusted", [](NodeSettings& s, const std::string& v) {
             return !v.empty() && (s.tls.trusted.push_back(v), true);
         }},
        {"tls_sender_certificate", [](NodeSettings& s, const std::string& v) {
             if (v != "required" && v != "optional") return false;
             s.tls.senderCertificateRequired = v == "required";
             return true;
         }},
    };
    return table;
}

}  // namespace

bool isSetting(const std::string& key) { return setters().count(key) != 0; }

bool applySetting(NodeSettings& settings, const std::string& key, const std::string& value, std::string& why) {
    const auto setter = setters().find(key);
    if (setter == setters().end()) {
        why = texts::unknownSetting(key);
        return false;
    }
    // A key that is known but whose value is refused gets a message of its own; why is left
    // untouched on success.
    if (!setter->second(settings, value)) {
        why = texts::notAValueFor(value, key);
        return false;
    }
    return true;
}

bool readSettingsFile(NodeSettings& settings, const std::string& path, std::string& why) {
    std::ifstream file(path);
    if (!file) {
        why = texts::cantBeRead(path);
        return false;
    }
    std::string line;
    // The number goes up on continue too, so blank and comment lines count and the message names
    // the line an editor shows.
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        // Split at the first '=', so a value may contain more of them: "state = /data/a=b" gives
        // the key "state" and the value "/data/a=b". A '#' after the start of the line is part of
        // the value.
        const auto equals = text.find('=');
        // Stands if there is no '='; otherwise applySetting replaces it with its own reason when
        // it fails.
        std::string problem = texts::kNotAKeyValueLine;
        if (equals != std::string::npos &&
            applySetting(settings, trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1)), problem))
            continue;
        why = texts::settingsFileLine(path, number, problem);
        // Lines before this one have already been applied, so after a failure settings are partly
        // filled.
        return false;
    }
    return true;
}

std::string settingsProblem(const NodeSettings& settings) {
    if (settings.outputFolder.empty() && !settings.forward) return texts::kNoOutput;
    // Port 0 is the default and setPort refuses it for this target, so here it can only mean that
    // none was accepted.
    if (settings.forward && (settings.forward->host.empty() || settings.forward->port == 0 ||
                             settings.forward->calledAeTitle.empty()))
        return texts::kForwardingNeeds;
    if (settings.tls.forward && !settings.forward) return texts::kForwardTlsNeeds;
    // Both sides use the same certificate, key and trusted list, so TLS on either one needs all
    // three. The files themselves aren't opened here.
    if (settings.tls.used() &&
        (settings.tls.certificate.empty() || settings.tls.privateKey.empty() || settings.tls.trusted.empty()))
        return texts::kTlsNeeds;
    return {};
}

}  // namespace lorvane::node
