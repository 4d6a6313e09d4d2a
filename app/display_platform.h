#pragma once

#include <QString>
#include <QtGlobal>

// Where the user chose no display platform for Qt (QT_QPA_PLATFORM unset), X11 first where
// an X display is set, since only X11 lets the window open at its layout's place, and
// Wayland otherwise: a Wayland-only session still gets a window. A -platform on the command
// line still wins, as Qt reads it after the environment. Call before the application object
// is made.
void PreferX11Display();

// For qInstallMessageHandler while the application object is made: should no platform
// start, the program says so on standard error and exits with code 1, in place of Qt's
// abort. Qt's other messages go to standard error as they are.
void ReportNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text);
