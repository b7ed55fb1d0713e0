/*
 * Gives each failure its C-STORE status and text through two overloads: refusals by a fixed table,
 * cleaning results by sorting their reason into faults of the instance and the rest. Success is
 * not produced here; it is what a default Answer holds.
 */
#include "answers.h"

#include "texts/messages.h"
#include "texts/node_messages.h"

namespace lorvane::node {
namespace {

using lorvane::NotSavedReason;

// Failures of the instance itself: sent again, it fails again.
bool isFaultOfInstance(NotSavedReason reason) {
    // A reason not listed gets 0xA700, so one added to the enum invites the sender to try again
    // until it is listed here.
    switch (reason) {
        case NotSavedReason::NotDicom:
        case NotSavedReason::EndsEarly:
        case NotSavedReason::LengthMismatch:
        case NotSavedReason::Damaged:
        case NotSavedReason::UnwritableTransferSyntax:
        case NotSavedReason::ToolkitCrashed:
        case NotSavedReason::ToolkitCantWrite:
        case NotSavedReason::CopyUnreadable:
        case NotSavedReason::VerificationFailed:
            return true;
        default:
            return false;
    }
}

}  // namespace

Answer answerFor(Refusal refusal) {
    switch (refusal) {
        case Refusal::CommandNotUid:
            return {kStatusCannotUnderstand, texts::kCommandUidNotUid};
        case Refusal::Unnamed:
            return {kStatusCannotUnderstand, texts::kLacksUids};
        case Refusal::OtherInstance:
            return {kStatusCannotUnderstand, texts::kOtherInstanceUid};
        case Refusal::OtherClass:
            return {kStatusCannotUnderstand, texts::kOtherClassUid};
        case Refusal::SpoolFull: return {kStatusOutOfResources, texts::kNoSpaceToReceive};
        case Refusal::SpoolNotWritten: return {kStatusOutOfResources, texts::kSpoolNotWritten};
        case Refusal::NotHandedOn: return {kStatusOutOfResources, texts::kNotHandedOn};
    }
    // Reached only by a value outside the enum; with no default label, compilers can warn of an
    // unhandled refusal.
    return {kStatusOutOfResources, "?"};
}

Answer answerFor(const lorvane::FileResult& notCleaned) {
    return {isFaultOfInstance(notCleaned.reason) ? kStatusCannotUnderstand : kStatusOutOfResources,
            texts::notSavedReason(notCleaned)};
}

}  // namespace lorvane::node
