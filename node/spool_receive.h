// A C-STORE's data set received into a spool file of the node's own, a PDV at a time (memory
// does not grow with the size of an instance), behind the file meta information its command
// and presentation context give. A write that fails leaves the rest of the data set read and
// dropped: the sender is answered and the association goes on.
#pragma once

#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstdint>
#include <string>

namespace lorvane::node {

struct SpoolReceipt {
    OFCondition received;     // bad: the association failed meanwhile, nothing to answer
    int writeError = 0;       // the errno of the write that failed; 0: the file is whole
    std::uint64_t dataSetBytes = 0;
};

// Receives the data set of request (on context) into a new file name in the open folder spool.
SpoolReceipt receiveIntoSpool(T_ASC_Association* association, const T_DIMSE_C_StoreRQ& request,
                              T_ASC_PresentationContextID context, int spool, const std::string& name);

}  // namespace lorvane::node
