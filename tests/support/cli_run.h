// lorvane-clean run as a user runs it, its outputs collected.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace fixtures {

struct CliRun {
    int exitCode;
    QString out;
    QString err;
};

// Runs lorvane-clean (the one built, or a copy at program) with arguments and waits for it;
// inChild runs in the child before exec.
CliRun runLorvaneClean(const QStringList& arguments, const std::function<void()>& inChild = {},
                       const QString& program = LORVANE_CLEAN_PATH);

}  // namespace fixtures
