// Names of the node's files in its state folder: each received instance gets a stem of the
// node's own, unique and in the order received; its outbox entries add the UIDs that their
// delivery needs, checked UIDs only, so that no name comes from the network as it was sent.
#pragma once

#include <optional>
#include <string>

namespace lorvane::node {

// "0189F3A2B4C5D6E7-9F3A2B4C": the time in nanoseconds and 32 random bits, in hexadecimal.
std::string newStem();

// A received instance in the spool, and its cleaned copy in the queue:
// STEM_CLASS_INSTANCE.dcm, the SOP Class and Instance UIDs as its command named them (a
// receive whose command names no UIDs is STEM.part, and refused).
struct SpoolEntry {
    std::string stem;
    std::string sopClass;
    std::string instance;
};

// An entry of the folder output's outbox: STEM_STUDY_SERIES_INSTANCE.dcm.
struct FolderEntry {
    std::string stem;
    std::string study;
    std::string series;
    std::string instance;
};

// An entry of the forwarding outbox: STEM_SOPCLASS_TRANSFERSYNTAX_INSTANCE.dcm.
struct ForwardEntry {
    std::string stem;
    std::string sopClass;
    std::string transferSyntax;
    std::string instance;
};

inline constexpr char kPartSuffix[] = ".part";  // after the name while a file is written

std::string nameOf(const SpoolEntry& entry);
std::string nameOf(const FolderEntry& entry);
std::string nameOf(const ForwardEntry& entry);
// Nothing for a name not made so.
std::optional<SpoolEntry> spoolEntryNamed(const std::string& name);
std::optional<FolderEntry> folderEntryNamed(const std::string& name);
std::optional<ForwardEntry> forwardEntryNamed(const std::string& name);

// Where a file goes in the quarantine, and its reason beside it: INSTANCE_KIND_STEM.dcm and
// INSTANCE_KIND_STEM.reason ("unnamed" for an instance without a UID). kind tells who
// refused it: "refused" for an instance its sender was refused (removed once the sender's
// next try is taken), "undelivered" for a copy an output would not take.
struct QuarantineName {
    std::string instance;
    std::string kind;
    std::string stem;
    std::string file() const { return base() + ".dcm"; }
    std::string reason() const { return base() + ".reason"; }
    std::string base() const { return instance + "_" + kind + "_" + stem; }
};

inline constexpr char kRefusedKind[] = "refused";
inline constexpr char kUndeliveredKind[] = "undelivered";

// The prefix of the quarantine's names for instance's refused receives.
std::string refusedPrefix(const std::string& instance);

}  // namespace lorvane::node
