// Failing saves as the user meets them: Save .cfg in the real window, the failure report,
// OK, and a second try once the cause is gone.
#include "fault_control.h"
#include "modal_answer.h"
#include "offscreen_main.h"
#include "private_mounts.h"
#include "window_files.h"
#include "window_fixture.h"

#include "Unit1.h"
#include "app_title.h"
#include "script_editor_document.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using kro::test::FaultLibrary;

// QtTest's checks return from the helper they fail in; this ends the test function too.
#define CHECK_HELPER()                                                                             \
    do {                                                                                           \
        if (QTest::currentTestFailed()) {                                                          \
            return;                                                                                \
        }                                                                                          \
    } while (false)

namespace {

// Gives the permission bits with setuid, setgid and sticky but without the file type: st_mode
// 0100640 comes back as 0640. A failed stat gives 0, so a file that has vanished fails the
// comparison with kOldMode instead of passing unnoticed.
mode_t ModeOf(const QString& path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Everything in the folder, hidden temporary files included.
QStringList Entries(const QString& folder)
{
    // Sorted by name, so a check can compare the whole list in a fixed order, with "filler" before
    // "obj.cfg".
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Differs from everything Script() returns, so an obj.cfg that a failed save overwrote, truncated
// or replaced shows up in a plain comparison.
const QByteArray kOldScript = "objload \"old.obj\"\r\nscale 100\r\n";
// Unlike the 0644 a new file gets under the common umask 022 and the 0600 of a private temporary
// file, so a save that puts a new file in place without carrying the mode over is noticed.
constexpr mode_t kOldMode = 0640;

// Returns `lines` texture lines between an objload and a scale line, each ended by CR LF. The
// count sets the size: Script(400) is 20 + 10690 + 11 = 10721 bytes, Script(50) is 1321.
std::string Script(int lines)
{
    std::string script = "objload \"ship.obj\"\r\n";
    for (int line = 0; line < lines; ++line) {
        script += "texture \"texture_" + std::to_string(line) + ".jpg\"\r\n";
    }
    return script + "scale 100\r\n";
}

}  // namespace

// Most tests here follow one path: PrepareFolder sets up the old file and the editor, a cause of
// failure is put in place, SaveExpectingReport presses Save, the cause is removed, and
// SaveExpectingConfirmation saves the same text. The helpers check with QtTest macros, which
// return only from the helper, so each call needs CHECK_HELPER() after it or the test would run on
// from a broken state.
class WindowFaultsTest : public WindowFixture {
    Q_OBJECT

private:
    // Set once in initTestCase and then only compared with the caption of each message box.
    QString caption_;

    // Writes the old script with its unusual mode and points the window at `folder`.
    void PrepareFolder(const QString& folder, const std::string& script)
    {
        const QString path = folder + QStringLiteral("/obj.cfg");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(kOldScript), kOldScript.size());
        // Closing flushes QFile's buffer, so the old script is really in the file before a test
        // fills the disk, limits file sizes or remounts the folder.
        old.close();
        // Set explicitly because the mode a file is created with depends on the umask of whoever
        // runs the test.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), kOldMode), 0);
        // ModelDir carries its trailing slash; the checks after a load expect the same form.
        ModelDir = QFile::encodeName(folder + u'/').toStdString();
        SetScriptEditorText(*form_->Memo1, script);
    }

    // Presses Save, answers the failure report with OK and checks that nothing changed.
    void SaveExpectingReport(const QString& folder, const QString& message)
    {
        // Both values are copied before the click, since afterwards there would be nothing left to
        // compare the window's state with.
        const std::string editorBefore = ScriptEditorText(*form_->Memo1);
        const std::string modelDirBefore = ModelDir;
        // Must be set up before the click: the box opens and is answered while click() runs, and
        // what it showed is read from `report` afterwards.
        const auto report = AnswerNextBox(QStringLiteral("&OK"));
        form_->Button2->click();
        QCOMPARE(report->text, FailureReportShown(message));
        QCOMPARE(report->caption, caption_);
        QCOMPARE(report->icon, QMessageBox::Critical);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(report->buttons, (QStringList{QStringLiteral("&OK"), QStringLiteral("Cancel")}));
        QCOMPARE(ScriptEditorText(*form_->Memo1), editorBefore);
        QCOMPARE(ModelDir, modelDirBefore);
        // The file on disk is checked as well as the window: a save that had opened obj.cfg for
        // writing before failing would have left it empty or cut short.
        QCOMPARE(ReadAll(folder + QStringLiteral("/obj.cfg")), kOldScript);
        QCOMPARE(ModeOf(folder + QStringLiteral("/obj.cfg")), kOldMode);
    }

    // Presses Save and expects the confirmation and the editor's text in the file.
    void SaveExpectingConfirmation(const QString& folder)
    {
        const auto confirmation = AnswerNextBox(QStringLiteral("OK"));
        form_->Button2->click();
        QCOMPARE(confirmation->text, QStringLiteral("Saved to \"%1/obj.cfg\"").arg(folder));
        QCOMPARE(confirmation->caption, caption_);
        QCOMPARE(ReadAll(folder + QStringLiteral("/obj.cfg")),
                 QByteArray::fromStdString(ScriptEditorText(*form_->Memo1)));
        QCOMPARE(ModeOf(folder + QStringLiteral("/obj.cfg")), kOldMode);
    }

private slots:
    void initTestCase() { caption_ = ApplicationTitle(QCoreApplication::applicationFilePath()); }

    void init() { QVERIFY(OpenWindow()); }

    void cleanup()
    {
        // Runs after a failed test too, where an early return may have left a plan armed.
        // Disarming comes first so that neither closing the window nor the next test meets the
        // fault.
        FaultLibrary::Disarm();
        CloseWindow();
    }

    void injectedFailureIsReportedAndOkKeepsEverything_data()
    {
        // The step travels as an int and is cast back to KroFaultStep when the plan is filled; the
        // column type and the QFETCH type must stay the same.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("cannotCreate");    // else the bytes could not be stored
        QTest::addColumn<bool>("noUnnamedFiles");  // as on a file system without O_TMPFILE
        QTest::addRow("disk full while writing") << int(kKroFaultWrite) << ENOSPC << false << false;
        QTest::addRow("sync fails") << int(kKroFaultSync) << EIO << false << false;
        // No inodes left: a refusal by the folder itself would write obj.cfg in place.
        QTest::addRow("temporary file refused")
            << int(kKroFaultCreateUnnamed) << ENOSPC << true << false;
        // Unnamed temporary files are switched off in this row, so that the save goes on to the
        // named one whose creation is to fail.
        QTest::addRow("named temporary file refused")
            << int(kKroFaultCreate) << ENOSPC << true << true;
        // A refused rename is expected to read as a file that could not be created, not as a write
        // error.
        QTest::addRow("rename refused") << int(kKroFaultRename) << EPERM << true << false;
    }

    void injectedFailureIsReportedAndOkKeepsEverything()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        QFETCH(bool, cannotCreate);
        QFETCH(bool, noUnnamedFiles);
        QVERIFY2(FaultLibrary::Loaded(), "the fault library is not preloaded");
        QTemporaryDir folder;
        PrepareFolder(folder.path(), Script(50));
        CHECK_HELPER();
        const QString message =
            cannotCreate
                ? QStringLiteral("Unable to create file \"%1/obj.cfg\".").arg(folder.path())
                : QStringLiteral("Stream write error.");
        KroFaultPlan plan;
        plan.step = static_cast<KroFaultStep>(step);
        plan.error = error;
        plan.noUnnamedFiles = noUnnamedFiles;
        // Armed only after PrepareFolder, whose own creation and writing of obj.cfg could
        // otherwise use up the fault.
        FaultLibrary::Arm(plan);
        SaveExpectingReport(folder.path(), message);
        CHECK_HELPER();
        FaultLibrary::Disarm();
        // Shows that the report came from the injected fault, and that the failing step was
        // reached once and not tried again.
        QCOMPARE(FaultLibrary::Failed(plan.step), 1);
        // obj.cfg alone means that the failed save left no temporary file behind.
        QCOMPARE(Entries(folder.path()), QStringList{QStringLiteral("obj.cfg")});

        // The space is back (the fault is gone): the same text saves.
        SaveExpectingConfirmation(folder.path());
        CHECK_HELPER();
        QCOMPARE(Entries(folder.path()), QStringList{QStringLiteral("obj.cfg")});
    }

