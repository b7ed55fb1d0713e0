#include "forward_delivery.h"

#include "instance_uids.h"
#include "quarantine.h"
#include "state_folders.h"

#include "clean/unique_fd.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmnet/scu.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <utility>
#include <vector>

namespace node {
namespace {

// Copies sent in one association; their kinds take at most as many presentation contexts.
constexpr std::size_t kBatch = 100;

// The copy's SOP class and transfer syntax, from its file meta information.
bool readKind(OutgoingCopy& copy) {
    DcmMetaInfo meta;
    if (meta.loadFile(descriptorPath(copy.file.get()).c_str()).bad()) return false;
    OFString sopClass, syntax;
    if (meta.findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).bad() ||
        meta.findAndGetOFString(DCM_TransferSyntaxUID, syntax).bad())
        return false;
    copy.sopClass = sopClass.c_str();
    copy.transferSyntax = syntax.c_str();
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
                          {}, {}};
        if (copy.file && readKind(copy)) batch.push_back(std::move(copy));
        else if (copy.file) quarantineFile(quarantine_, outbox_, name, "its file meta information can't be read", log_);
    }
    return batch;
}

bool ForwardDelivery::send(const std::vector<OutgoingCopy>& batch) {
    DcmSCU scu;
    scu.setAETitle(aeTitle_.c_str());
    scu.setPeerHostName(target_.host.c_str());
    scu.setPeerPort(target_.port);
    scu.setPeerAETitle(target_.calledAeTitle.c_str());
    scu.setACSETimeout(30);
    scu.setDIMSETimeout(60);
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setConnectionTimeout(30);
    std::map<std::pair<std::string, std::string>, bool> kinds;
    for (const OutgoingCopy& copy : batch) {
        if (!kinds.emplace(std::make_pair(copy.sopClass, copy.transferSyntax), true).second) continue;
        OFList<OFString> syntaxes;
        syntaxes.push_back(copy.transferSyntax.c_str());
        scu.addPresentationContext(copy.sopClass.c_str(), syntaxes);
    }
    OFCondition condition = scu.initNetwork();
    if (condition.good()) condition = scu.negotiateAssociation();
    std::size_t sent = 0;
    for (; condition.good() && sent < batch.size(); ++sent) {
        const OutgoingCopy& copy = batch[sent];
        const T_ASC_PresentationContextID context =
            scu.findPresentationContextID(copy.sopClass.c_str(), copy.transferSyntax.c_str());
        if (context == 0) {
            quarantineFile(quarantine_, outbox_, copy.name, targetName() + " accepts neither its SOP class nor its transfer syntax", log_);
            continue;
        }
        Uint16 status = 0;
        condition = scu.sendSTORERequest(context, descriptorPath(copy.file.get()).c_str(), nullptr, status);
        if (condition.bad()) break;
        if (isSuccess(status)) {
            ::unlinkat(outbox_, copy.name.c_str(), 0);
            log_.record({Event::Delivered, instanceOf(copy.name), targetName(), {}});
        } else {
            quarantineFile(quarantine_, outbox_, copy.name, targetName() + " " + statusText(status), log_);
        }
    }
    if (condition.good()) {
        scu.releaseAssociation();
        syncFolder(outbox_);
        return true;
    }
    const std::string why = condition.text();
    for (std::size_t i = sent; i < batch.size(); ++i) {
        log_.record({Event::Retried, instanceOf(batch[i].name), targetName(), why});
    }
    syncFolder(outbox_);
    return false;
}

}  // namespace node
