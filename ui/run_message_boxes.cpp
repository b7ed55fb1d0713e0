#include "run_message_boxes.h"

#include "platform/afx_message_box.h"
#include "texts/messages.h"

void RunMessageBoxes::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    if (result.failed()) AfxMessageBox(lorvane::texts::errorSavingFile(entry.destPath).c_str(), MB_OK, 0);
}

// A folder that can't be read is a failure, not a run that found nothing.
void RunMessageBoxes::runFinished(const lorvane::RunSummary& summary) {
    if (!summary.sourceReadable)
        AfxMessageBox(lorvane::texts::cannotReadFolder(sourceFolder_).c_str(), MB_ICONEXCLAMATION, 0);
    else
        AfxMessageBox(lorvane::texts::doneFilesModified(summary.saved).c_str(), MB_ICONINFORMATION, 0);
}