    void realFullDiskIsReportedThenFreeingSpaceLetsTheSaveThrough()
    {
        if (!kro::test::CanMount()) {
            QSKIP(qPrintable(QString::fromStdString(kro::test::WhyCannotMount())));
        }
        QTemporaryDir folder;
        // Declared after `folder` and so destroyed before it: a directory cannot be removed while
        // something is mounted on it.
        kro::test::Mount disk;
        // An empty string means success; comparing the text makes a failed mount print its reason.
        QCOMPARE(QString::fromStdString(
                     disk.Tmpfs(QFile::encodeName(folder.path()).toStdString(), "size=64k")),
                 QString());
        PrepareFolder(folder.path(), Script(400));  // over 10 KB, far more than a full disk takes
        CHECK_HELPER();
        QVERIFY(form_->Memo1->toPlainText().size() > 10000);

        // Fill every byte that is left.
        const QString filler = folder.filePath(QStringLiteral("filler"));
        {
            // Unbuffered, so each write reports what the disk really took, and the loop ends at
            // the first short or failed one. The block closes the file, because a removed file
            // that is still open would keep its space.
            QFile file(filler);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (file.write(block) == block.size()) { }
            // At least half of the 64 KB disk must have gone into the filler, which rules out a
            // loop that stopped early for another reason.
            QVERIFY(file.size() >= 32 * 1024);
        }

        SaveExpectingReport(folder.path(), QStringLiteral("Stream write error."));
        CHECK_HELPER();
        QCOMPARE(Entries(folder.path()),
                 (QStringList{QStringLiteral("filler"), QStringLiteral("obj.cfg")}));

        QVERIFY(QFile::remove(filler));
        SaveExpectingConfirmation(folder.path());
        CHECK_HELPER();
        QCOMPARE(Entries(folder.path()), QStringList{QStringLiteral("obj.cfg")});
    }

