/*
 * Takes a received instance from the spool to the outboxes. admit cleans it into the queue, checks
 * the identity found against the one its command named, and lets handOn place the copy in each
 * outbox in use; a failure at any step goes through refused, which clears the queue and moves the
 * spool file to the quarantine. The spool file is removed only after the hand-on, so a kill in
 * between loses nothing: recover, run at the start, admits what is still in the spool.
 */
#include "intake.h"

#include "uid_text.h"

#include "clean/folder_entries.h"
#include "texts/node_messages.h"

#include <cerrno>
#include <unistd.h>

namespace lorvane::node {
namespace {

bool namesInstance(const lorvane::InstanceIdentity& instance) {
    return isUid(instance.sopClassUid) && isUid(instance.sopInstanceUid) && isUid(instance.studyInstanceUid) &&
           isUid(instance.seriesInstanceUid);
}

// The queued copy name under outboxName in the open outbox; there already (handed on before a
// kill) is as good.
bool placed(int queue, const std::string& name, int outbox, const std::string& outboxName) {
    // The outbox name carries the stem of this receive, so a file already under it comes from an
    // earlier hand-on of the same one.
    return lorvane::placeNew(queue, name, outbox, outboxName, true) || errno == EEXIST;
}

}  // namespace

Intake::Intake(const IntakeShared& shared) : shared_(shared), cleaner_(shared.worker) {
    cleaner_.writeInto(shared.folders.queue.get());
}

// The checks go from the cleaning itself to the UIDs' form, then to the instance and class of the
// command. The answer is given only after the copy is in the outboxes or the instance has been
// refused.
Admission Intake::admit(const SpoolEntry& entry) {
    const std::string name = nameOf(entry);
    lorvane::CleanOptions options;
    options.durable = true;
    const lorvane::FileResult cleaned = cleaner_.clean(shared_.folders.spool.get(), name, name, options);
    const lorvane::InstanceIdentity& instance = cleaned.instance;
    // The quarantine files by this UID: the file's own if it is well formed, else the one from the
    // command.
    const std::string uid = isUid(instance.sopInstanceUid) ? instance.sopInstanceUid : entry.instance;
    if (!cleaned.saved()) return {refused(name, uid, answerFor(cleaned)), instance};
    if (!namesInstance(instance)) return {refuse(name, uid, Refusal::Unnamed), instance};
    if (instance.sopInstanceUid != entry.instance) return {refuse(name, uid, Refusal::OtherInstance), instance};
    if (instance.sopClassUid != entry.sopClass) return {refuse(name, uid, Refusal::OtherClass), instance};
    if (!handOn(name, entry, cleaned)) return {refuse(name, uid, Refusal::NotHandedOn), instance};
    ::unlinkat(shared_.folders.spool.get(), name.c_str(), 0);
    // Tells the quarantine that this instance has now been accepted, so its earlier refused
    // receives needn't be kept.
    shared_.quarantine.taken(uid);
    return {{}, instance};
}

Answer Intake::refuse(const std::string& name, const std::string& instance, Refusal refusal) {
    return refused(name, instance, answerFor(refusal));
}

// Serves refusals from before and after the cleaned copy was saved, so there may be no file in the
// queue to remove.
Answer Intake::refused(const std::string& name, const std::string& instance, const Answer& answer) {
    ::unlinkat(shared_.folders.queue.get(), name.c_str(), 0);
    // The sender was refused and keeps the instance: what can't be kept for a look is dropped.
    if (!shared_.quarantine.put(shared_.folders.spool.get(), name, instance, kRefusedKind, answer.reason))
        ::unlinkat(shared_.folders.spool.get(), name.c_str(), 0);
    return answer;
}

bool Intake::handOn(const std::string& name, const SpoolEntry& entry, const lorvane::FileResult& cleaned) {
    const StateFolders& folders = shared_.folders;
    const int queue = folders.queue.get();
    const lorvane::InstanceIdentity& instance = cleaned.instance;
    const FolderEntry toFolder{entry.stem, instance.studyInstanceUid, instance.seriesInstanceUid,
                               instance.sopInstanceUid};
    const ForwardEntry toForward{entry.stem, instance.sopClassUid, cleaned.transferSyntaxUid, instance.sopInstanceUid};
    // Both names are placed before either folder is synced, and the first failure skips the rest.
    // The queue's name has to last until here, as both outboxes are filled from it.
    const bool handed = (!shared_.toFolder || placed(queue, name, folders.toFolder.get(), nameOf(toFolder))) &&
                        (!shared_.toForward || placed(queue, name, folders.toForward.get(), nameOf(toForward))) &&
                        (!shared_.toFolder || syncFolder(folders.toFolder.get())) &&
                        (!shared_.toForward || syncFolder(folders.toForward.get()));
    ::unlinkat(queue, name.c_str(), 0);
    // With one outbox filled and the other failed, both names are taken back, since the sender is
    // told of a refusal and may send the instance again.
    if (!handed) {  // refused: in no outbox
        if (shared_.toFolder) ::unlinkat(folders.toFolder.get(), nameOf(toFolder).c_str(), 0);
        if (shared_.toForward) ::unlinkat(folders.toForward.get(), nameOf(toForward).c_str(), 0);
    }
    // Called once the entries are synced in their outboxes, and not after a failure.
    if (handed && shared_.handedOn) shared_.handedOn();
    return handed;
}

// Must run before any receive begins, because it deletes the partial files in the spool and the
// copies in the queue without asking whether they are in use. The queue can be emptied because
// each copy there still has its source in the spool.
void Intake::recover(const IntakeShared& shared) {
    const StateFolders& folders = shared.folders;
    for (const std::string& part : entriesEndingIn(folders.spool.get(), kPartSuffix))
        ::unlinkat(folders.spool.get(), part.c_str(), 0);
    lorvane::removeStagingFolders(folders.queue.get());
    for (const std::string& copy : entriesEndingIn(folders.queue.get(), ".dcm"))
        ::unlinkat(folders.queue.get(), copy.c_str(), 0);
    Intake intake(shared);
    for (const std::string& received : entriesEndingIn(folders.spool.get(), ".dcm")) {
        const auto entry = spoolEntryNamed(received);
        // A spool name that can't be read is refused without cleaning, and its record then has no
        // instance UID.
        const Admission admitted = entry ? intake.admit(*entry) : Admission{intake.refuse(received, {}, Refusal::Unnamed), {}};
        // No peer is given, as the association that brought the file ended with the earlier run.
        Record record(Event::Received);
        record.instance = admitted.instance.sopInstanceUid;
        record.outcome = admitted.answer.accepted() ? texts::kAcceptedAfterRestart : texts::kRefusedAfterRestart;
        record.reason = admitted.answer.reason;
        shared.log.record(record);
    }
}

}  // namespace lorvane::node
