// From a received instance in the spool to cleaned copies in the outboxes, or to quarantine;
// on disk, flushed, before the sender is answered.
#pragma once

#include "event_log.h"
#include "state_folders.h"

#include "clean/file_cleaner.h"

#include <cstdint>
#include <functional>
#include <string>

namespace node {

// The answer to the sender: a C-STORE status and, on failure, why.
struct Admission {
    std::uint16_t status = 0;
    std::string reason;
    bool accepted() const { return status == 0; }
};

inline constexpr std::uint16_t kStatusSuccess = 0x0000;
inline constexpr std::uint16_t kStatusOutOfResources = 0xA700;
inline constexpr std::uint16_t kStatusCannotUnderstand = 0xC000;

class Intake {
public:
    // Outboxes: those of folders that outputs are configured for.
    Intake(StateFolders& folders, bool toFolder, bool toForward, EventLog& log, lorvane::WorkerSettings worker);

    // Cleans spool/name, a whole received instance, through a worker into the queue and
    // hands the copy to each outbox, or moves the original to quarantine with its reason.
    Admission admit(const std::string& name);

    // What a kill left: partial receives dropped, the cleaner's staging folders in the queue
    // removed, queued copies handed on, whole receives cleaned.
    void recover();

    // Called once a copy is in the outboxes.
    std::function<void()> onHandedOn;

private:
    // The queued copy name into every outbox under the name its UIDs make, then out of the
    // queue; false (the copy left in the queue) when its UIDs can't name it or a link fails.
    bool handOn(const std::string& name, std::string& why);

    StateFolders& folders_;
    bool toFolder_;
    bool toForward_;
    EventLog& log_;
    lorvane::FileCleaner cleaner_;
};

}  // namespace node
