#include "offscreen_main.h"

#include "display_platform.h"

#include <QTest>

#include <vector>

namespace {

DisplaySession Session(const QString& x11, const QString& wayland, bool waylandSession = false)
{
    DisplaySession session;
    session.x11Display = x11;
    session.waylandDisplay = wayland;
    session.waylandSession = waylandSession;
    return session;
}

DisplaySession Chosen(DisplaySession session, const QString& platform, const QString& by)
{
    session.chosenPlatform = platform;
    session.chosenBy = by;
    return session;
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name),
          had_(qEnvironmentVariableIsSet(name)),
          old_(qgetenv(name))
    {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

Q_DECLARE_METATYPE(DisplaySession)

class DisplayPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void xcbComesFirstWhereThereIsAnXDisplay_data()
    {
        QTest::addColumn<DisplaySession>("session");
        QTest::addColumn<QString>("platforms");
        QTest::addRow("Wayland desktop with XWayland")
            << Session(":0", "wayland-0", true) << "xcb;wayland";
        QTest::addRow("X11 desktop") << Session(":0", "") << "xcb;wayland";
        QTest::addRow("Wayland-only desktop") << Session("", "wayland-0", true) << "wayland";
        QTest::addRow("no desktop") << Session("", "") << "wayland";
        QTest::addRow("user's choice")
            << Chosen(Session(":0", "wayland-0"), "wayland", "QT_QPA_PLATFORM") << "";
    }

    void xcbComesFirstWhereThereIsAnXDisplay()
    {
        QFETCH(DisplaySession, session);
        QFETCH(QString, platforms);
        QCOMPARE(PreferredPlatforms(session), platforms);
    }

    // Qt reads the environment, and then the command line, which wins.
    void theUsersChoiceComesFromTheEnvironmentOrTheCommandLine_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("by");
        QTest::addRow("none") << QByteArray() << QStringList{} << ""
                              << "";
        QTest::addRow("empty variable") << QByteArray("") << QStringList{} << ""
                                        << "";
        QTest::addRow("variable") << QByteArray("wayland") << QStringList{} << "wayland"
                                  << "QT_QPA_PLATFORM";
        QTest::addRow("option over variable")
            << QByteArray("wayland") << QStringList{"-platform", "xcb"} << "xcb"
            << "-platform";
        QTest::addRow("two dashes")
            << QByteArray() << QStringList{"--platform", "offscreen"} << "offscreen"
            << "-platform";
        QTest::addRow("last option")
            << QByteArray() << QStringList{"-platform", "xcb", "-platform", "wayland"} << "wayland"
            << "-platform";
        QTest::addRow("option without a value") << QByteArray() << QStringList{"-platform"} << ""
                                                << "";
    }

    void theUsersChoiceComesFromTheEnvironmentOrTheCommandLine()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, by);
        const ScopedVariable chosen("QT_QPA_PLATFORM", variable);
        const ScopedVariable x11("DISPLAY", ":7");
        const ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-3");
        const ScopedVariable type("XDG_SESSION_TYPE", "wayland");
        std::vector<QByteArray> texts{"kro-obj-importer"};
        for (const QString& argument : arguments) {
            texts.push_back(argument.toLocal8Bit());
        }
        std::vector<char*> argv;
        for (QByteArray& text : texts) {
            argv.push_back(text.data());
        }
        const DisplaySession session =
            CurrentDisplaySession(static_cast<int>(argv.size()), argv.data());
        QCOMPARE(session.chosenPlatform, platform);
        QCOMPARE(session.chosenBy, by);
        QCOMPARE(session.x11Display, QStringLiteral(":7"));
        QCOMPARE(session.waylandDisplay, QStringLiteral("wayland-3"));
        QVERIFY(session.waylandSession);
    }

    void theMessageSaysWhatIsMissingAndWhatToDo_data()
    {
        QTest::addColumn<DisplaySession>("session");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("message");
        QTest::addRow("Wayland-only desktop without the plugin")
            << Session("", "wayland-0", true) << QStringList{"wayland"}
            << "kro-obj-importer: no window can be shown: no X display is set (DISPLAY), and "
               "Qt's Wayland platform plugin is not installed.\n"
               "To show it, install Debian's package qt6-wayland, or start XWayland, the "
               "desktop's X11 server.\n";
        QTest::addRow("compositor gone")
            << Session("", "wayland-1") << QStringList{}
            << "kro-obj-importer: no window can be shown: no X display is set (DISPLAY), and "
               "the Wayland display \"wayland-1\" cannot be opened.\n"
               "To show it, check that WAYLAND_DISPLAY names a running compositor, or start "
               "XWayland, the desktop's X11 server.\n";
        QTest::addRow("Wayland session by its type alone")
            << Session("", "", true) << QStringList{}
            << "kro-obj-importer: no window can be shown: no X display is set (DISPLAY), and "
               "the Wayland display \"wayland-0\" cannot be opened.\n"
               "To show it, check that WAYLAND_DISPLAY names a running compositor, or start "
               "XWayland, the desktop's X11 server.\n";
        QTest::addRow("no desktop")
            << Session("", "") << QStringList{}
            << "kro-obj-importer: no window can be shown: no X display is set (DISPLAY), and "
               "no Wayland display is set (WAYLAND_DISPLAY).\n"
               "To show it, start the program from a desktop session (on a machine without "
               "one, start a virtual X display such as Xvfb and set DISPLAY).\n";
        QTest::addRow("X server gone")
            << Session(":5", "") << QStringList{}
            << "kro-obj-importer: no window can be shown: the X display \":5\" cannot be "
               "opened, and no Wayland display is set (WAYLAND_DISPLAY).\n"
               "To show it, check that DISPLAY names a running X server.\n";
        QTest::addRow("Wayland chosen without the plugin")
            << Chosen(Session(":0", "wayland-0", true), "wayland", "QT_QPA_PLATFORM")
            << QStringList{"wayland"}
            << "kro-obj-importer: no window can be shown: QT_QPA_PLATFORM chooses \"wayland\", "
               "and Qt's Wayland platform plugin is not installed.\n"
               "To show it, install Debian's package qt6-wayland, or unset QT_QPA_PLATFORM.\n";
        QTest::addRow("unknown platform chosen on the command line")
            << Chosen(Session(":0", ""), "bogus:arg", "-platform") << QStringList{"bogus"}
            << "kro-obj-importer: no window can be shown: -platform chooses \"bogus:arg\", and "
               "Qt has no platform plugin \"bogus\".\n"
               "To show it, leave out -platform.\n";
    }

    void theMessageSaysWhatIsMissingAndWhatToDo()
    {
        QFETCH(DisplaySession, session);
        QFETCH(QStringList, missing);
        QFETCH(QString, message);
        QCOMPARE(NoDisplayMessage(QStringLiteral("kro-obj-importer"), session, missing), message);
    }
};

KRO_OFFSCREEN_TEST_MAIN(DisplayPlatformTest)
#include "display_platform_test.moc"
