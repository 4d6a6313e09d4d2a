#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// Which of Qt's display platforms the program starts on, and what it says when none can be
// had. The layout fixes the window's place on the screen; a Wayland client cannot place its
// own windows, so only X11 honours that place. On a Wayland desktop that also offers an X
// display (XWayland) the program therefore takes X11 first, and Wayland only where no X
// display can be opened: a Wayland-only session still gets a window.

// What the environment and the command line say about displays.
struct DisplaySession {
    // The platform the user chose for Qt (QT_QPA_PLATFORM, or -platform on the command
    // line), empty when none: a user's choice is followed as it stands.
    QString chosenPlatform;
    // Where the choice came from, for the message when it cannot start.
    QString chosenBy;
    QString x11Display;           // DISPLAY
    QString waylandDisplay;       // WAYLAND_DISPLAY
    bool waylandSession = false;  // XDG_SESSION_TYPE is wayland
};

DisplaySession CurrentDisplaySession(int argc, char** argv);

// The platforms to try, in order, as Qt's -platform takes them; empty when the user chose.
QString PreferredPlatforms(const DisplaySession& session);

// Why no window could be shown and what to install or start, for standard error; `missing`
// are the platforms Qt found no plugin for.
QString NoDisplayMessage(const QString& program, const DisplaySession& session,
                         const QStringList& missing);

// The exit code when no display could be had.
constexpr int kNoDisplayExitCode = 1;

// Set up before the application object and finished once it stands: hands Qt the preferred
// platforms and, should none of them start, ends the program with NoDisplayMessage in place
// of Qt's abort.
class DisplayStart {
public:
    DisplayStart(int argc, char** argv);
    ~DisplayStart();
    DisplayStart(const DisplayStart&) = delete;
    DisplayStart& operator=(const DisplayStart&) = delete;

    // The command line for the application object; both must outlive it.
    int& ArgumentCount() { return count_; }
    char** Arguments() { return arguments_.data(); }

    // The application object stands: Qt's messages go their usual way again.
    void Finish();

private:
    std::vector<char*> arguments_;
    int count_ = 0;
    QByteArray platforms_;
    bool watching_ = false;
};
