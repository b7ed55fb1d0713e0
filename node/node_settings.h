// What a node is told: from its configuration file, then from its command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::node {

// Another node that cleaned instances are sent on to.
struct ForwardTarget {
    std::string host;
    std::uint16_t port = 0;
    std::string calledAeTitle;
};

// TLS, each side on its own switch, with the node's one certificate. A peer's certificate is
// checked against the trusted ones; one that sends none is refused, unless a sender may.
struct TlsSettings {
    bool receive = false;                  // associations taken only over TLS
    bool forward = false;                  // and those opened to the forward target
    std::string certificate;               // PEM: this node's certificate
    std::string privateKey;                // PEM, unencrypted: its key
    std::vector<std::string> trusted;      // PEM files of the certificates trusted
    bool senderCertificateRequired = true; // false: a sender may come without one

    bool used() const { return receive || forward; }
};

// How long a peer may take, each a bound of its own association: the others go on meanwhile.
struct TimeLimits {
    std::chrono::seconds request{10};   // from its connection until its association request is read
    std::chrono::seconds silence{60};   // waited for the peer without a byte from it
    std::uint32_t slowestRate = 1024;   // bytes per second within a message, over each silence waited
};

struct NodeSettings {
    std::string address = "127.0.0.1";  // the IPv4 address listened on
    std::uint16_t port = 11112;          // 0: any free port (the log line tells which)
    std::string aeTitle = "LORVANE";
    std::vector<std::string> allowedAeTitles;  // calling AE titles accepted; none: nobody
    std::vector<std::string> allowedAddresses; // peers' IPv4 addresses; none: any
    std::string stateFolder = "/var/lib/lorvane";
    std::string outputFolder;                  // empty: no folder output
    std::optional<ForwardTarget> forward;
    std::string auditFile;                     // empty: audit.jsonl in the state folder
    std::chrono::seconds longestRetryWait{60};
    TlsSettings tls;
    unsigned maxAssociations = 10;             // served at once; beyond them, refused as for now
    unsigned forwardAssociations = 4;          // forwarding at once, each its share of the instances
    TimeLimits limits;
    std::uint64_t workerMemory = 0;            // bytes a worker may take; 0: the machine's share
};

// Whether text is an AE title: 1 to 16 characters of printable ASCII but the backslash, not
// all spaces.
bool isAeTitle(const std::string& text);
// An AE title without the spaces around it, its padding.
std::string withoutSpaces(const std::string& title);

// Whether key (as in the configuration file, "allow_ae") names a setting.
bool isSetting(const std::string& key);
// Sets key (as in the configuration file, "allow_ae") to value; false, with why, when the key
// is unknown or the value is not one it takes. Keys that may repeat add a value each time.
bool applySetting(NodeSettings& settings, const std::string& key, const std::string& value, std::string& why);

// Reads "key = value" lines ('#' starts a comment line, blank lines are skipped) from the
// file at path; false, with why ("FILE:LINE: ..."), at the first line that can't be used.
bool readSettingsFile(NodeSettings& settings, const std::string& path, std::string& why);

// Why settings can't run a node; empty when they can.
std::string settingsProblem(const NodeSettings& settings);

}  // namespace lorvane::node
