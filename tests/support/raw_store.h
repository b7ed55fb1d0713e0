// A C-STORE whose data set is sent as the bytes given, not as the toolkit would encode it:
// for data sets malformed on purpose. The association and the messages are the toolkit's own.
#pragma once

#include <cstdint>
#include <string>

namespace fixtures {

struct RawStore {
    std::string callingAeTitle = "STORESCU";
    std::string calledAeTitle = "LORVANE";
    std::string sopClass;
    std::string sopInstance;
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

}  // namespace fixtures
