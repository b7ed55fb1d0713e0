#include "forward_delivery.h"

#include "instance_uids.h"
#include "quarantine.h"
#include "state_folders.h"
#include "store_association.h"

#include "clean/unique_fd.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace node {
namespace {

// Copies sent in one association; their kinds take at most as many presentation contexts
// (odd numbers up to 255).
constexpr std::size_t kBatch = 100;

// The copy's SOP class and transfer syntax, from its file meta information, whose group
// length tells where its data set starts.
bool readKind(OutgoingCopy& copy) {
    DcmMetaInfo meta;
    if (!dataSetOffset(copy.file.get()) || meta.loadFile(descriptorPath(copy.file.get()).c_str()).bad()) return false;
    OFString sopClass, syntax;
    if (meta.findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).bad() ||
        meta.findAndGetOFString(DCM_TransferSyntaxUID, syntax).bad())
        return false;
    copy.kind = {sopClass.c_str(), syntax.c_str()};
    return true;
}

bool isSuccess(Uint16 status) { return status == 0x0000 || (status & 0xF000) == 0xB000; }

std::string statusText(Uint16 status) {
    char text[64];
    std::snprintf(text, sizeof text, "refused with status 0x%04X", status);
    return text;
}

std::string instanceOf(const std::string& outboxName) {
    const auto uids = uidsOfOutboxName(outboxName);
    return uids ? uids->instance : outboxName;
}

}  // namespace

std::string ForwardDelivery::targetName() const {
    return target_.calledAeTitle + " at " + target_.host + ":" + std::to_string(target_.port);
}

bool ForwardDelivery::deliverAll() {
    for (;;) {
        std::vector<OutgoingCopy> batch = nextBatch();
        if (batch.empty()) return true;
        const bool full = batch.size() == kBatch;
        if (!send(batch)) return false;
        if (!full) return true;
    }
}

std::vector<OutgoingCopy> ForwardDelivery::nextBatch() {
    std::vector<OutgoingCopy> batch;
    for (const std::string& name : filesEndingIn(outbox_, ".dcm")) {
        if (batch.size() == kBatch) break;
        OutgoingCopy copy{name, lorvane::UniqueFd(::openat(outbox_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)),
                          {}};
        if (copy.file && readKind(copy)) batch.push_back(std::move(copy));
        else if (copy.file) quarantineFile(quarantine_, outbox_, name, "its file meta information can't be read", log_);
    }
    return batch;
}

bool ForwardDelivery::send(const std::vector<OutgoingCopy>& batch) {
    std::set<InstanceKind> kinds;
    for (const OutgoingCopy& copy : batch) kinds.insert(copy.kind);
    std::string why;
    const auto association =
        StoreAssociation::open(target_, aeTitle_, tls_, std::vector<InstanceKind>(kinds.begin(), kinds.end()), why);
    std::size_t sent = 0;
    for (; association && sent < batch.size(); ++sent) {
        const OutgoingCopy& copy = batch[sent];
        if (!association->accepts(copy.kind)) {
            quarantineFile(quarantine_, outbox_, copy.name,
                           targetName() + " accepts neither its SOP class nor its transfer syntax", log_);
            continue;
        }
        const auto status = association->store(copy.file.get(), copy.kind, instanceOf(copy.name), why);
        if (!status) break;
        if (isSuccess(*status)) {
            ::unlinkat(outbox_, copy.name.c_str(), 0);
            log_.record({Event::Delivered, instanceOf(copy.name), targetName(), {}});
        } else {
            quarantineFile(quarantine_, outbox_, copy.name, targetName() + " " + statusText(*status), log_);
        }
    }
    syncFolder(outbox_);
    if (association && sent == batch.size()) return true;
    for (std::size_t i = sent; i < batch.size(); ++i)
        log_.record({Event::Retried, instanceOf(batch[i].name), targetName(), why});
    return false;
}

}  // namespace node
