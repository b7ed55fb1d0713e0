// From a received instance in the spool to cleaned copies in the outboxes, or to quarantine;
// on disk, flushed, before the sender is answered. Each association has an Intake of its own,
// and with it a worker of its own.
#pragma once

#include "answers.h"
#include "entry_names.h"
#include "event_log.h"
#include "quarantine.h"
#include "state_folders.h"

#include "clean/file_cleaner.h"

#include <functional>
#include <string>

namespace lorvane::node {

// What the intakes of all associations share.
struct IntakeShared {
    StateFolders& folders;
    bool toFolder;   // outboxes: those of the outputs configured
    bool toForward;
    Quarantine& quarantine;
    EventLog& log;
    lorvane::WorkerSettings worker;
    std::function<void()> handedOn;  // called once a copy is in the outboxes
};

struct Admission {
    Answer answer;
    lorvane::InstanceIdentity instance;  // as the data set names it, where it was read
};

class Intake {
public:
    explicit Intake(const IntakeShared& shared);

    // Cleans the whole received instance of entry through this intake's worker into the queue
    // and hands the copy to each outbox; or, when its data set is not the instance its command
    // named or it can't be cleaned or handed on, quarantines the original.
    Admission admit(const SpoolEntry& entry);

    // Quarantines the spool's file name under instance, refused as refusal says.
    Answer refuse(const std::string& name, const std::string& instance, Refusal refusal);

    // What a kill left: partial receives dropped, the cleaners' staging folders and copies in
    // the queue removed, whole receives admitted.
    static void recover(const IntakeShared& shared);

private:
    Answer refused(const std::string& name, const std::string& instance, const Answer& answer);
    bool handOn(const std::string& name, const SpoolEntry& entry, const lorvane::FileResult& cleaned);

    const IntakeShared& shared_;
    lorvane::FileCleaner cleaner_;
};

}  // namespace lorvane::node
