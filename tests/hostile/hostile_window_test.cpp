/*
 * Drives the window with awkward file names, pipes, vanished files, broken bytes and a tight
 * memory limit, and compares the editor text, the saved obj.cfg, the message boxes and ModelDir
 * with exact expectations. A test puts a model into folder_, arranges the answer to the coming
 * dialog or box, and only then triggers it through Load or a button click. That order matters
 * because what a box showed is read straight after the click returns. Tests in which loading fails
 * note ModelDir first, check that it and the empty editor are unchanged, and then load a real
 * model in the same window.
 */
#include "hostile_bytes.h"
#include "modal_answer.h"
#include "offscreen_main.h"
#include "window_files.h"
#include "window_fixture.h"

#include "Unit1.h"
#include "script_editor_document.h"
#include "window_paths.h"

#include "editor_text.h"
#include "script_text.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

namespace {

// Takes a view with its own length and writes in binary mode, so NUL bytes and every kind of line
// break reach the file as given. An existing file is replaced.
void WriteAll(const QString& path, std::string_view bytes)
{
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives the process's current virtual memory in bytes, the figure that RLIMIT_AS limits, or 0 when
// the status file has no VmSize line. The out-of-memory test relies on that 0 to notice that it
// has no usable figure.
std::size_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            // The text behind the seven characters of "VmSize:" is blanks, a number in kB and the
            // unit; stoull skips the blanks and stops at the unit. So "VmSize:   2048 kB" gives
            // 2048 * 1024 = 2097152.
            return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    return 0;
}

// The lines of an editor text ending in CR LF, for naming the line that differs.
qsizetype CountBreaks(const std::string& text)
{
    qsizetype count = 0;
    // Stepping by 2 moves past the pair just found, so no break counts twice: "a\r\n\r\n" is found
    // at 1 and at 3 and gives 2. A lone CR or LF is not counted.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
        ++count;
    }
    return count;
}

}  // namespace

// Qt Test runs init and cleanup around each data row as well as each plain test, so every row
// starts with a newly opened window. The private section above the slots holds helpers, which Qt
// Test does not run as tests.
class HostileWindowTest : public WindowFixture {
    Q_OBJECT

private:
    std::string EditorText() const { return ScriptEditorText(*form_->Memo1); }

    // The window carries on: a real model loads and shows its script.
    void CheckWindowStillLoads()
    {
        const QString model = folder_->filePath(QStringLiteral("ship.obj"));
        // QFile::copy does not overwrite, so this fails if the folder already holds a ship.obj.
        // Tests that end with this helper must therefore give their own model another name. A
        // failed check here returns from the helper only, but still marks the test as failed.
        QVERIFY(QFile::copy(TestDataPath(QStringLiteral("ship.obj")), model));
        Load(model);
        QCOMPARE(QByteArray::fromStdString(EditorText()),
                 ReadAll(TestDataPath(QStringLiteral("ship_plain.cfg"))));
        QCOMPARE(QString::fromStdString(ModelDir), FolderWithSeparator());
    }

private slots:
    void init() { QVERIFY(OpenWindow()); }
    void cleanup() { CloseWindow(); }

