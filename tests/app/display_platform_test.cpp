/*
 * Checks how the Qt platform is picked from the environment, and how the program ends when no
 * platform starts. The table-driven test sets both variables inside this process, calls
 * PreferX11Display() and reads back QT_QPA_PLATFORM. The other starts the program as a child
 * process with an environment of its own, so its exit code and error output can be examined.
 */
#include "offscreen_main.h"

#include "display_platform.h"

#include <QProcess>
#include <QTest>

namespace {

// Sets an environment variable for one test (a null value unsets it) and puts the old value
// back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name),
          had_(qEnvironmentVariableIsSet(name)),
          old_(qgetenv(name))
    {
        // The members have already read the old state by now. Null and empty differ here:
        // QByteArray() unsets the variable, while QByteArray("") leaves it set but empty.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

class DisplayPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void x11ComesFirstWhereThereIsAnXDisplay_data()
    {
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("platforms");
        QTest::addRow("X display") << QByteArray() << QByteArray(":0") << QByteArray("xcb;wayland");
        QTest::addRow("no X display") << QByteArray() << QByteArray() << QByteArray("wayland");
        QTest::addRow("empty choice counts as none")
            << QByteArray("") << QByteArray(":0") << QByteArray("xcb;wayland");
        QTest::addRow("the user's choice")
            << QByteArray("wayland") << QByteArray(":0") << QByteArray("wayland");
        QTest::addRow("the user's choice without an X display")
            << QByteArray("xcb") << QByteArray() << QByteArray("xcb");
    }

    void x11ComesFirstWhereThereIsAnXDisplay()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, platforms);
        // The test's main may have put "offscreen" here, which would pass for a user's choice; a
        // null `chosen` removes it.
        const ScopedVariable platform("QT_QPA_PLATFORM", chosen);
        const ScopedVariable x11("DISPLAY", display);
        PreferX11Display();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platforms);
    }

    // The real program, where no platform can start: its own word, never Qt's abort.
    void noPlatformEndsWithTheProgramsOwnWordAndExitCode1()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces any inherited value, such as "offscreen", with which the program could start.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("kro-no-such"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KRO_PROGRAM), {});
        QVERIFY(program.waitForFinished(60'000));
        const QByteArray said = program.readAllStandardError();
        // An abort would show as CrashExit, for which the exit code means nothing, so this is
        // compared first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(said.contains("kro-obj-importer: no window can be shown: "), said.constData());
        // "Reinstalling" comes from Qt's own message about a platform plugin that fails to start.
        QVERIFY2(!said.contains("Reinstalling"), said.constData());
    }
};

KRO_OFFSCREEN_TEST_MAIN(DisplayPlatformTest)
#include "display_platform_test.moc"
