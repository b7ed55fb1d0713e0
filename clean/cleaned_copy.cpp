#include "cleaned_copy.h"

#include "removed_attributes.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>

namespace lorvane {
namespace {

constexpr Uint32 kMaxReadLength = 4096;  // longer values stay in the source until the save

void removeAttributes(DcmDataset& dataset) {
    for (const TagNumber& tag : kRemovedAttributes)
        dataset.findAndDeleteElement(DcmTagKey(tag.group, tag.element), OFFalse, OFFalse);
}

}  // namespace

bool writeCleanedCopy(const std::string& sourcePath, const std::string& outputPath) {
    DcmFileFormat file;
    // A load that stopped early leaves a partial data set, and values it deferred may lie
    // beyond the end of the file: such a file is never written.
    if (file.loadFile(sourcePath.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, ERM_autoDetect)
            .bad())
        return false;

    DcmDataset& dataset = *file.getDataset();
    removeAttributes(dataset);
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    // EWM_fileformat keeps the meta information read from the source, bringing it up to date.
    return file.saveFile(outputPath.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange,
                         0, 0, EWM_fileformat)
        .good();
}

}  // namespace lorvane
