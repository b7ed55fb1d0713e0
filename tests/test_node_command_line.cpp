// lorvane-node's command line: the forms it reads, the order it tells faults in (the
// arguments, then the configuration file, then each option's value), and what it refuses.
#include "support/cli_run.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Part of an exact comparison of standard error, so its wording and its final newline both count
// in usageError.
const QString kTryHelp = "Try 'lorvane-node --help' for more information.\n";

class NodeCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so a row starts with a fresh folder: emplace
    // destroys the last QTemporaryDir, which removes its folder, before making the next. The file
    // object closes at the end of the function, so bad.conf is complete on disk when the node is
    // run.
    void init() {
        folder_.emplace();
        QFile conf(folder_->filePath("bad.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("# its second line is wrong\nport = x\n");
    }

    // Each refusal: its one line, the hint, exit status 2, nothing on standard output.
    // "%1" in an argument or the line is a folder holding bad.conf.
    void usageError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("a word") << QStringList{"word"} << "unexpected argument: word";
        QTest::newRow("a letter") << QStringList{"-p", "104"} << "unexpected argument: -p";
        QTest::newRow("a lone dash") << QStringList{"-"} << "unexpected argument: -";
        // "--" is refused like a stray word. It does not mark the end of the options, and the
        // --status after it changes nothing.
        QTest::newRow("two dashes") << QStringList{"--", "--status"} << "unexpected argument: --";
        QTest::newRow("an empty argument") << QStringList{""} << "unexpected argument: ";
        QTest::newRow("value missing") << QStringList{"--port"} << "--port needs a value";
        QTest::newRow("config without its file") << QStringList{"--config"} << "--config needs a value";
        // A missing value is told before the name is looked up: --bogus alone lacks a value, while
        // --bogus 1 in the next row is an unknown option.
        QTest::newRow("unknown option's value missing") << QStringList{"--bogus"} << "--bogus needs a value";
        QTest::newRow("unknown option") << QStringList{"--bogus", "1"} << "unknown option: --bogus";
        QTest::newRow("unknown option with =") << QStringList{"--bogus=1"} << "unknown option: --bogus";
        // The argument is split at "=", which leaves "--" with an empty name to report.
        QTest::newRow("no name") << QStringList{"--=1"} << "unknown option: --";
        // --status and --help take no value, so in the form with "=" they count as unknown names.
        QTest::newRow("status given a value") << QStringList{"--status=yes"} << "unknown option: --status";
        QTest::newRow("help given a value") << QStringList{"--help=yes"} << "unknown option: --help";
        QTest::newRow("unknown option with status") << QStringList{"--status", "--bogus", "1"} << "unknown option: --bogus";
        QTest::newRow("wrong value after =") << QStringList{"--port=x"} << "'x' is not a value for port";
        // An empty value after "=" is still a value, so this is not "needs a value". The message
        // names the key with an underscore, though the option was typed with a hyphen.
        QTest::newRow("empty value after =") << QStringList{"--output-folder="} << "'' is not a value for output_folder";
        QTest::newRow("the key's own spelling") << QStringList{"--allow_ae", "A\\B"} << "'A\\B' is not a value for allow_ae";
        QTest::newRow("the next argument is the value")
            << QStringList{"--port", "--status"} << "'--status' is not a value for port";
        QTest::newRow("values told in order") << QStringList{"--port", "x", "--bogus", "1"} << "'x' is not a value for port";
        // Two faults at once: the missing value comes last on the line but is told first, because
        // it is found while the arguments are read, before --bogus is looked up.
        QTest::newRow("arguments read before any value")
            << QStringList{"--bogus", "1", "--port"} << "--port needs a value";
        QTest::newRow("the file before the options")
            << QStringList{"--bogus", "1", "--config", "%1/bad.conf"} << "%1/bad.conf:2: 'x' is not a value for port";
        QTest::newRow("no file") << QStringList{"--config=%1/none.conf"} << "%1/none.conf: can't be read";
        QTest::newRow("settings checked last") << QStringList{"--state", "%1"}
                                               << "no output: give output_folder or forward_host";
    }
    void usageError() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The data function runs before init has made the row's folder, so rows carry "%1" and it
        // is filled in here. replaceInStrings changes the fetched copy in place, not the row
        // itself.
        const fixtures::CliRun run = fixtures::runLorvaneClean(arguments.replaceInStrings("%1", folder_->path()), {},
                                                               LORVANE_NODE_PATH);
        QCOMPARE(run.err, "lorvane-node: " + error.replace("%1", folder_->path()) + "\n" + kTryHelp);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.exitCode, 2);
    }

    // What ends the node before it serves: --help and --version as soon as they are read,
    // --status after every option is taken.
    void shownWithoutServing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // a pattern standard output matches whole
        // Brackets and dots of the usage line are escaped to stand for themselves. The last group
        // asks for at least one more line of text, so a bare usage line does not pass.
        const QString usage = "Usage: lorvane-node \\[--config FILE\\] \\[OPTION\\]\\.\\.\\.\n(.+\n)+";
        QTest::newRow("help") << QStringList{"--help"} << 0 << usage;
        // Both "x" and "word" would be refused, yet the exit status is 0: reading stops at --help,
        // before "word" is reached and before the port's value is judged.
        QTest::newRow("help before the options' values") << QStringList{"--port", "x", "--help", "word"} << 0 << usage;
        QTest::newRow("version") << QStringList{"--bogus", "1", "--version"} << 0 << "lorvane-node \\S+\n";
        QTest::newRow("status of the state given after =") << QStringList{"--state=%1", "--status"} << 0 << ".+";
        // Exit status 1 sets this apart from a usage error's 2. Standard output has to stay empty.
        QTest::newRow("status of a state that is not there")
            << QStringList{"--status", "--state", "%1/none"} << 1 << QString();
        QTest::newRow("status with the key's own spelling")
            << QStringList{"--status", "--state", "%1", "--output_folder", "%1"} << 0 << ".+";
    }
    void shownWithoutServing() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        const fixtures::CliRun run = fixtures::runLorvaneClean(arguments.replaceInStrings("%1", folder_->path()), {},
                                                               LORVANE_NODE_PATH);
        // The anchors make the pattern cover the output from start to end, and the option lets "."
        // cross line ends, so ".+" accepts a status of several lines.
        QVERIFY2(QRegularExpression("^" + out + "$", QRegularExpression::DotMatchesEverythingOption)
                     .match(run.out)
                     .hasMatch(),
                 qPrintable(run.out));
        QCOMPARE(run.exitCode, exitCode);
        // Standard error is compared on success alone; what a failed status says there is left
        // open.
        if (exitCode == 0) QCOMPARE(run.err, QString());
    }

private:
    std::optional<QTemporaryDir> folder_;
};

}  // namespace

QTEST_GUILESS_MAIN(NodeCommandLineTest)
#include "test_node_command_line.moc"
