#include "offscreen_main.h"

#include "app_title.h"
#include "failure_report.h"
#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QTest>

class TextRulesTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitleIsTheFileNameCutAtItsLastDot_data()
    {
        QTest::addColumn<bool>("windowsRules");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder");
        for (const bool windows : {true, false}) {
            const char* rules = windows ? "Windows" : "POSIX";
            QTest::addRow("%s: no extension", rules) << windows << "/usr/bin/kro-obj-importer" << "kro-obj-importer" << "/usr/bin/";
            QTest::addRow("%s: last dot decides", rules) << windows << "/opt/my.tool.bin" << "my.tool" << "/opt/";
            QTest::addRow("%s: dot in the folder only", rules) << windows << "/opt/v1.2/tool" << "tool" << "/opt/v1.2/";
            QTest::addRow("%s: non-ASCII folder", rules) << windows << "/opt/\u00e9t\u00e9/tool.x" << "tool" << "/opt/\u00e9t\u00e9/";
        }
        QTest::addRow("Windows: Windows program") << true << R"(C:\Tools\converter.exe)" << "converter" << R"(C:\Tools\)";
        QTest::addRow("Windows: drive without folder") << true << "C:tool.exe" << "tool" << "C:";
        QTest::addRow("POSIX: backslash is a name character") << false << R"(/opt/we\ird.bin)" << R"(we\ird)" << "/opt/";
        QTest::addRow("POSIX: colon is a name character") << false << "/opt/x:y/a:b" << "a:b" << "/opt/x:y/";
    }

    void applicationTitleIsTheFileNameCutAtItsLastDot()
    {
        QFETCH(bool, windowsRules);
        QFETCH(QString, program);
        QFETCH(QString, title);
        QFETCH(QString, folder);
        const kro::PathRules rules = windowsRules ? kro::PathRules::Windows : kro::PathRules::Posix;
        QCOMPARE(ApplicationTitle(program, rules), title);
        QCOMPARE(ProgramFolder(program, rules), folder);
    }

    void failureReportAddsOneFullStopAndTheTwoSentences_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstPart");
        QTest::addRow("no full stop") << R"(Unable to open file "/m/a.obj")" << R"(Unable to open file "/m/a.obj".)";
        QTest::addRow("already ends with one") << "Out of memory." << "Out of memory.";
        QTest::addRow("empty message") << "" << "";
    }

    void failureReportAddsOneFullStopAndTheTwoSentences()
    {
        QFETCH(QString, message);
        QFETCH(QString, firstPart);
        QCOMPARE(FailureReportText(message),
                 firstPart + "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
    }

    void editorTextSurvivesTheWidget_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addRow("script") << QByteArray("objload \"a.obj\"\r\n\r\nmdlscale 100\r\n");
        QTest::addRow("no final break") << QByteArray("a\r\nb");
        QTest::addRow("single break") << QByteArray("\r\n");
        QTest::addRow("single space") << QByteArray(" ");
        QTest::addRow("non-ASCII and no-break space") << QByteArray("\xC3\xA9\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\r\n");
        QTest::addRow("empty lines") << QByteArray("\r\n\r\n\r\n");
    }

    void editorTextSurvivesTheWidget()
    {
        QFETCH(QByteArray, text);
        QPlainTextEdit editor;
        SetScriptEditorText(editor, text.toStdString());
        QCOMPARE(QByteArray::fromStdString(ScriptEditorText(editor)), text);
    }

    void editorTextHoldsNoNulAndOnlyValidUtf8()
    {
        QPlainTextEdit editor;
        editor.setPlainText(QStringLiteral("a") + QChar(0) + QChar(0xD800) + QStringLiteral("b"));
        QCOMPARE(ScriptEditorText(editor), std::string("a?b"));
    }
};

KRO_OFFSCREEN_TEST_MAIN(TextRulesTest)
#include "text_rules_test.moc"
