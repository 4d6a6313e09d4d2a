#include "offscreen_main.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The failure report's Cancel ends the whole program, so it is checked on a process.
class FailureExitTest : public QObject {
    Q_OBJECT

private slots:
    void reportAnswerDecidesWhetherTheProgramGoesOn_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::addRow("OK goes on") << "ok" << true;
        QTest::addRow("Cancel ends") << "cancel" << false;
        QTest::addRow("Escape ends") << "escape" << false;
        QTest::addRow("closing the report ends") << "close" << false;
    }

    void reportAnswerDecidesWhetherTheProgramGoesOn()
    {
        QFETCH(QString, answer);
        QFETCH(bool, goesOn);
        QTemporaryDir folder;
        // A folder named like a model can be chosen but not read as one.
        const QString model = folder.filePath(QStringLiteral("folder.obj"));
        QVERIFY(QDir().mkdir(model));

        QProcess program;
        program.start(QStringLiteral(KRO_CANCEL_PROBE), {model, answer});
        QVERIFY(program.waitForFinished(60000));
        const QByteArray output = program.readAllStandardOutput();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(output.contains("report shown"), output.constData());
        QCOMPARE(output.contains("still running"), goesOn);
    }
};

KRO_OFFSCREEN_TEST_MAIN(FailureExitTest)
#include "failure_exit_test.moc"
