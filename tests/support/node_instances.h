// Instances as a node's tests send and find them: by their UIDs, sent by storescu.
#pragma once

#include <QString>
#include <QStringList>

#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>
#include <map>
#include <string>

namespace fixtures {

struct Uids {
    std::string study, series, instance;
};

// The study, series and SOP instance UIDs of a DICOM file; empty where it can't be read.
Uids uidsOf(const QString& path);

// Where a node's folder output puts an instance.
QString placeOf(const QString& output, const Uids& uids);

// A DICOM file's bytes after its meta information (whose group length the toolkit writes).
std::string dataSetOf(const QString& path);

// The instances in a folder, each file by its SOP Instance UID.
std::map<std::string, QString> instancesIn(const QString& folder);

// storescu of files to 127.0.0.1:port, each group of files with the transfer syntax proposal
// it needs; extra goes to each storescu (TLS options, say). Fails the calling test when one
// does not end well.
void storeAll(std::uint16_t port, const QStringList& files, const QString& callingAe = "STORESCU",
              const QStringList& extra = {});

// The names of the files in folder (not below) that end in suffix, sorted.
QStringList filesEndingWith(const QString& folder, const QString& suffix);

// The quarantine's entries for instance in a node's state folder, oldest first: each the
// path of its files without ".dcm" or ".reason".
QStringList quarantinedAs(const QString& state, const std::string& instance);

// The repository's real DICOM files, sorted.
QStringList realFiles();

// A small secondary capture image with its study and series; its patient's name and pixels
// (their step) tell one version from another.
void writeInstance(const QString& path, const std::string& instance, const char* patientName = "Doe^Jane",
                   unsigned short pixelStep = 7, E_TransferSyntax xfer = EXS_LittleEndianExplicit);

}  // namespace fixtures
