#include "display_platform.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

DisplaySession CurrentDisplaySession(int argc, char** argv)
{
    DisplaySession session;
    session.x11Display = qEnvironmentVariable("DISPLAY");
    session.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    session.waylandSession = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    session.chosenPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!session.chosenPlatform.isEmpty()) {
        session.chosenBy = QStringLiteral("QT_QPA_PLATFORM");
    }
    // Qt takes the option with one dash or two, and the last one counts.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") {
            session.chosenPlatform = QString::fromLocal8Bit(argv[++i]);
            session.chosenBy = QStringLiteral("-platform");
        }
    }
    return session;
}

QString PreferredPlatforms(const DisplaySession& session)
{
    if (!session.chosenPlatform.isEmpty()) {
        return {};
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Without DISPLAY an X connection cannot even be tried, and the attempt would only add
    // Qt's warnings to every start in a Wayland-only session.
    return session.x11Display.isEmpty() ? QStringLiteral("wayland") : QStringLiteral("xcb;wayland");
#else
    return {};
#endif
}

namespace {

// The plugin names of a platform list such as "wayland;xcb:arg".
QStringList PlatformNames(const QString& platforms)
{
    QStringList names;
    for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        names << entry.section(u':', 0, 0).toLower();
    }
    return names;
}

bool IsWayland(const QString& platform)
{
    return platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

QString NoDisplayMessage(const QString& program, const DisplaySession& session,
                         const QStringList& missing)
{
    const bool chosen = !session.chosenPlatform.isEmpty();
    const QStringList considered =
        chosen ? PlatformNames(session.chosenPlatform) : QStringList{"xcb", "wayland"};
    const bool waylandDesktop = !session.waylandDisplay.isEmpty() || session.waylandSession;
    QStringList reasons;
    QStringList remedies;
    bool x11Failed = false;
    for (const QString& platform : considered) {
        if (missing.contains(platform)) {
            if (IsWayland(platform)) {
                reasons << QStringLiteral("Qt's Wayland platform plugin is not installed");
                remedies << QStringLiteral("install Debian's package qt6-wayland");
            } else {
                reasons << QStringLiteral("Qt has no platform plugin \"%1\"").arg(platform);
            }
        } else if (platform == QLatin1String("xcb")) {
            x11Failed = true;
            if (session.x11Display.isEmpty()) {
                reasons << QStringLiteral("no X display is set (DISPLAY)");
            } else {
                reasons << QStringLiteral("the X display \"%1\" cannot be opened")
                               .arg(session.x11Display);
                remedies << QStringLiteral("check that DISPLAY names a running X server");
            }
        } else if (IsWayland(platform)) {
            if (waylandDesktop) {
                // Qt's own default when only the session type says Wayland.
                const QString display = session.waylandDisplay.isEmpty()
                                            ? QStringLiteral("wayland-0")
                                            : session.waylandDisplay;
                reasons
                    << QStringLiteral("the Wayland display \"%1\" cannot be opened").arg(display);
                remedies << QStringLiteral("check that WAYLAND_DISPLAY names a running compositor");
            } else {
                reasons << QStringLiteral("no Wayland display is set (WAYLAND_DISPLAY)");
            }
        } else {
            reasons << QStringLiteral("Qt's platform \"%1\" cannot start").arg(platform);
        }
    }
    if (x11Failed && waylandDesktop) {
        remedies << QStringLiteral("start XWayland, the desktop's X11 server");
    }
    if (!waylandDesktop && session.x11Display.isEmpty()) {
        remedies << QStringLiteral("start the program from a desktop session (on a machine "
                                   "without one, start a virtual X display such as Xvfb and "
                                   "set DISPLAY)");
    }
    if (chosen) {
        remedies << (session.chosenBy == QLatin1String("-platform")
                         ? QStringLiteral("leave out -platform")
                         : QStringLiteral("unset %1").arg(session.chosenBy));
    }
    QString message = program + QStringLiteral(": no window can be shown: ");
    if (chosen) {
        message +=
            QStringLiteral("%1 chooses \"%2\", and ").arg(session.chosenBy, session.chosenPlatform);
    }
    message += reasons.join(QStringLiteral(", and ")) + QStringLiteral(".\n");
    message += QStringLiteral("To show it, ") + remedies.join(QStringLiteral(", or ")) +
               QStringLiteral(".\n");
    return message;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

namespace {

// Qt reports a platform it cannot start only through its message handler, and ends the
// process with an abort when none starts; a handler is a plain function, so what it needs
// lives here, and only while the application object is being made.
struct StartWatch {
    QString program;
    DisplaySession session;
    QStringList missing;
    QtMessageHandler previous = nullptr;
};
StartWatch* startWatch = nullptr;

// Qt's word for a platform whose plugin it did not find, the plugin's name in quotes.
void NoteMissingPlugin(const QMessageLogContext& context, const QString& text)
{
    static const QLatin1String notFound("Could not find the Qt platform plugin \"");
    if (qstrcmp(context.category, "qt.qpa.plugin") != 0 || !text.startsWith(notFound)) {
        return;
    }
    const qsizetype end = text.indexOf(u'"', notFound.size());
    if (end > 0) {
        startWatch->missing << text.mid(notFound.size(), end - notFound.size()).toLower();
    }
}

void WatchStart(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A fatal message while no platform stands is Qt giving up on all it tried.
    if (type == QtFatalMsg && QGuiApplication::platformName().isEmpty()) {
        const QString message =
            NoDisplayMessage(startWatch->program, startWatch->session, startWatch->missing);
        std::fputs(message.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // The application object is half made: nothing may run its destructors now.
        std::_Exit(kNoDisplayExitCode);
    }
    if (type == QtWarningMsg) {
        NoteMissingPlugin(context, text);
    }
    if (startWatch->previous != nullptr) {
        startWatch->previous(type, context, text);
    } else {
        std::fputs(qUtf8Printable(qFormatLogMessage(type, context, text) + u'\n'), stderr);
    }
}

}  // namespace

DisplayStart::DisplayStart(int argc, char** argv) : arguments_(argv, argv + argc)
{
    static StartWatch watch;
    watch.program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                             : QStringLiteral("kro-obj-importer");
    watch.session = CurrentDisplaySession(argc, argv);
    platforms_ = PreferredPlatforms(watch.session).toLocal8Bit();
    // Qt reads the options after the program's name, and a process may be started without one.
    if (!platforms_.isEmpty() && argc > 0) {
        static char option[] = "-platform";
        arguments_.insert(arguments_.begin() + 1, {option, platforms_.data()});
    }
    count_ = static_cast<int>(arguments_.size());
    arguments_.push_back(nullptr);
    startWatch = &watch;
    watch.previous = qInstallMessageHandler(WatchStart);
    watching_ = true;
}

void DisplayStart::Finish()
{
    if (watching_) {
        qInstallMessageHandler(startWatch->previous);
        startWatch = nullptr;
        watching_ = false;
    }
}

#else

DisplayStart::DisplayStart(int argc, char** argv) : arguments_(argv, argv + argc), count_(argc)
{
    arguments_.push_back(nullptr);
}

void DisplayStart::Finish()
{
}

#endif

DisplayStart::~DisplayStart()
{
    Finish();
}
