// An association to another node that sends DICOM files' data sets as their bytes are on
// disk, a PDV at a time: what was cleaned arrives unchanged, and memory does not grow with the
// size of an instance.
#pragma once

#include "node_settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct T_ASC_Network;
struct T_ASC_Association;
class DcmTransportLayer;

namespace lorvane::node {

// What an instance is, for the presentation context it travels on.
struct InstanceKind {
    std::string sopClass;
    std::string transferSyntax;
    bool operator<(const InstanceKind& other) const {
        return sopClass != other.sopClass ? sopClass < other.sopClass : transferSyntax < other.transferSyntax;
    }
};

// A C-STORE response: its status and Error Comment, if any.
struct StoreAnswer {
    std::uint16_t status = 0;
    std::string errorComment;
};

// Where the data set of the DICOM file open at file starts: after the preamble, "DICM" and
// the meta information, whose group length comes first. Nothing when it doesn't.
std::optional<long long> dataSetOffset(int file);

class StoreAssociation {
public:
    // An association from aeTitle to target proposing one context for each of kinds (at most
    // 128), over tls unless it is null; nothing, with why, when it can't be made.
    static std::unique_ptr<StoreAssociation> open(const ForwardTarget& target, const std::string& aeTitle,
                                                  DcmTransportLayer* tls, const std::vector<InstanceKind>& kinds,
                                                  std::string& why);
    ~StoreAssociation();  // released
    StoreAssociation(const StoreAssociation&) = delete;
    StoreAssociation& operator=(const StoreAssociation&) = delete;

    bool accepts(const InstanceKind& kind) const;

    // Sends the data set of the DICOM file open at file, of kind, as instance, and waits for
    // the answer to this message about this instance: nothing (with why) when the
    // association failed, or the answer was about another (the association is then aborted).
    // A deflated data set of an odd length goes padded to an even one, as the standard has it.
    std::optional<StoreAnswer> store(int file, const InstanceKind& kind, const std::string& instance,
                                     std::string& why);

private:
    StoreAssociation() = default;
    bool sendCommand(unsigned char context, const InstanceKind& kind, const std::string& instance,
                     std::uint16_t messageId);
    bool sendDataSet(unsigned char context, int file, const InstanceKind& kind, std::string& why);
    std::optional<StoreAnswer> receiveAnswer(std::uint16_t messageId, const std::string& instance, std::string& why);

    T_ASC_Network* network_ = nullptr;
    T_ASC_Association* association_ = nullptr;
    bool usable_ = false;
    std::uint16_t nextMessageId_ = 1;
};

}  // namespace lorvane::node
