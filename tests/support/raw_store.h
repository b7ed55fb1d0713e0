// C-STOREs whose data sets are sent as the bytes given, not as the toolkit would encode them,
// and whose commands may name what they like: for data sets and commands malformed on
// purpose. The association and the messages are the toolkit's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct RawStore {
    std::string callingAeTitle = "STORESCU";
    std::string calledAeTitle = "LORVANE";
    std::string sopClass;     // proposed, and named by the command
    std::string sopInstance;  // named by the command, as these bytes (a NUL included)
    std::string transferSyntax;
    std::string dataSet;  // the data set's bytes, in transferSyntax
    bool unfinished = false;  // the data set sent as a first fragment, never followed by its last
};

struct StoreAnswer {
    bool answered = false;      // an association was made and a C-STORE response came
    std::uint16_t status = 0;
    std::string errorComment;   // (0000,0902) of the response, if any
};

// Sends store to 127.0.0.1:port in an association of its own and waits (a minute at most) for
// the answer, or for the association to end (unanswered) when the store is unfinished.
StoreAnswer sendRawStore(std::uint16_t port, const RawStore& store);

// Sends stores one after the other in one association (proposing the first one's SOP class
// and transfer syntax), each once the one before was answered; an answer for each, the
// unanswered ones not answered.
std::vector<StoreAnswer> sendRawStores(std::uint16_t port, const std::vector<RawStore>& stores);

}  // namespace fixtures
