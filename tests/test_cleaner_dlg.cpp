// The Start button and the cleaner's messages, as the user sees them.
#include "ui/cleaner_dlg.h"
#include "support/dicom_fixtures.h"
#include "support/message_box_log.h"

#include <QTemporaryDir>
#include <QtTest>

class CleanerDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> dest_;

    static std::string in(const QTemporaryDir& dir, const char* name) {
        return dir.filePath(name).toStdString();
    }
    void writeImage(const char* name) {
        auto image = fixtures::makeImage();
        fixtures::save(*image, in(*source_, name), EXS_LittleEndianExplicit);
    }

    const QString appName = QCoreApplication::applicationName();

private slots:
    void init() {
        source_ = std::make_unique<QTemporaryDir>();
        dest_ = std::make_unique<QTemporaryDir>();
    }

    void secondOfThreeFailsGivesOneErrorThenTheCount() {
        writeImage("1.ima");
        fixtures::writeBytes(in(*source_, "2.ima"), "not an image");
        writeImage("3.ima");
        CCleanerDlg dialog;
        dialog.m_strSource = source_->path().toStdString();
        dialog.m_strDest = dest_->path().toStdString();

        QStringList writtenWhileShown;
        MessageBoxLog log([&](const ShownMessageBox&) {
            writtenWhileShown << QDir(dest_->path()).entryList(QDir::Files).join(",");
        });
        dialog.OnBnClickedStart();

        QCOMPARE(log.texts(), QStringList({"Error saving file: " + dest_->filePath("2.ima"),
                                           "Done. 2 file(s) modified."}));
        QCOMPARE(writtenWhileShown, QStringList({"1.ima", "1.ima,3.ima"}));
        QCOMPARE(log.boxes()[0].icon, QMessageBox::NoIcon);
        QCOMPARE(log.boxes()[1].icon, QMessageBox::Information);
        for (const ShownMessageBox& box : log.boxes()) {
            QCOMPARE(box.caption, appName);
            QCOMPARE(box.format, Qt::PlainText);
        }
    }

    // The box names the destination, as it stands: never the source, never markup.
    void reportsASubFolderNamedLikeAnImage() {
        QVERIFY(QDir(source_->path()).mkdir("<b>series.ima"));
        CCleanerDlg dialog;
        dialog.m_strSource = source_->path().toStdString();
        dialog.m_strDest = dest_->path().toStdString();
        MessageBoxLog log;
        dialog.OnBnClickedStart();
        QCOMPARE(log.texts(), QStringList({"Error saving file: " + dest_->filePath("<b>series.ima"),
                                           "Done. 0 file(s) modified."}));
    }

    // Not "Done. 0 file(s) modified.": nothing was done.
    void unreadableSourceFolderIsNamedInAWarning() {
        CCleanerDlg dialog;
        dialog.m_strSource = source_->filePath("missing").toStdString();
        dialog.m_strDest = dest_->path().toStdString();
        MessageBoxLog log;
        dialog.OnBnClickedStart();
        QCOMPARE(log.texts(), QStringList({"Cannot read folder: " + source_->filePath("missing")}));
        QCOMPARE(log.boxes()[0].icon, QMessageBox::Warning);
    }

    void withoutBothFoldersNothingIsRead_data() {
        QTest::addColumn<bool>("sourceChosen");
        QTest::addColumn<bool>("destChosen");
        QTest::newRow("neither") << false << false;
        QTest::newRow("no source") << false << true;
        QTest::newRow("no destination") << true << false;
    }
    void withoutBothFoldersNothingIsRead() {
        QFETCH(bool, sourceChosen);
        QFETCH(bool, destChosen);
        writeImage("1.ima");
        CCleanerDlg dialog;
        if (sourceChosen) dialog.m_strSource = source_->path().toStdString();
        if (destChosen) dialog.m_strDest = dest_->path().toStdString();
        MessageBoxLog log;
        dialog.OnBnClickedStart();
        QCOMPARE(log.texts(), QStringList({"Choose a source folder and a destination folder first."}));
        QVERIFY(QDir(dest_->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

QTEST_MAIN(CleanerDlgTest)
#include "test_cleaner_dlg.moc"
