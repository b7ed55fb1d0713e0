/*
 * These helpers make DICOM files, send them with storescu and find them again in a node's folders.
 * The UIDs read by uidsOf() link the steps: placeOf() builds a path from them, and instancesIn()
 * indexes a folder by the instance UID. dataSetOf() gives the raw bytes behind the header, so that
 * stored files can be compared without their meta information.
 */
#include "node_instances.h"

#include "dicom_fixtures.h"
#include "node_under_test.h"
#include "run_outputs.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QDir>
#include <QDirIterator>
#include <QtTest>

#include <algorithm>

namespace fixtures {
namespace {

// The storescu option that proposes a file's own transfer syntax, or none for those it
// proposes anyway (the uncompressed ones).
QString proposalFor(const QString& path) {
    DcmFileFormat file;
    file.loadFile(path.toLocal8Bit().constData());
    switch (file.getDataset()->getOriginalXfer()) {
        case EXS_JPEG2000LosslessOnly: return "-xv";
        case EXS_RLELossless: return "-xr";
        case EXS_DeflatedLittleEndianExplicit: return "-xd";
        default: return {};
    }
}

}  // namespace

Uids uidsOf(const QString& path) {
    DcmFileFormat file;
    Uids uids;
    if (file.loadFile(path.toLocal8Bit().constData()).bad()) return uids;
    OFString value;
    DcmDataset& data = *file.getDataset();
    // Each UID is looked up by itself, so a missing one leaves just its own field empty.
    if (data.findAndGetOFString(DCM_StudyInstanceUID, value).good()) uids.study = value.c_str();
    if (data.findAndGetOFString(DCM_SeriesInstanceUID, value).good()) uids.series = value.c_str();
    if (data.findAndGetOFString(DCM_SOPInstanceUID, value).good()) uids.instance = value.c_str();
    return uids;
}

QString placeOf(const QString& output, const Uids& uids) {
    return output + "/" + QString::fromStdString(uids.study + "/" + uids.series + "/" + uids.instance + ".dcm");
}

std::string dataSetOf(const QString& path) {
    const std::string bytes = readBytes(path.toStdString());
    // The preamble takes 128 bytes, "DICM" 4 and the group length element 12, whose value is its
    // last 4 bytes: at 140, ending at 144.
    if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0) return {};
    const auto* length = reinterpret_cast<const unsigned char*>(bytes.data() + 140);
    // Little endian: C8 00 00 00 is 200, so the data set starts at 344. The top byte is widened
    // before its shift, which could overflow an int.
    const std::size_t metaLength = length[0] | length[1] << 8 | length[2] << 16 | std::size_t(length[3]) << 24;
    return bytes.size() < 144 + metaLength ? std::string() : bytes.substr(144 + metaLength);
}

std::map<std::string, QString> instancesIn(const QString& folder) {
    std::map<std::string, QString> instances;
    // Files without a readable instance UID share the empty key, and a later file with the same
    // UID replaces an earlier one.
    for (const QString& file : filesBelow(folder)) instances[uidsOf(folder + "/" + file).instance] = folder + "/" + file;
    return instances;
}

void storeAll(std::uint16_t port, const QStringList& files, const QString& callingAe, const QStringList& extra) {
    std::map<QString, QStringList> byProposal;
    // One storescu run per proposal: two uncompressed files and an RLE one make two runs, the
    // first without an option, the second with -xr.
    for (const QString& file : files) byProposal[proposalFor(file)] << file;
    for (const auto& [proposal, group] : byProposal) {
        QStringList arguments = QStringList{"-R", "-nh"} + callingNode(callingAe) + extra;
        if (!proposal.isEmpty()) arguments << proposal;
        const ToolRun run = runTool("storescu", arguments + QStringList{"127.0.0.1", QString::number(port)} + group);
        // On failure QVERIFY2 returns from this function, so the groups that remain are not sent.
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    }
}

QStringList filesEndingWith(const QString& folder, const QString& suffix) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.endsWith(suffix)) names << name;
    return names;
}

QStringList quarantinedAs(const QString& state, const std::string& instance) {
    const QString quarantine = state + "/quarantine";
    QStringList entries;
    // The underscore ends the UID: for instance 1.2, a name that starts with 1.2.3_ does not
    // match. chopped(4) takes off ".dcm".
    for (const QString& name : filesEndingWith(quarantine, ".dcm"))
        if (name.startsWith(QString::fromStdString(instance) + "_")) entries << quarantine + "/" + name.chopped(4);
    // Named INSTANCE_KIND_STEM: the stem tells the order.
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return a.section('_', -1) < b.section('_', -1); });
    return entries;
}

QStringList realFiles() {
    QStringList files;
    QDirIterator it(LORVANE_REAL_FILES, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

void writeInstance(const QString& path, const std::string& instance, const char* patientName,
                   unsigned short pixelStep, E_TransferSyntax xfer) {
    const auto file = makeImage(patientName, pixelStep);
    DcmDataset& data = *file->getDataset();
    // The UIDs are set over what makeImage() gave. Study and series are fixed, so two files with
    // the same instance UID are versions of one instance and share one placeOf() path.
    data.putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
    data.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.9.7777.2");
    data.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.9.7777.3");
    save(*file, path.toStdString(), xfer);
}

}  // namespace fixtures
