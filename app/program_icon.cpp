/*
 * Builds one icon from six square PNG resources, 16 to 256 pixels.
 */
#include "program_icon.h"

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/MAINICON-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
