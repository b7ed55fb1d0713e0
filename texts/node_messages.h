// What lorvane-node tells of its command line, its settings and its start and stop.
#pragma once

#include <string>

namespace lorvane::texts {

// Its command line and settings, each after "lorvane-node: ".
std::string unknownSetting(const std::string& key);           // "unknown setting '<key>'"
std::string notAValueFor(const std::string& value, const std::string& key);  // "'<value>' is not a value for <key>"
std::string cantBeRead(const std::string& path);              // "<path>: can't be read"
// "<path>:<line>: <problem>"
std::string settingsFileLine(const std::string& path, int line, const std::string& problem);
inline constexpr char kNotAKeyValueLine[] = "not a 'key = value' line";
inline constexpr char kNoOutput[] = "no output: give output_folder or forward_host";
inline constexpr char kForwardingNeeds[] = "forwarding needs forward_host, forward_port and forward_ae";
inline constexpr char kForwardTlsNeeds[] = "forward_tls needs forwarding";
inline constexpr char kTlsNeeds[] = "TLS needs tls_certificate, tls_private_key and tls_trusted";

// Its log at start and stop.
std::string cantUse(const std::string& what, const std::string& why);  // "<what>: <why>"
std::string listening(const std::string& address, unsigned port, const std::string& aeTitle, bool tlsOnly);
inline constexpr char kNoAeTitleAllowed[] = "no calling AE title allowed: every association is refused";
inline constexpr char kStopping[] = "stopping";
inline constexpr char kTls[] = "TLS";
inline constexpr char kAuditFile[] = "audit file";
inline constexpr char kSignals[] = "signals";

}  // namespace lorvane::texts
