#include "image_cleaner.h"

#include "removed_attributes.h"
#include "staged_file.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcdatset.h>

namespace lorvane {
namespace {

constexpr Uint32 kMaxReadLength = 4096;  // longer values stay in the source until the save

void removeAttributes(DcmDataset& dataset) {
    for (const TagNumber& tag : kRemovedAttributes)
        dataset.findAndDeleteElement(DcmTagKey(tag.group, tag.element), OFFalse, OFFalse);
}

bool save(DcmFileFormat& file, E_TransferSyntax xfer, const std::string& path) {
    return file.saveFile(path.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange, 0, 0,
                         EWM_fileformat)
        .good();
}

}  // namespace

CleanOutcome cleanImage(const std::string& sourcePath, const std::string& destPath) {
    DcmFileFormat file;
    const OFCondition loaded =
        file.loadFile(sourcePath.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, ERM_autoDetect);
    if (loaded.bad()) return CleanOutcome::NotSaved;

    DcmDataset& dataset = *file.getDataset();
    removeAttributes(dataset);
    const E_TransferSyntax xfer = dataset.getOriginalXfer();

    std::optional<StagedFile> staged = StagedFile::reserve(destPath);
    if (!staged || !save(file, xfer, staged->path())) return CleanOutcome::NotSaved;

    const auto durability = isSameFile(sourcePath, destPath) ? StagedFile::Durability::FlushFirst
                                                             : StagedFile::Durability::Default;
    return staged->commit(durability) ? CleanOutcome::Saved : CleanOutcome::NotSaved;
}

}  // namespace lorvane