    // The system ends a process that writes past its file-size limit, unless the write never
    // goes there: the user gets the write failure and keeps the window with the script.
    void fileSizeLimitIsReportedAndTheWindowGoesOn()
    {
        QTemporaryDir folder;
        PrepareFolder(folder.path(), Script(400));  // over 10 KB
        CHECK_HELPER();
        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        {
            // Only the soft limit drops, to 4096 bytes against a script of 10721. The hard limit
            // stays, so the process may raise the soft one again without privileges.
            const rlimit limited{4096, previous.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            // Used as a scope guard: the deleter frees nothing but puts the old limit back when
            // the block ends. The limit holds for the whole process, so the second save would fail
            // without this.
            const std::unique_ptr<const rlimit, void (*)(const rlimit*)> restore(
                &previous, [](const rlimit* limit) { ::setrlimit(RLIMIT_FSIZE, limit); });
            SaveExpectingReport(folder.path(), QStringLiteral("Stream write error."));
        }
        CHECK_HELPER();
        QCOMPARE(Entries(folder.path()), QStringList{QStringLiteral("obj.cfg")});
        SaveExpectingConfirmation(folder.path());
        CHECK_HELPER();
    }

    void readOnlyFolderIsReportedThenSavesOnceWritable()
    {
        if (!kro::test::CanMount()) {
            QSKIP(qPrintable(QString::fromStdString(kro::test::WhyCannotMount())));
        }
        QTemporaryDir folder;
        kro::test::Mount disk;
        QCOMPARE(QString::fromStdString(
                     disk.Tmpfs(QFile::encodeName(folder.path()).toStdString(), "size=1m")),
                 QString());
        PrepareFolder(folder.path(), Script(3));
        CHECK_HELPER();
        // Has to follow PrepareFolder, which writes to the folder and closes its file; a file
        // system with a file open for writing refuses to become read-only.
        QCOMPARE(QString::fromStdString(disk.RemountReadOnly()), QString());

        SaveExpectingReport(
            folder.path(),
            QStringLiteral("Unable to create file \"%1/obj.cfg\".").arg(folder.path()));
        CHECK_HELPER();
        QCOMPARE(Entries(folder.path()), QStringList{QStringLiteral("obj.cfg")});

        QCOMPARE(QString::fromStdString(disk.RemountWritable()), QString());
        SaveExpectingConfirmation(folder.path());
        CHECK_HELPER();
        QCOMPARE(Entries(folder.path()), QStringList{QStringLiteral("obj.cfg")});
    }
    // A model that opens but fails to read part way: the report, an empty editor, the
    // save folder kept; once the disk reads again the same model loads.
    void readErrorFailsTheLoadAndOkLeavesTheEditorEmpty()
    {
        QVERIFY2(FaultLibrary::Loaded(), "the fault library is not preloaded");
        QTemporaryDir folder;
        const QString model = folder.filePath(QStringLiteral("model.obj"));
        {
            QFile file(model);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes = "# model\n";
            // Grows the model to at least 3 MiB (3 << 20 is 3145728), so that loading it takes
            // more than one read and the fault can strike part way.
            for (int group = 0; bytes.size() < 3 << 20; ++group) {
                bytes += "g group_" + QByteArray::number(group) + "\nv 1 2 3\n";
            }
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const std::string before = ModelDir;
        // Gives the editor something to lose; if it were empty beforehand, the isEmpty() check
        // below would prove nothing.
        SetScriptEditorText(*form_->Memo1, "edited\r\n");

        KroFaultPlan plan;
        plan.step = kKroFaultRead;
        plan.nth = 2;
        plan.error = EIO;
        FaultLibrary::Arm(plan);
        // The chooser and the report both appear during the one click, so both answers are
        // prepared before it.
        const PendingAnswer choice = ChooseInNextChooser(model);
        const auto report = AnswerNextBox(QStringLiteral("&OK"));
        form_->Button1->click();
        // The load further down reads the same file and must find the fault gone.
        FaultLibrary::Disarm();
        QCOMPARE(FaultLibrary::Failed(kKroFaultRead), 1);
        QCOMPARE(report->text, FailureReportShown(QStringLiteral("Stream read error.")));
        QCOMPARE(report->caption, caption_);
        QCOMPARE(report->icon, QMessageBox::Critical);
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);

        Load(model);
        // The script names the model without its folder, which goes to ModelDir instead; only now,
        // after a load that succeeded, does that change.
        QVERIFY(ScriptEditorText(*form_->Memo1).starts_with("objload \"model.obj\"\r\n"));
        QCOMPARE(ModelDir, QFile::encodeName(folder.path() + u'/').toStdString());
    }
};

int main(int argc, char* argv[])
{
    // Before Qt starts any thread: a process with threads cannot change namespace.
    kro::test::EnterPrivateMountNamespace();
    // Qt picks its platform while QApplication is constructed, so this has to come before it.
    UseOffscreenPlatform();
    QApplication application(argc, argv);
    WindowFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_faults_test.moc"
