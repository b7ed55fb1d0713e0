// What a sender is told of its C-STORE: a status and, on failure, why; each failure said once,
// here, with its status (0xA700: this machine is at fault, try again later; 0xC000: the
// instance is, and will be each time) and its text.
#pragma once

#include "clean/file_result.h"

#include <cstdint>
#include <string>

namespace lorvane::node {

inline constexpr std::uint16_t kStatusSuccess = 0x0000;
inline constexpr std::uint16_t kStatusOutOfResources = 0xA700;
inline constexpr std::uint16_t kStatusCannotUnderstand = 0xC000;

enum class Refusal {
    CommandNotUid,     // the command's SOP Class or Instance UID is not a UID
    Unnamed,           // the data set lacks a SOP Class, Study, Series or SOP Instance UID
    OtherInstance,     // the data set names another SOP Instance UID than the command
    OtherClass,        // or another SOP Class UID
    SpoolFull,         // the spool's file system is full
    SpoolNotWritten,   // it could not be written to the spool otherwise
    NotHandedOn,       // the cleaned copy could not be put in an outbox
};

struct Answer {
    std::uint16_t status = kStatusSuccess;
    std::string reason;
    bool accepted() const { return status == kStatusSuccess; }
};

Answer answerFor(Refusal refusal);
// For an instance the worker did not clean: the core's reason, the status its kind calls for.
Answer answerFor(const lorvane::FileResult& notCleaned);

}  // namespace lorvane::node
