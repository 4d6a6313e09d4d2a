/*
 * Drives the real main window through its buttons, keys and drops, and checks what the user would
 * find: the editor's text, the saved obj.cfg, the remembered folder ModelDir, the message boxes
 * and the focus. A chooser or box blocks the code that opened it, so a test arranges its answer
 * first, then starts the action, and then looks at what the answer recorded. An arranged answer
 * lasts as long as the object that holds it. Each test row gets a window of its own from init and
 * cleanup, and works on model copies in the fixture's folder.
 */
#include "modal_answer.h"
#include "offscreen_main.h"
#include "window_files.h"
#include "window_fixture.h"

#include "Unit1.h"
#include "script_editor_document.h"
#include "window_paths.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Types text the way a keyboard layout delivers it, characters beyond ASCII included.
void TypeText(QWidget* widget, const QString& text)
{
    // One press and one release go out for each UTF-16 unit, with the character in the event's
    // text and no key code. Text for this helper has to stay within the units that are characters
    // by themselves, since a surrogate pair would arrive as two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// A drag carried over `target` at `position`, as Qt delivers it: returns whether the
// target would take it (the pointer shows which).
bool DragOver(QWidget* target, const QMimeData& offer, QPoint position = {20, 20})
{
    QDragEnterEvent enter(position, Qt::CopyAction | Qt::MoveAction, &offer, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that ignores the enter event gets no move events from Qt, so the answer is already
    // final here.
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(position, Qt::CopyAction | Qt::MoveAction, &offer, Qt::LeftButton,
                        Qt::NoModifier);
    // Accepting the enter isn't enough: the answer for this very position comes with the move, and
    // a target may take a drag in one place and not in another.
    QApplication::sendEvent(target, &move);
    return move.isAccepted();
}

// The drop itself, and what it set off once the event loop has run it.
bool DropOn(QWidget* target, const QMimeData& offer, QPoint position = {20, 20})
{
    QDropEvent drop(position, Qt::CopyAction | Qt::MoveAction, &offer, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // sendEvent returns as soon as the handler does. Work the handler queued, such as a load, runs
    // in this call, so callers can look at the result straight away.
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

// A format is set only when there is something to offer, so an offer of text alone has no URLs and
// one of URLs alone has no text. The drag events keep a plain pointer to the data, so the caller
// must hold the result until the events are delivered.
std::unique_ptr<QMimeData> OfferOf(const QList<QUrl>& urls, const QString& text = {})
{
    auto offer = std::make_unique<QMimeData>();
    if (!urls.isEmpty()) {
        offer->setUrls(urls);
    }
    if (!text.isEmpty()) {
        offer->setText(text);
    }
    return offer;
}

}  // namespace

// The tests share form_ and folder_ from the fixture and the global ModelDir. A test that saves
// without loading first has to point ModelDir at the fixture's folder itself, or the file would go
// elsewhere.
class WindowTest : public WindowFixture {
    Q_OBJECT

private:
    // Where the chooser opens at its next run and what it shows pre-filled, seen by pressing
    // "Load .obj" and cancelling.
    struct ChooserStart {
        QString title;
        QStringList filters;
        // Starts as a mode the program doesn't use, so the comparison with ExistingFile fails if
        // the chooser was never seen.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QString folder;
        QStringList prefilled;
        QString nameField;
    };
    // The click returns only after the chooser has closed, so the fields are filled by then.
    // Cancelling also empties the editor, so a test must check its script before it calls this.
    ChooserStart NextChooserStart()
    {
        ChooserStart start;
        const PendingAnswer look = AnswerNextModal<QFileDialog>([&start](QFileDialog* chooser) {
            start.title = chooser->windowTitle();
            start.filters = chooser->nameFilters();
            start.mode = chooser->fileMode();
            // absolutePath() ends without a separator and uses "/" on every platform. Adding one
            // and converting gives the form ModelDir and FolderWithSeparator() have.
            start.folder = QDir::toNativeSeparators(chooser->directory().absolutePath() + u'/');
            start.prefilled = chooser->selectedFiles();
            start.nameField = FileNameField(chooser)->text();
            chooser->reject();
        });
        form_->Button1->click();
        return start;
    }

private slots:
    // Runs before every row, not once for the class. When it fails, Qt Test skips the test itself,
    // so the tests can use form_ without checking it.
    void init() { QVERIFY(OpenWindow()); }
    void cleanup() { CloseWindow(); }

    void windowOpensAsLaidOut()
    {
        QCOMPARE(form_->windowTitle(), QStringLiteral("KRO Obj Importer"));
        QCOMPARE(form_->geometry(), QRect(380, 165, 549, 423));
        QCOMPARE(form_->Memo1->toPlainText(), QString());
        QVERIFY(!form_->CheckBox1->isChecked());
        QVERIFY(!form_->CheckBox1->isTristate());
        // The tab order test counts on this: its first Tab starts from the Load button.
        QCOMPARE(QApplication::focusWidget(), form_->Button1);
        QCOMPARE(form_->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form_->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // With both scroll bars off, wrapping at the widget's width is what keeps long lines in
        // view.
        QCOMPARE(form_->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form_->Memo1->font(), form_->font());
        QVERIFY(!form_->windowIcon().isNull());
        // Bump Map says when it takes effect, as it changes no script already shown.
        QVERIFY(form_->CheckBox1->toolTip().contains(QStringLiteral("next load")));
    }

    void controlsSitWhereTheLayoutPutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("sansFont");
        QTest::addRow("Load button")
            << "Button1" << QRect(184, 368, 112, 44) << "Load .obj" << true;
        // The editor is no button, so its caption isn't compared, and its font is checked against
        // the window's in the test above.
        QTest::addRow("editor") << "Memo1" << QRect(8, 8, 536, 354) << "" << false;
        QTest::addRow("Save button") << "Button2" << QRect(376, 368, 91, 44) << "Save .cfg" << true;
        QTest::addRow("Bump Map") << "CheckBox1" << QRect(16, 376, 112, 36) << "Bump Map" << true;
    }

    void controlsSitWhereTheLayoutPutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, sansFont);
        // Looks the control up by object name, so the names in the table have to match the ones
        // set in the window.
        auto* control = form_->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        // QAbstractButton covers the two push buttons and the check box alike. For the editor the
        // cast gives null and the caption is left out.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(button->text(), caption);
        }
        if (sansFont) {
            QCOMPARE(control->font().family(), QStringLiteral("Sans"));
            QCOMPARE(control->font().pixelSize(), 16);
        }
        // Resizing the window moves and stretches nothing.
        form_->resize(900, 700);
        QCOMPARE(control->geometry(), geometry);
        // Smaller than the layout on purpose: the Save button starts at x 376, well outside a
        // window 200 wide, and still has to stay where it is.
        form_->resize(200, 150);
        QCOMPARE(control->geometry(), geometry);
    }

    // Starts from the Load button and ends on it again, so the four steps make the full circle.
    // The second Tab is pressed in the editor, which has to pass the focus on instead of inserting
    // a tab character.
    void tabWalksTheControlsInLayoutOrder()
    {
        const QList<QWidget*> order = {form_->Memo1, form_->Button2, form_->CheckBox1,
                                       form_->Button1};
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }

    void returnInTheEditorStartsALineAndPressesNoButton()
    {
        // Counts the dialogs that open while it lives. Return and Escape in the editor must not
        // reach a button or close anything, so the count has to stay at zero.
        ModalWatcher watcher;
        form_->Memo1->setFocus();
        QTest::keyClicks(form_->Memo1, QStringLiteral("ab"));
        QTest::keyClick(form_->Memo1, Qt::Key_Return);
        TypeText(form_->Memo1, QStringLiteral("c\u00e9"));
        // Qt keeps a Shift+Return break inside its paragraph, as a line separator: the
        // user's break all the same.
        QTest::keyClick(form_->Memo1, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(form_->Memo1, QStringLiteral("d"));
        QTest::keyClick(form_->Memo1, Qt::Key_Escape);
        // Both breaks come out as CR LF, whether made by Return or Shift+Return, and there is none
        // after "d" because none was typed.
        QCOMPARE(ScriptEditorText(*form_->Memo1), std::string("ab\r\nc\xC3\xA9\r\nd"));
        QCOMPARE(watcher.seen(), 0);
    }

    void returnOnAFocusedButtonPressesIt()
    {
        bool chooserOpened = false;
        const PendingAnswer cancel =
            AnswerNextModal<QFileDialog>([&chooserOpened](QFileDialog* chooser) {
                chooserOpened = true;
                chooser->reject();
            });
        // The focus has to be on the button first, as Return acts on the focused control.
        form_->Button1->setFocus();
        QTest::keyClick(form_->Button1, Qt::Key_Return);
        QVERIFY(chooserOpened);
    }

    // The rows are the three controls other than the Load button, so each shortcut is tried from a
    // place where it isn't the focused button's own key.
    void ctrlOAndCtrlSActAsTheButtonsFromAnywhere_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addRow("editor") << "Memo1";
        QTest::addRow("Bump Map") << "CheckBox1";
        QTest::addRow("Save button") << "Button2";
    }

    void ctrlOAndCtrlSActAsTheButtonsFromAnywhere()
    {
        QFETCH(QString, focus);
        auto* focused = form_->findChild<QWidget*>(focus);
        QVERIFY(focused);
        QVERIFY(form_->Button1->toolTip().contains(QStringLiteral("Ctrl+O")));
        QVERIFY(form_->Button2->toolTip().contains(QStringLiteral("Ctrl+S")));

        // Some other text first, so the comparison after Ctrl+O can't pass on a script that was
        // there already.
        SetScriptEditorText(*form_->Memo1, "edited\r\n");
        focused->setFocus();
        {
            const PendingAnswer choice = ChooseInNextChooser(CopyModel(QStringLiteral("ship.obj")));
            QTest::keyClick(focused, Qt::Key_O, Qt::ControlModifier);
            // Waits with events running, as the load may end only after keyClick has returned.
            QTRY_COMPARE(QByteArray::fromStdString(ScriptEditorText(*form_->Memo1)),
                         ReadAll(TestDataPath(QStringLiteral("ship_plain.cfg"))));
        }
        QCOMPARE(QString::fromStdString(ModelDir), FolderWithSeparator());
        // Keys go where the focus is, and it comes back once the chooser has gone.
        QTRY_COMPARE(QApplication::focusWidget(), focused);

        // The key goes to the button, not into the text: the saved file is the script.
        const auto box = AnswerNextBox(QStringLiteral("OK"));
        QTest::keyClick(focused, Qt::Key_S, Qt::ControlModifier);
        // The text is filled in when the box opens and is answered, so waiting for it also means
        // that the file can be read in the next step.
        QTRY_COMPARE(box->text,
                     QStringLiteral("Saved to \"%1obj.cfg\"").arg(FolderWithSeparator()));
        QCOMPARE(ReadAll(folder_->filePath(QStringLiteral("obj.cfg"))),
                 ReadAll(TestDataPath(QStringLiteral("ship_plain.cfg"))));
        QTRY_COMPARE(QApplication::focusWidget(), focused);
    }

    void ctrlOReportsAFailedLoadAsTheButtonDoes()
    {
        const QString unreadable = folder_->filePath(QStringLiteral("folder.obj"));
        QVERIFY(QDir().mkdir(unreadable));
        // Kept to show that a failed load leaves the remembered folder alone, although the chooser
        // did return a path in another folder.
        const std::string before = ModelDir;
        form_->Memo1->setFocus();
        const PendingAnswer choice = ChooseInNextChooser(unreadable);
        const auto box = AnswerNextBox(QStringLiteral("&OK"));
        QTest::keyClick(form_->Memo1, Qt::Key_O, Qt::ControlModifier);
        // Compares the first line only. The fixed sentences that follow it are covered where the
        // whole report is compared.
        QTRY_COMPARE(box->text.section(u'\n', 0, 0),
                     QStringLiteral("Unable to open file \"%1\".")
                         .arg(QDir::toNativeSeparators(unreadable)));
        // The icon tells a failure from the confirmation after a save, which has none.
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);
    }

    void loadFillsTheEditorWithTheScript_data()
    {
        QTest::addColumn<bool>("bumpMap");
        QTest::addColumn<QString>("golden");
        QTest::addRow("with bump map") << true << "ship_bump_map.cfg";
        QTest::addRow("without bump map") << false << "ship_plain.cfg";
    }

    void loadFillsTheEditorWithTheScript()
    {
        QFETCH(bool, bumpMap);
        QFETCH(QString, golden);
        // Has to come before the load, since the option is read when the script is made.
        form_->CheckBox1->setChecked(bumpMap);
        Load(CopyModel(QStringLiteral("ship.obj")));
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(*form_->Memo1)),
                 ReadAll(TestDataPath(golden)));
        QCOMPARE(QString::fromStdString(ModelDir), FolderWithSeparator());

        // Toggling the option afterwards leaves the script as it is.
        form_->CheckBox1->click();
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(*form_->Memo1)),
                 ReadAll(TestDataPath(golden)));

        // Saved unedited, the file is the script byte for byte, confirmed with its path.
        const auto box = AnswerNextBox(QStringLiteral("OK"));
        // Save writes into ModelDir, which the load set to the model's folder, so obj.cfg appears
        // beside ship.obj.
        form_->Button2->click();
        QCOMPARE(ReadAll(folder_->filePath(QStringLiteral("obj.cfg"))),
                 ReadAll(TestDataPath(golden)));
        QCOMPARE(box->caption, ApplicationTitle(QCoreApplication::applicationFilePath()));
        QCOMPARE(box->text, QStringLiteral("Saved to \"%1obj.cfg\"").arg(FolderWithSeparator()));
        QCOMPARE(box->icon, QMessageBox::NoIcon);
        // One button only: there is nothing to decide after a successful save, unlike the failure
        // report with its OK and Cancel.
        QCOMPARE(box->buttons, QStringList{QStringLiteral("OK")});
    }

    void cancelledChooserEmptiesTheEditorAndKeepsTheFolder()
    {
        const std::string before = ModelDir;
        // Text in the editor beforehand shows that it is the cancelled chooser that empties it.
        SetScriptEditorText(*form_->Memo1, "edited script\r\n");
        const PendingAnswer cancel = CancelNextChooser();
        form_->Button1->click();
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);

        // With an empty editor, Save does nothing at all.
        ModelDir = FolderWithSeparator().toStdString();
        ModalWatcher watcher;
        form_->Button2->click();
        QVERIFY(!QFile::exists(folder_->filePath(QStringLiteral("obj.cfg"))));
        QCOMPARE(watcher.seen(), 0);
    }

    void chooserStartsInTheProgramFolderThenRemembersTheLastChoice()
    {
        const QString programFolder =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/');
        // Before any load ModelDir is the program's folder, with its separator, and the chooser
        // has to open there with an empty name field.
        QCOMPARE(QString::fromStdString(ModelDir), programFolder);
        const ChooserStart first = NextChooserStart();
        QCOMPARE(first.title, QStringLiteral("Open existing file"));
        QCOMPARE(first.filters, QStringList{QStringLiteral("Wavefront obj (*.obj)")});
        QCOMPARE(first.mode, QFileDialog::ExistingFile);
        QCOMPARE(first.folder, programFolder);
        QCOMPARE(first.nameField, QString());

        // The capitals are deliberate: the chooser has to accept the extension in any case and
        // give the name back exactly as it was.
        const QString model = CopyModel(QStringLiteral("Ship.OBJ"));
        Load(model);
        const ChooserStart next = NextChooserStart();
        QCOMPARE(next.folder, FolderWithSeparator());
        // The whole path is compared, so the folder and the name both have to come from the last
        // load.
        QCOMPARE(next.prefilled, QStringList{model});
    }

    void cancelledChooserForgetsAPathItRefused_data()
    {
        QTest::addColumn<bool>("chosenBefore");
        QTest::addColumn<QString>("typed");
        // Two kinds of refusal: in "gone/ship.obj" the folder doesn't exist, in "gone.obj" only
        // the file doesn't. Each is tried with and without an earlier choice to go back to.
        QTest::addRow("no folder, before any choice") << false << "gone/ship.obj";
        QTest::addRow("no file, before any choice") << false << "gone.obj";
        QTest::addRow("no folder, after a choice") << true << "gone/ship.obj";
        QTest::addRow("no file, after a choice") << true << "gone.obj";
    }

    // The chooser refuses a typed path to nothing and stays open; the user cancels it. The
    // next run shows the last choice's name, or none before any, not the refused path.
    void cancelledChooserForgetsAPathItRefused()
    {
        QFETCH(bool, chosenBefore);
        QFETCH(QString, typed);
        QStringList expected;
        if (chosenBefore) {
            const QString model = CopyModel(QStringLiteral("ship.obj"));
            Load(model);
            expected = {model};
        }
        const QString refused = folder_->filePath(typed);
        bool stayedOpen = false;
        const PendingAnswer typing = AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
            // Types the path instead of selecting it, because a path to nothing can't be picked
            // from the list.
            TypeFileName(chooser, refused);
            // Qt's own dialog refuses it with a warning of its own, and stays open.
            const auto warning = AnswerNextBox(QStringLiteral("OK"));
            static_cast<QDialog*>(chooser)->accept();  // as its Open button does
            // Has to be read before reject(), which closes the chooser in either case.
            stayedOpen = chooser->isVisible();
            chooser->reject();
        });
        form_->Button1->click();
        QVERIFY(stayedOpen);
        QVERIFY(form_->Memo1->document()->isEmpty());
        const ChooserStart next = NextChooserStart();
        // With "ship.obj" loaded before, that name has to be back, whatever was typed in between.
        // Without an earlier choice the field has to be empty again.
        QCOMPARE(next.nameField, chosenBefore ? QStringLiteral("ship.obj") : QString());
        if (chosenBefore) {
            QCOMPARE(next.prefilled, expected);
        }
    }

    void chooserListsModelsInAnyLetterCase()
    {
        CopyModel(QStringLiteral("UPPER.OBJ"));
        CopyModel(QStringLiteral("lower.obj"));
        CopyModel(QStringLiteral("Mixed.Obj"));
        // Has the content of a model but another extension, so it must not be listed: the filter
        // goes by name.
        QFile::copy(TestDataPath(QStringLiteral("ship.obj")),
                    folder_->filePath(QStringLiteral("other.txt")));
        QStringList listed;
        const PendingAnswer listing = AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
            chooser->setDirectory(folder_->path());
            // The listing fills asynchronously; give it until it shows the models.
            QTRY_VERIFY_WITH_TIMEOUT(chooser->findChildren<QAbstractItemView*>().size() > 0, 5000);
            auto* view = chooser->findChildren<QAbstractItemView*>().constFirst();
            // Three models are expected, so fewer rows means that the folder is still being read.
            QTRY_VERIFY_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()) >= 3, 5000);
            // The dialog's model is a tree of folders, so both the count and the rows have to be
            // taken under the view's root index, which is the folder shown.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            }
            chooser->reject();
        });
        form_->Button1->click();
        // The dialog's own order doesn't matter here. QStringList sorts by code unit, with
        // capitals before small letters, which gives "Mixed.Obj", "UPPER.OBJ", "lower.obj". A
        // fourth entry would make the comparison fail.
        listed.sort();
        QCOMPARE(listed, (QStringList{QStringLiteral("Mixed.Obj"), QStringLiteral("UPPER.OBJ"),
                                      QStringLiteral("lower.obj")}));
    }

    void chooserRefusesAChoiceThatVanished_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // When the folder is gone the message names the folder, without the file and without a
        // separator at its end. The %1 stands for the test folder, which brings its own separator.
        QTest::addRow("folder gone") << "gone/ship.obj"
                                     << "Path must exist"
                                     << "The path \"%1gone\" does not exist.";
        QTest::addRow("file gone") << "gone.obj"
                                   << "File must exist"
                                   << "The file \"%1gone.obj\" does not exist.";
    }

    void chooserRefusesAChoiceThatVanished()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        const std::string before = ModelDir;
        // Both answers have to be in place before the click: the chooser closes with the path, and
        // the refusal opens while the same click is still running.
        const PendingAnswer choice = ChooseInNextChooser(folder_->filePath(relativePath));
        const auto box = AnswerNextBox(QStringLiteral("Cancel"));
        form_->Button1->click();
        QCOMPARE(box->caption, caption);
        QCOMPARE(box->text, text.arg(FolderWithSeparator()));
        QCOMPARE(box->icon, QMessageBox::Critical);
        QCOMPARE(box->buttons, QStringList{QStringLiteral("Cancel")});
        // A refused choice ends like a cancelled one: the editor is empty and the folder is the
        // old one.
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);
    }

    void failedLoadIsReportedAndOkGoesOn()
    {
        // A folder named like a model can be chosen but not read as one.
        const QString unreadable = folder_->filePath(QStringLiteral("folder.obj"));
        QVERIFY(QDir().mkdir(unreadable));
        const std::string before = ModelDir;
        // The chooser's answer and the report's answer are for different dialog types, so both can
        // wait at the same time.
        const PendingAnswer choice = ChooseInNextChooser(unreadable);
        const auto box = AnswerNextBox(QStringLiteral("&OK"));
        form_->Button1->click();
        QCOMPARE(box->caption, ApplicationTitle(QCoreApplication::applicationFilePath()));
        // Here the whole report is compared, in the form the box shows it, with the fixed
        // sentences included.
        QCOMPARE(box->text, FailureReportShown(QStringLiteral("Unable to open file \"%1\".")
                                                   .arg(QDir::toNativeSeparators(unreadable))));
        QCOMPARE(box->icon, QMessageBox::Critical);
        QCOMPARE(box->buttons, (QStringList{QStringLiteral("&OK"), QStringLiteral("Cancel")}));
        // OK is the default, so a plain Return goes on with the program and doesn't choose the
        // button that ends it.
        QCOMPARE(box->defaultButton, QStringLiteral("&OK"));
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);

        // The window is usable again: the next load works.
        Load(CopyModel(QStringLiteral("ship.obj")));
        QVERIFY(!form_->Memo1->document()->isEmpty());
    }

    void runningOutOfMemoryIsReportedAsSuch()
    {
        // Uses the guard directly, as running out of memory can't be brought about by a click. The
        // caption is arbitrary and only has to reach the box unchanged.
        FailureGuard guard(form_.get(), QStringLiteral("caption"));
        const auto box = AnswerNextBox(QStringLiteral("&OK"));
        // The exception must end inside Run. If it came out, the test would fail here and no box
        // would be seen.
        guard.Run([] { throw std::bad_alloc(); });
        QCOMPARE(box->caption, QStringLiteral("caption"));
        QCOMPARE(box->text.section(u'\n', 0, 0), QStringLiteral("Out of memory."));
    }

    void failedSaveIsReportedAndKeepsTheEditor()
    {
        // This folder is never created, so the save can't create its file there.
        const QString gone = FolderWithSeparator() + QStringLiteral("gone") + QDir::separator();
        ModelDir = gone.toStdString();
        SetScriptEditorText(*form_->Memo1, "kept\r\n");
        const auto box = AnswerNextBox(QStringLiteral("&OK"));
        form_->Button2->click();
        QCOMPARE(box->text.section(u'\n', 0, 0),
                 QStringLiteral("Unable to create file \"%1obj.cfg\".").arg(gone));
        // A failed save keeps the text, so the user can try again. A failed load leaves the editor
        // empty.
        QCOMPARE(ScriptEditorText(*form_->Memo1), std::string("kept\r\n"));
        QCOMPARE(ModelDir, gone.toStdString());
    }

    void windowMovesOntoTheScreenOnlyWhenItDoesNotFit_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect layout(380, 165, 549, 423);
        QTest::addRow("fits") << layout << QRect(0, 0, 1280, 1024) << QPoint(380, 165);
        // The edges touch on all sides, which still counts as fitting, so nothing moves.
        QTest::addRow("fits exactly") << layout << QRect(380, 165, 549, 423) << QPoint(380, 165);
        // The right edge would be at 380 + 549 = 929, beyond 800, so x becomes 800 - 549 = 251.
        // The y value fits and stays.
        QTest::addRow("too far right") << layout << QRect(0, 0, 800, 600) << QPoint(251, 165);
        // The same rule downwards: 165 + 423 = 588 is beyond 500, so y becomes 500 - 423 = 77.
        QTest::addRow("too low") << layout << QRect(0, 0, 1024, 500) << QPoint(380, 77);
        // The area doesn't start at zero: 380 lies left of 400 and 165 above 200, so the frame
        // moves to the area's corner.
        QTest::addRow("above and left of a panel")
            << layout << QRect(400, 200, 800, 600) << QPoint(400, 200);
        // x becomes 1280 - 1098 = 182, while y stays, as 165 + 846 = 1011 is still within 1024.
        QTest::addRow("twice as large, fits when moved")
            << QRect(380, 165, 1098, 846) << QRect(0, 0, 1280, 1024) << QPoint(182, 165);
        // When one side is larger than the area, both coordinates go to the corner. The height
        // would fit at y 165 here, ending at 588 of 620, and y becomes 20 all the same.
        QTest::addRow("wider than the area") << layout << QRect(10, 20, 500, 600) << QPoint(10, 20);
        QTest::addRow("higher than the area")
            << layout << QRect(10, 20, 1000, 400) << QPoint(10, 20);
    }

    void windowMovesOntoTheScreenOnlyWhenItDoesNotFit()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        // Works on rectangles alone, so sizes of screen the test machine doesn't have can be tried
        // and no window is moved.
        QCOMPARE(FramePositionOnScreen(frame, available), expected);
    }

    void focusGoesBackToTheControlThatHadIt_data()
    {
        QTest::addColumn<QString>("modal");
        QTest::addRow("chooser cancelled") << "chooser";
        QTest::addRow("chooser's own refusal") << "refusal";
        QTest::addRow("confirmation") << "confirmation";
        QTest::addRow("failure report") << "failure";
    }

    void focusGoesBackToTheControlThatHadIt()
    {
        QFETCH(QString, modal);
        // The control the user left the focus on; the actions are started without moving it.
        form_->CheckBox1->setFocus();
        QCOMPARE(QApplication::focusWidget(), form_->CheckBox1);
        // The confirmation row saves for real, so the file has to land in the test's folder.
        ModelDir = FolderWithSeparator().toStdString();
        if (modal == u"chooser" || modal == u"refusal") {
            const PendingAnswer choice =
                modal == u"chooser"
                    ? CancelNextChooser()
                    : ChooseInNextChooser(folder_->filePath(QStringLiteral("gone.obj")));
            // Used by the refusal row only. In the cancelled row no box opens, and the answer
            // lapses at the end of this block.
            const auto refusal = AnswerNextBox(QStringLiteral("Cancel"));
            form_->Button1->click();
        } else {
            if (modal == u"failure") {
                // Sends the save into a folder that doesn't exist, which turns the confirmation
                // into a failure report.
                ModelDir = folder_->filePath(QStringLiteral("gone/")).toStdString();
            }
            // Save does nothing with an empty editor, and then no box would open to take the focus
            // away.
            SetScriptEditorText(*form_->Memo1, "script\r\n");
            const auto box =
                AnswerNextBox(modal == u"failure" ? QStringLiteral("&OK") : QStringLiteral("OK"));
            form_->Button2->click();
            // Proves that a box did open. Otherwise the focus would never have left and the check
            // below would say nothing.
            QVERIFY(!box->caption.isEmpty());
        }
        // The window gets active again only after some events have run, and focusWidget() is null
        // as long as no window of the program is active.
        QTRY_COMPARE(QApplication::activeWindow(), form_.get());
        QCOMPARE(QApplication::focusWidget(), form_->CheckBox1);
    }

    void chooserTakesItsCompletionListAlong()
    {
#ifdef Q_OS_WIN
        // There the dialog trims a path typed by sent keys to a name in its folder and then
        // ignores the Return; the Windows end-to-end test types a path with real keys.
        QSKIP("keys sent to Qt's own dialog on the windows platform do not act as typed ones");
#endif
        const QString model = CopyModel(QStringLiteral("ship.obj"));
        CopyModel(QStringLiteral("ship2.obj"));  // so the typed name has completions
        bool listShown = false;
        bool closedByKeys = false;
        const PendingAnswer typing = AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Typed keys reach the field once the chooser is up with the focus in it.
            QVERIFY(QTest::qWaitFor([name] { return name->hasFocus(); }, 5000));
            name->clear();
            // Leaves out ".obj", so what is typed ends in "ship" and both "ship.obj" and
            // "ship2.obj" complete it.
            QTest::keyClicks(name, model.chopped(4));
            // The list opens once the folder has been read, in the background.
            listShown =
                QTest::qWaitFor([name] { return name->completer()->popup()->isVisible(); }, 5000);
            QTest::keyClicks(name, QStringLiteral(".obj"));
            // An open popup takes the keyboard, so the Return goes where a real key would: to the
            // list if it is up, otherwise to the name field.
            QWidget* keys = QApplication::activePopupWidget() != nullptr
                                ? QApplication::activePopupWidget()
                                : name;
            QTest::keyClick(keys, Qt::Key_Return);
            if (chooser->isVisible()) {  // the list took the first Return, as it does for a user
                QTest::keyClick(name, Qt::Key_Return);
            }
            closedByKeys = !chooser->isVisible();
            if (!closedByKeys) {  // fail the test rather than wait on the chooser forever
                chooser->reject();
            }
        });
        form_->Button1->click();
        // Checked first, because a chooser that the keys didn't close makes the later checks
        // meaningless.
        QVERIFY(closedByKeys);
        QVERIFY(listShown);
        QVERIFY(!form_->Memo1->document()->isEmpty());
        // Lets the closing of the list finish before looking for windows left over.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        // activePopupWidget() shows just the popup in control, so the top-level windows are
        // searched too for a list that is still visible without its chooser.
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY(!window->isVisible() || window->windowType() != Qt::Popup);
        }
    }

    void anAnswerNotUsedEndsWithItsTest()
    {
        bool answered = false;
        {
            // The inner block ends the answer's life before any box has opened, as a test does
            // that returns without using it.
            const PendingAnswer unused =
                AnswerNextModal<QMessageBox>([&answered](QMessageBox* box) {
                    answered = true;
                    box->reject();
                });
        }
        QMessageBox box;
        // The box closes itself after 100 ms. That gives an answer still waiting the time to act,
        // which would set the flag.
        QTimer::singleShot(100, &box, &QDialog::accept);
        box.exec();
        QVERIFY(!answered);
    }

    void droppedModelLoadsAsIfChosen_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("alsoAsText");
        QTest::addColumn<QString>("name");
        QTest::addRow("on the editor") << "editor" << false << "ship.obj";
        // With text in the offer as well, the editor could paste the address by its usual
        // handling. The load has to win.
        QTest::addRow("on the editor, offered as text too") << "editor" << true << "ship.obj";
        QTest::addRow("on a button") << "window" << false << "ship.obj";
        QTest::addRow("named in capitals") << "editor" << false << "MODEL.OBJ";
        QTest::addRow("named in mixed case") << "window" << false << "Model.Obj";
    }

    void droppedModelLoadsAsIfChosen()
    {
        QFETCH(QString, target);
        QFETCH(bool, alsoAsText);
        QFETCH(QString, name);
        // Qt delivers drops on a scroll area to its viewport, so that is the editor's target, not
        // Memo1 itself. The cast gives both branches the same type.
        QWidget* onto =
            target == u"editor" ? form_->Memo1->viewport() : static_cast<QWidget*>(form_.get());
        const QString model = CopyModel(name);
        const QUrl url = QUrl::fromLocalFile(model);
        const auto offer = OfferOf({url}, alsoAsText ? url.toString() : QString());
        // With Bump Map on, the result has to be the bump map script, so a drop reads the option
        // as the Load button does.
        form_->CheckBox1->setChecked(true);
        SetScriptEditorText(*form_->Memo1, "edited script\r\n");

        QVERIFY(DragOver(onto, *offer));
        QVERIFY(DropOn(onto, *offer));
        // The script names the model's file in quotes. The expected one was made from "ship.obj",
        // so that name is replaced by the dropped one, with its capitals kept.
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(*form_->Memo1)),
                 ReadAll(TestDataPath(QStringLiteral("ship_bump_map.cfg")))
                     .replace("\"ship.obj\"", '"' + name.toUtf8() + '"'));
        QCOMPARE(QString::fromStdString(ModelDir), FolderWithSeparator());

        // The chooser follows as after a choice: it opens in the model's folder with it pre-filled.
        const ChooserStart next = NextChooserStart();
        QCOMPARE(next.folder, FolderWithSeparator());
        QCOMPARE(next.prefilled, QStringList{model});
    }

    void dropsOfAnythingButOneModelFileAreRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("offered");
        for (const char* target : {"editor", "window"}) {
            QTest::addRow("two files on the %s", target) << target << "two files";
            QTest::addRow("a web address on the %s", target) << target << "web";
            QTest::addRow("a folder on the %s", target) << target << "folder";
            QTest::addRow("a picture on the %s", target) << target << "picture.png";
            // Contains ".obj", but not at the end, so a test for the extension anywhere in the
            // name would wrongly accept it.
            QTest::addRow("a model's copy named otherwise on the %s", target)
                << target << "ship.obj.bak";
        }
    }

    void dropsOfAnythingButOneModelFileAreRefused()
    {
        QFETCH(QString, target);
        QFETCH(QString, offered);
        QWidget* onto =
            target == u"editor" ? form_->Memo1->viewport() : static_cast<QWidget*>(form_.get());
        const QString model = CopyModel(QStringLiteral("ship.obj"));
        QList<QUrl> urls;
        // Each of the two files would be accepted alone, so it is their number that is refused.
        if (offered == u"two files") {
            urls = {QUrl::fromLocalFile(model),
                    QUrl::fromLocalFile(CopyModel(QStringLiteral("other.obj")))};
        } else if (offered == u"web") {
            urls = {QUrl(QStringLiteral("https://example.org/ship.obj"))};
        } else if (offered == u"folder") {
            urls = {QUrl::fromLocalFile(folder_->path())};
        } else {
            // The copy is made under the offered name, so the refusal depends on the name and not
            // on what the file holds.
            urls = {QUrl::fromLocalFile(CopyModel(offered))};
        }
        // File managers offer the addresses as text as well; the editor must not paste them.
        const auto offer = OfferOf(urls, urls.constFirst().toString());
        SetScriptEditorText(*form_->Memo1, "kept\r\n");
        const std::string before = ModelDir;
        ModalWatcher watcher;

        QVERIFY(!DragOver(onto, *offer));
        // The drop is sent although the drag was refused, so the drop handler has to refuse by
        // itself too.
        QVERIFY(!DropOn(onto, *offer));
        QCOMPARE(ScriptEditorText(*form_->Memo1), std::string("kept\r\n"));
        QCOMPARE(ModelDir, before);
        // A refused drop is silent: the pointer has shown it already, and no box opens.
        QCOMPARE(watcher.seen(), 0);
    }

    void droppedTextIsTheEditorsToInsert()
    {
        SetScriptEditorText(*form_->Memo1, "ab\r\n");
        const auto offer = OfferOf({}, QStringLiteral("dropped"));
        const std::string before = ModelDir;
        QVERIFY(!DragOver(form_.get(), *offer));  // beside the editor there is nowhere to put it
        QVERIFY(DragOver(form_->Memo1->viewport(), *offer));
        // Close to the top left corner, where the nearest text position is before "ab", so the
        // inserted text comes first.
        QVERIFY(DropOn(form_->Memo1->viewport(), *offer, {1, 1}));
        QCOMPARE(ScriptEditorText(*form_->Memo1), std::string("droppedab\r\n"));
        QCOMPARE(ModelDir, before);
    }

    void droppedModelThatFailsIsReportedAndChangesNothing()
    {
#ifdef _WIN32
        // A model another program is writing passes the drop and the chooser's check, but
        // the load's open does not share with a writer.
        const QString model = CopyModel(QStringLiteral("held.obj"));
        // Stays open until the test ends, as the load may run only while the drop's events are
        // processed.
        QFile writer(model);
        QVERIFY(writer.open(QIODevice::Append));
#else
        // A pipe named like a model passes the drop and the chooser's check, but is no model.
        const QString model = folder_->filePath(QStringLiteral("pipe.obj"));
        QCOMPARE(::mkfifo(QFile::encodeName(model).constData(), 0600), 0);
#endif
        SetScriptEditorText(*form_->Memo1, "emptied by the load\r\n");
        // ModelDir must only follow a load that worked, so the model's folder must not show up in
        // it afterwards.
        const std::string before = ModelDir;
        const auto offer = OfferOf({QUrl::fromLocalFile(model)});
        // Arranged before the drop, because DropOn runs the event loop and the report may open
        // within it.
        const auto report = AnswerNextBox(QStringLiteral("&OK"));
        QVERIFY(DragOver(form_->Memo1->viewport(), *offer));
        QVERIFY(DropOn(form_->Memo1->viewport(), *offer));
        QTRY_COMPARE(report->caption, ApplicationTitle(QCoreApplication::applicationFilePath()));
        QCOMPARE(
            report->text.section(u'\n', 0, 0),
            QStringLiteral("Unable to open file \"%1\".").arg(QDir::toNativeSeparators(model)));
        // The load empties the editor even when it fails, as it does after a failed choice in the
        // chooser.
        QVERIFY(form_->Memo1->document()->isEmpty());
        QCOMPARE(ModelDir, before);
    }

    void typedTextIsSavedByteForByte()
    {
        ModelDir = FolderWithSeparator().toStdString();
        form_->Memo1->setFocus();
        // A line far wider than the editor wraps on screen but stays one line.
        const QString longLine(400, u'w');
        QTest::keyClicks(form_->Memo1, longLine);
        QTest::keyClick(form_->Memo1, Qt::Key_Return);
        // The no-break space has to be saved as C2 A0, not as a plain space, and the accented
        // letter as C3 A9.
        TypeText(form_->Memo1, QStringLiteral("\u00e9\u00a0x"));
        const auto box = AnswerNextBox(QStringLiteral("OK"));
        form_->Button2->click();
        // One CR LF for the one Return: the places where the long line wraps on screen add
        // nothing, and no break is added at the end.
        QCOMPARE(ReadAll(folder_->filePath(QStringLiteral("obj.cfg"))),
                 longLine.toUtf8() + "\r\n\xC3\xA9\xC2\xA0x");
    }
};

// The generated moc code follows below because the Q_OBJECT class is defined in this .cpp, and it
// has to come after the class.
KRO_OFFSCREEN_TEST_MAIN(WindowTest)
#include "window_test.moc"
