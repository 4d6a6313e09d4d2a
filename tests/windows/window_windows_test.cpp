#include "modal_answer.h"
#include "offscreen_main.h"
#include "window_files.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

// The window with Windows' own paths: backslashes as the system gives them, the program's
// folder as the first save folder, and folders that the ANSI code page cannot name or that
// are longer than the old 260-character limit.
class WindowWindowsTest : public WindowFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(OpenWindow()); }
    void cleanup() { CloseWindow(); }

    void programFolderComesWithBackslashes()
    {
        const QString programFolder =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + u'\\';
        QCOMPARE(QString::fromUtf8(ModelDir.c_str()), programFolder);
        QString chooserFolder;
        const PendingAnswer look = AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
            chooserFolder = QDir::toNativeSeparators(chooser->directory().absolutePath()) + u'\\';
            chooser->reject();
        });
        form_->Button1->click();
        QCOMPARE(chooserFolder, programFolder);
    }

    void modelInAnyFolderLoadsAndSaves_data()
    {
        QTest::addColumn<QString>("subfolder");
        QTest::addRow("beyond the ANSI code page") << QStringLiteral("Modèle Ωμέγα 模型");
        // Four nested folders of 70 characters: the model's path is well over 260.
        const QString seventy(70, u'x');
        QTest::addRow("longer than 260 characters") << QStringList(4, seventy).join(u'\\');
    }

    void modelInAnyFolderLoadsAndSaves()
    {
        QFETCH(QString, subfolder);
        QTemporaryDir temporary;
        const QString folder =
            QDir::toNativeSeparators(temporary.path()) + u'\\' + subfolder + u'\\';
        QVERIFY(QDir().mkpath(folder));
        const QString model = folder + QStringLiteral("ship.obj");
        QVERIFY(QFile::copy(TestDataPath(QStringLiteral("ship.obj")), model));

        form_->CheckBox1->setChecked(true);
        Load(model);
        QCOMPARE(QString::fromUtf8(ModelDir.c_str()), folder);
        QVERIFY(form_->Memo1->toPlainText().startsWith(QStringLiteral("objload \"ship.obj\"")));

        const auto box = AnswerNextBox(QStringLiteral("OK"));
        form_->Button2->click();
        QCOMPARE(box->text, QStringLiteral("Saved to \"%1obj.cfg\"").arg(folder));
        QCOMPARE(ReadAll(folder + QStringLiteral("obj.cfg")),
                 ReadAll(TestDataPath(QStringLiteral("ship_bump_map.cfg"))));
    }
};

KRO_OFFSCREEN_TEST_MAIN(WindowWindowsTest)
#include "window_windows_test.moc"
