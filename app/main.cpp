#include "Unit1.h"
#include "display_platform.h"
#include "program_icon.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // X11 before Wayland where both are there, since only X11 lets the window open at its
    // layout's place; a clear word instead of Qt's abort where neither is.
    DisplayStart display(argc, argv);
    QApplication application(display.ArgumentCount(), display.Arguments());
    display.Finish();
    // Dialogs and boxes show the program's icon too, not only the main window.
    QApplication::setWindowIcon(ProgramIcon());
    // The window class (WM_CLASS on X11) follows the application name; the desktop entry's
    // StartupWMClass names it so that docks match the window to its launcher, whatever
    // name the program was started by.
    QCoreApplication::setApplicationName(QStringLiteral("kro-obj-importer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kro.ObjImporter"));
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
