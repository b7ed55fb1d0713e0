/*
 * Sends the outbox's copies to the other node in batches, one association for each batch.
 * deliverDue asks peer_ whether that node may be tried, nextBatch picks and opens the copies due
 * in this lane, and send passes them to sendCopy one by one. Two kinds of failure are kept apart:
 * an association that can't be opened counts against peer_ alone, while a copy's own failure goes
 * through failed into copies_ and, if permanent, into refusals_. These are in memory and belong to
 * one lane; delivered_ is shared by the lanes.
 */
#include "forward_delivery.h"

#include "node_status.h"
#include "state_folders.h"

#include "texts/node_messages.h"

#include <set>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

namespace lorvane::node {
namespace {

// Copies sent in one association; their kinds take at most as many presentation contexts
// (odd numbers up to 255).
constexpr std::size_t kBatch = 100;
// The one key used in peer_, a schedule that keeps its waits by name.
constexpr char kPeer[] = "peer";

enum class Outcome { Delivered, Transient, Permanent };

// What a status means for the copy it answers.
Outcome outcomeOf(std::uint16_t status) {
    // The mask keeps the first hexadecimal digit, so 0xB007 is a warning and counts as delivered.
    // Below, 0xA700 is transient, while 0xA900 and 0xC001 fall through to permanent.
    if (status == 0x0000 || (status & 0xF000) == 0xB000) return Outcome::Delivered;    // success, warnings
    if ((status & 0xFF00) == 0xA700 || status == 0x0213) return Outcome::Transient;   // out of resources
    return Outcome::Permanent;
}

std::string answerText(const StoreAnswer& answer) {
    return texts::peerRefusedIt(statusText(answer.status), answer.errorComment);
}

}  // namespace

// settings.forward must be set, as it is dereferenced here, and forwardAssociations must not be
// zero, as nextBatch divides by it. The quarantine, log, tls and delivered count are borrowed and
// must outlive this object.
ForwardDelivery::ForwardDelivery(int outbox, int state, Quarantine& quarantine, const NodeSettings& settings,
                                 DcmTransportLayer* tls, EventLog& log, Lane lane)
    : outbox_(outbox), state_(state), quarantine_(quarantine), target_(*settings.forward), aeTitle_(settings.aeTitle),
      tls_(tls), log_(log), lane_(lane.number), lanes_(settings.forwardAssociations), delivered_(lane.delivered),
      peer_(settings.longestRetryWait), copies_(settings.longestRetryWait) {}

std::string ForwardDelivery::targetName() const {
    return texts::forwardTarget(target_.calledAeTitle, target_.host, target_.port);
}

std::optional<SteadyTime> ForwardDelivery::deliverDue() {
    const SteadyTime now = std::chrono::steady_clock::now();
    if (!peer_.due(kPeer, now)) return peer_.next();
    std::vector<OutgoingCopy> batch = nextBatch(now);
    if (batch.empty()) return copies_.next();
    if (!send(batch)) return peer_.next();
    return now;  // more may be due: at once
}

std::vector<OutgoingCopy> ForwardDelivery::nextBatch(SteadyTime now) {
    const std::vector<std::string> names = entriesEndingIn(outbox_, ".dcm");
    copies_.keepOnly(names);
    // Forgets the refusals of copies that have left the outbox. The binary search relies on
    // entriesEndingIn giving the names sorted.
    for (auto it = refusals_.begin(); it != refusals_.end();)
        it = std::binary_search(names.begin(), names.end(), it->first) ? std::next(it) : refusals_.erase(it);
    std::vector<OutgoingCopy> batch;
    for (const std::string& name : names) {
        if (!copies_.due(name, now)) continue;
        const auto refused = refusals_.find(name);
        const bool alone = refused != refusals_.end() && refused->second.sentAlone;
        // A copy to be sent alone is passed over once the batch has begun, and ends the batch if
        // it comes first. With A, B and C due and B to go alone, A and C go now and B in a later
        // batch.
        if (alone && !batch.empty()) continue;
        std::optional<ForwardEntry> entry = forwardEntryNamed(name);
        // The hash of the instance UID gives the same lane for each copy of an instance, so two
        // lanes never send the same one.
        if (entry && std::hash<std::string>{}(entry->instance) % lanes_ != lane_) continue;
        // A name that can't be read has no UID to hash; lane 0 alone takes it, so it is
        // quarantined once.
        if (!entry && lane_ != 0) continue;
        lorvane::UniqueFd file(::openat(outbox_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!entry || !file) {
            if (file) quarantine_.put(outbox_, name, {}, kUndeliveredKind, texts::kNotANameOfTheNode);
            continue;
        }
        batch.push_back({name, std::move(*entry), std::move(file)});
        if (alone || batch.size() == kBatch) break;
    }
    return batch;
}

bool ForwardDelivery::send(std::vector<OutgoingCopy>& batch) {
    // The kinds are gathered first because the presentation contexts are agreed when the
    // association is opened.
    std::set<InstanceKind> kinds;  // in order, each once
    for (const OutgoingCopy& copy : batch) kinds.insert(copy.kind());
    std::string why;
    const auto association =
        StoreAssociation::open(target_, aeTitle_, tls_, std::vector<InstanceKind>(kinds.begin(), kinds.end()), why);
    if (!association) {
        // Only the node's own wait grows; the copies are logged as retried but keep their counts
        // and stay due.
        peer_.failed(kPeer, std::chrono::steady_clock::now());
        for (const OutgoingCopy& copy : batch)
            log_.record(copyRecord(Event::Retried, copy.entry.instance, targetName(), why));
        noteLastError(state_, kToForward, targetName() + ": " + why);
        return false;
    }
    peer_.succeeded(kPeer);
    // After a break the rest of the batch stays in the outbox, still due and with nothing counted
    // against it.
    for (const OutgoingCopy& copy : batch)
        if (!sendCopy(*association, copy)) break;
    syncFolder(outbox_);
    return true;
}

bool ForwardDelivery::sendCopy(StoreAssociation& association, const OutgoingCopy& copy) {
    // The association is still good, so the next copy can go on.
    if (!association.accepts(copy.kind())) {
        failed(copy, texts::acceptsNeither(targetName()), false);
        return true;
    }
    std::string why;
    const std::optional<StoreAnswer> answer =
        association.store(copy.file.get(), copy.kind(), copy.entry.instance, why);
    if (!answer) {
        // A broken association is this copy's doing only once the other node takes others.
        Refusals& refusals = refusals_[copy.name];
        // Worked out before sentAlone is set, so a first break counts. If delivered_ was 40 then,
        // a later break counts only once it is above 40; until then the copy just waits.
        const bool counts = !refusals.sentAlone || delivered_ > refusals.deliveredAtFirstBreak;
        if (!refusals.sentAlone) refusals.deliveredAtFirstBreak = delivered_;
        refusals.sentAlone = true;
        // failed may erase the entry that refusals refers to, so the reference must not be used
        // after this call.
        failed(copy, texts::brokeOffWhileSent(why), counts);
        return false;
    }
    const Outcome outcome = outcomeOf(answer->status);
    if (outcome != Outcome::Delivered) {
        failed(copy, targetName() + " " + answerText(*answer), outcome == Outcome::Permanent);
        return true;
    }
    ::unlinkat(outbox_, copy.name.c_str(), 0);
    ++delivered_;
    copies_.succeeded(copy.name);
    refusals_.erase(copy.name);
    log_.record(copyRecord(Event::Delivered, copy.entry.instance, targetName()));
    return true;
}

void ForwardDelivery::failed(const OutgoingCopy& copy, const std::string& why, bool permanent) {
    noteLastError(state_, kToForward, why);
    copies_.failed(copy.name, std::chrono::steady_clock::now());
    // The count is kept across transient failures, which don't add to it. The third permanent one
    // tries the quarantine; if that fails, the copy stays in the outbox, put off, and the next
    // permanent failure tries again.
    if (permanent && ++refusals_[copy.name].count >= kTries &&
        quarantine_.put(outbox_, copy.name, copy.entry.instance, kUndeliveredKind, why)) {
        copies_.succeeded(copy.name);
        refusals_.erase(copy.name);
        return;
    }
    log_.record(copyRecord(Event::Retried, copy.entry.instance, targetName(), why));
}

}  // namespace lorvane::node
