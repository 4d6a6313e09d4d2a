#include "Unit1.h"
#include "program_icon.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
#ifdef SIGXFSZ
    // Past a file-size limit a save should fail with its message, not kill the program
    // and the unsaved script with it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication application(argc, argv);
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
