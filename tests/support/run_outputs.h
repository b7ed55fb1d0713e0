// What lorvane-clean leaves for a test to read: its report's lines, the files it wrote.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace fixtures {

// The lines of a report, each a JSON object; fails the calling test on any other line.
std::vector<QJsonObject> parseReport(const QByteArray& text);
std::vector<QJsonObject> readReport(const QString& path);

// Every file below top, hidden ones too, by relative path, sorted.
QStringList filesBelow(const QString& top);

// The SHA-256 of a file's bytes in hex; empty if it can't be read.
QString sha256Of(const QString& path);

}  // namespace fixtures
