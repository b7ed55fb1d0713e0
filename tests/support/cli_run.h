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

// Runs lorvane-clean with a pseudo-terminal as its standard input, output and error, and
// waits for it: out is every byte it wrote there, control sequences included (err is empty).
CliRun runLorvaneCleanOnTerminal(const QStringList& arguments);

// Exit status of a child that was to run as an unprivileged user and could not become one.
inline constexpr int kCannotDropPrivileges = 77;

// For inChild: as root, become the unprivileged user 65534 (or exit kCannotDropPrivileges).
void dropPrivilegesIfRoot();

// Copies of lorvane-clean and its worker in folder/bin, which any user can reach wherever the
// build is (root's home is 0700); returns the path of the copy of lorvane-clean.
QString reachableLorvaneClean(const QString& folder);

}  // namespace fixtures
