#include "Unit1.h"
#include "display_platform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    PreferX11Display();
    qInstallMessageHandler(ReportNoDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    // The window class (WM_CLASS on X11) follows the application name; the desktop entry's
    // StartupWMClass names it so that docks match the window to its launcher, whatever
    // name the program was started by.
    QCoreApplication::setApplicationName(QStringLiteral("kro-obj-importer"));
    QGuiApplication::setDesktopFileName(QStringLiteral(KRO_APP_ID));
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
