/*
 * Reads back what a run left on disk: its report as JSON objects, its files as sorted names and
 * hashes. readReport passes the file's bytes to parseReport, and both tell a fault through
 * QTest::qFail, which records the failure but neither throws nor returns, so the caller goes on
 * with an empty list or empty objects.
 */
#include "run_outputs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace fixtures {

std::vector<QJsonObject> parseReport(const QByteArray& text) {
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : text.split('\n')) {
        // Text that ends in a newline splits into one piece more than it has lines, the last one
        // empty.
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            QTest::qFail(qPrintable("not a JSON object: " + line), __FILE__, __LINE__);
        lines.push_back(document.object());
    }
    return lines;
}

std::vector<QJsonObject> readReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) QTest::qFail(qPrintable("no report: " + path), __FILE__, __LINE__);
    return parseReport(file.readAll());
}

QStringList filesBelow(const QString& top) {
    QStringList files;
    // System adds pipes and broken links to the list, and links to folders are not entered.
    QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(top).relativeFilePath(it.next());
    // The iterator's order is unspecified; sorting lets two listings be compared directly.
    files.sort();
    return files;
}

QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

}  // namespace fixtures