    // Double quotes are left to the core tests: Qt's own chooser reads a typed name with
    // quotes as a list of quoted names.
    void hostileNamesReachFilesAndMessagesUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("spaces") << "with  spaces .obj";
        QTest::addRow("percent signs") << "100% %s%n%d %1%2.obj";
        // Goes beyond Latin-1: the three non-ASCII characters take 2, 3 and 3 bytes in UTF-8, so a
        // conversion through a narrower character set would show in the load line.
        QTest::addRow("non-ASCII") << "mod\u00e8le \u6a21\u578b.obj";
        QTest::addRow("leading dash") << "-x.obj";
        QTest::addRow("looks like an option") << "--help.obj";
        // Only "/" separates folders here: a backslash or a colon is part of the name.
        QTest::addRow("backslash") << "we\\ird.obj";
        QTest::addRow("colon") << "x:y.obj";
    }

    void hostileNamesReachFilesAndMessagesUnchanged()
    {
        QFETCH(QString, name);
        const QString model = folder_->filePath(name);
        QVERIFY(QFile::copy(TestDataPath(QStringLiteral("ship.obj")), model));
        Load(model);
        const std::string text = EditorText();
        // The load line must hold the bare file name as UTF-8, with nothing escaped or cut: the
        // backslash row expects the whole of we\ird.obj between the quotes, not just the part
        // behind the backslash.
        const std::string loadLine = "objload \"" + name.toUtf8().toStdString() + "\"\r\n";
        QVERIFY2(text.starts_with(loadLine), text.substr(0, 80).c_str());
        QCOMPARE(QString::fromStdString(ModelDir), FolderWithSeparator());

        // Arranged before the click, because the box opens during it and has to be answered for
        // the click to return.
        const auto box = AnswerNextBox(QStringLiteral("OK"));
        form_->Button2->click();
        QCOMPARE(box->text, QStringLiteral("Saved to \"%1obj.cfg\"").arg(FolderWithSeparator()));
        QCOMPARE(ReadAll(folder_->filePath(QStringLiteral("obj.cfg"))),
                 QByteArray::fromStdString(text));
    }

    void pipeNamedLikeAModelIsReportedAndTheWindowGoesOn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("plain") << "pipe.obj";
        QTest::addRow("percent signs") << "pipe %1 %s 100%.obj";
        QTest::addRow("non-ASCII") << "mod\u00e8le.obj";
        QTest::addRow("leading dashes") << "--help.obj";
        // The report's own breaks become line feeds to be shown; the name's must not.
        QTest::addRow("carriage return") << "pipe\rname.obj";
    }

    void pipeNamedLikeAModelIsReportedAndTheWindowGoesOn()
    {
        QFETCH(QString, name);
        const QString pipe = folder_->filePath(name);
        // The pipe has no writer, so opening it for reading in blocking mode would wait for one.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const std::string before = ModelDir;
        const auto box = AnswerNextBox(QStringLiteral("&OK"));
        Load(pipe);  // a blocking open or read would hang here until the ctest timeout
        QCOMPARE(box->caption, ApplicationTitle(QCoreApplication::applicationFilePath()));
        // A single arg call fills only the pattern's own %1 and does not scan what it inserted, so
        // a %1 inside the pipe's name is still there in the expected text.
        QCOMPARE(box->text,
                 FailureReportShown(QStringLiteral("Unable to open file \"%1\".").arg(pipe)));
        QCOMPARE(box->buttons, (QStringList{QStringLiteral("&OK"), QStringLiteral("Cancel")}));
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);
        CheckWindowStillLoads();
    }

    void modelThatVanishesAfterBeingChosenIsRefusedByTheChooser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("plain") << "gone.obj";
        QTest::addRow("percent signs") << "gone %1 %s.obj";
        QTest::addRow("non-ASCII") << "mod\u00e8le.obj";
    }

    void modelThatVanishesAfterBeingChosenIsRefusedByTheChooser()
    {
        QFETCH(QString, name);
        const QString model = folder_->filePath(name);
        QVERIFY(QFile::copy(TestDataPath(QStringLiteral("ship.obj")), model));
        const std::string before = ModelDir;
        // Runs while the chooser is open. The name is typed while the file still exists, and the
        // file is removed before the choice is confirmed, so the chooser's own existence check is
        // what meets the missing file.
        const PendingAnswer choice = AnswerNextModal<QFileDialog>([model](QFileDialog* chooser) {
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(model);
            QFile::remove(model);  // gone between choosing and loading
            ChooseWithoutCheck(chooser, model);
        });
        // Two answers are pending at once, one for the chooser and this one for the message box
        // that the chooser's refusal brings up on top of it.
        const auto box = AnswerNextBox(QStringLiteral("Cancel"));
        form_->Button1->click();
        // This caption tells the chooser's refusal apart from the program's own failure report,
        // which the pipe test expects under the application title.
        QCOMPARE(box->caption, QStringLiteral("File must exist"));
        QCOMPARE(box->text, QStringLiteral("The file \"%1\" does not exist.").arg(model));
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);
        CheckWindowStillLoads();
    }

    void nulAndBrokenUtf8GiveCleanEditorTextAndFile_data()
    {
        QTest::addColumn<bool>("bumpMap");
        QTest::addRow("plain") << false;
        QTest::addRow("bump map") << true;
    }

    void nulAndBrokenUtf8GiveCleanEditorTextAndFile()
    {
        QFETCH(bool, bumpMap);
        const QString model = folder_->filePath(QStringLiteral("nul.obj"));
        // The fixed seed makes the content the same on every run with the same standard library,
        // so a failure can be repeated.
        WriteAll(model, kro::hostile::NulAndBrokenUtf8Model(2000, 5));
        form_->CheckBox1->setChecked(bumpMap);
        Load(model);

        // The expected text comes from reading the same file again without the window, with the
        // same bump-map answer. This test therefore shows that the window agrees with the core
        // functions, not that their rules are right.
        const kro::test::ScriptLines lines = kro::test::ModelScriptLines(
            QFile::encodeName(model).toStdString(), [bumpMap] { return bumpMap; });
        const std::string shown = EditorText();
        QVERIFY(kro::hostile::IsValidUtf8(shown));
        QVERIFY(shown.find('\0') == std::string::npos);
        // Each script line must end in exactly one CR LF in the editor. A break added or lost by
        // the text widget shows here as a plain number before the full texts are compared.
        QCOMPARE(CountBreaks(shown), static_cast<qsizetype>(lines.size()));
        QCOMPARE(QByteArray::fromStdString(shown),
                 QByteArray::fromStdString(kro::test::EditorTextOf(lines)));

        const auto box = AnswerNextBox(QStringLiteral("OK"));
        form_->Button2->click();
        QCOMPARE(box->text, QStringLiteral("Saved to \"%1obj.cfg\"").arg(FolderWithSeparator()));
        QCOMPARE(ReadAll(folder_->filePath(QStringLiteral("obj.cfg"))),
                 QByteArray::fromStdString(shown));
    }

    // Valid UTF-8 that a text widget may take for a line, paragraph or frame break. Those it
    // would take so are shown as "?" (as bytes that are not UTF-8 are); the rest unchanged.
    void breakLikeCharactersInGroupNamesStayInTheirLine_data()
    {
        QTest::addColumn<QByteArray>("character");
        QTest::addColumn<QByteArray>("shownAs");
        QTest::addRow("U+2028 line separator") << QByteArray("\xE2\x80\xA8") << QByteArray("?");
        QTest::addRow("U+2029 paragraph separator")
            << QByteArray("\xE2\x80\xA9") << QByteArray("?");
        QTest::addRow("U+FDD0") << QByteArray("\xEF\xB7\x90") << QByteArray("?");
        QTest::addRow("U+FDD1") << QByteArray("\xEF\xB7\x91") << QByteArray("?");
        QTest::addRow("U+0085 next line") << QByteArray("\xC2\x85") << QByteArray("\xC2\x85");
        QTest::addRow("vertical tab") << QByteArray("\x0B") << QByteArray("\x0B");
        QTest::addRow("form feed") << QByteArray("\x0C") << QByteArray("\x0C");
        QTest::addRow("U+FEFF") << QByteArray("\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBF");
        QTest::addRow("U+FFFC object replacement")
            << QByteArray("\xEF\xBF\xBC") << QByteArray("\xEF\xBF\xBC");
    }

    void breakLikeCharactersInGroupNamesStayInTheirLine()
    {
        QFETCH(QByteArray, character);
        QFETCH(QByteArray, shownAs);
        const QString model = folder_->filePath(QStringLiteral("breaks.obj"));
        // Puts the character once inside a name and once as the whole name. For U+2028 the names
        // must show as "a?b" and "?", and with bump maps on each of them appears in two lines.
        WriteAll(model, ("#\ng a" + character + "b\ng " + character + "\n").toStdString());
        form_->CheckBox1->setChecked(true);
        Load(model);
        const QByteArray expected = "objload \"breaks.obj\"\r\n\r\n"
                                    "objskin a" +
                                    shownAs +
                                    "b \"texture.jpg\"\r\n"
                                    "objbumpmap a" +
                                    shownAs +
                                    "b \"normals.jpg\"\r\n"
                                    "objskin " +
                                    shownAs +
                                    " \"texture.jpg\"\r\n"
                                    "objbumpmap " +
                                    shownAs +
                                    " \"normals.jpg\"\r\n"
                                    "\r\nmdlscale 100\r\n";
        QCOMPARE(QByteArray::fromStdString(EditorText()), expected);

        const auto box = AnswerNextBox(QStringLiteral("OK"));
        form_->Button2->click();
        // The file must match the editor text, so a character shown as "?" is also saved as "?"
        // and the original bytes do not come back.
        QCOMPARE(ReadAll(folder_->filePath(QStringLiteral("obj.cfg"))), expected);
    }

    void runningOutOfMemoryWhileLoadingIsReportedAndTheWindowGoesOn()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves terabytes of shadow and cannot run under RLIMIT_AS");
