/*
 * Steers Qt's choice of display platform through the environment before the application object
 * exists, and serves as the message handler while that object is made, turning a fatal message
 * into a plain explanation and exit code 1.
 */
#include "display_platform.h"

#include <cstdio>
#include <cstdlib>

void PreferX11Display()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Qt tries the listed platforms in order, so Wayland is the fallback when the X display
        // cannot be opened.
        qputenv("QT_QPA_PLATFORM",
                qEnvironmentVariableIsEmpty("DISPLAY") ? "wayland" : "xcb;wayland");
    }
#endif
}

void ReportNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        std::fputs(qUtf8Printable(qFormatLogMessage(type, context, text) + u'\n'), stderr);
        return;
    }
    std::fputs("kro-obj-importer: no window can be shown: Qt could start none of its display "
               "platforms (X11 needs an X display in DISPLAY; Wayland needs a compositor in "
               "WAYLAND_DISPLAY and Debian's package qt6-wayland).\n",
               stderr);
    std::fflush(stderr);
    // The application object is half made: nothing may run its destructors now.
    std::_Exit(1);
}
