#include "Unit1.h"
#include "program_icon.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Dialogs and boxes show the program's icon too, not only the main window.
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kro.ObjImporter"));
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
