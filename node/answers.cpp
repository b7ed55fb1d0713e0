#include "answers.h"

#include "texts/messages.h"

namespace lorvane::node {
namespace {

using lorvane::NotSavedReason;

// Failures of the instance itself: sent again, it fails again.
bool isFaultOfInstance(NotSavedReason reason) {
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
            return {kStatusCannotUnderstand, "the command's SOP Class or Instance UID is not a UID"};
        case Refusal::Unnamed:
            return {kStatusCannotUnderstand, "it lacks a SOP Class, Study, Series or SOP Instance UID"};
        case Refusal::OtherInstance:
            return {kStatusCannotUnderstand, "its SOP Instance UID is not the command's"};
        case Refusal::OtherClass:
            return {kStatusCannotUnderstand, "its SOP Class UID is not the command's"};
        case Refusal::SpoolFull: return {kStatusOutOfResources, "no space left to receive it"};
        case Refusal::SpoolNotWritten: return {kStatusOutOfResources, "it could not be written to the spool"};
        case Refusal::NotHandedOn: return {kStatusOutOfResources, "the cleaned copy could not be put in an outbox"};
    }
    return {kStatusOutOfResources, "?"};
}

Answer answerFor(const lorvane::FileResult& notCleaned) {
    return {isFaultOfInstance(notCleaned.reason) ? kStatusCannotUnderstand : kStatusOutOfResources,
            texts::notSavedReason(notCleaned)};
}

}  // namespace lorvane::node