#endif
        // A group line longer than the memory left to the process.
        constexpr std::size_t kName = 256u << 20;
        const QString model = folder_->filePath(QStringLiteral("huge.obj"));
        {
            std::ofstream out(QFile::encodeName(model).toStdString(), std::ios::binary);
            out << "#\ng ";
            const std::string block(1 << 20, 'x');
            // Writes 256 blocks of 1 MiB, so the test never holds the whole name itself and does
            // not raise the memory figure measured later. Leaving the scope closes the file before
            // it is loaded.
            for (std::size_t written = 0; written < kName; written += block.size()) {
                out << block;
            }
            out << "\n";
            QVERIFY(out.good());
        }
        rlimit original{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &original), 0);
        const std::string before = ModelDir;
        // The limit spans only the load: set as the chooser closes, lifted when the report
        // shows, so the chooser's and Qt's own threads never run short.
        bool limited = false;
        const PendingAnswer choice = AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
            // Leaves 128 MiB above current use, half of what the 256 MiB name needs: with 1 GiB in
            // use the limit is 1152 MiB. Only the soft limit drops; keeping the hard limit lets
            // the process raise the soft one again without privileges.
            const rlimit tight{AddressSpaceInUse() + (128u << 20), original.rlim_max};
            // If the memory in use was read as 0, the sum is exactly 128 MiB and the first test
            // fails, so no limit is set and the check of limited after the click reports it.
            limited = tight.rlim_cur > (128u << 20) && ::setrlimit(RLIMIT_AS, &tight) == 0;
            ChooseWithoutCheck(chooser, model);
        });
        auto box = std::make_shared<SeenBox>();
        // Handles the report directly instead of through AnswerNextBox, because lifting the limit
        // has to come first, before reading the text and buttons allocates memory.
        const PendingAnswer reply = AnswerNextModal<QMessageBox>([&, box](QMessageBox* report) {
            ::setrlimit(RLIMIT_AS, &original);
            box->text = report->text();
            for (QAbstractButton* button : report->buttons()) {
                if (button->text() == QStringLiteral("&OK")) {
                    // Queued, so the click that closes the report runs from the event loop after
                    // this handler has returned.
                    QMetaObject::invokeMethod(button, &QAbstractButton::click,
                                              Qt::QueuedConnection);
                }
            }
        });
        form_->Button1->click();
        // Lifts the limit again in case no report appeared. It stands before the other checks
        // because a failing one returns at once and would leave the rest of the run under the
        // limit.
        QCOMPARE(::setrlimit(RLIMIT_AS, &original), 0);
        QVERIFY(limited);
        QCOMPARE(box->text, FailureReportShown(QStringLiteral("Out of memory.")));
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);
        QFile::remove(model);
        CheckWindowStillLoads();
    }
};

KRO_OFFSCREEN_TEST_MAIN(HostileWindowTest)
#include "hostile_window_test.moc"
