#pragma once

#include <QIcon>

// The program's icon, MAINICON, in all the sizes it ships in.
QIcon ProgramIcon();
