#pragma once

#include <QString>

// The name of the program's file without its folder, cut at its last "." when it has one.
// It captions the confirmation box and the failure report.
QString ApplicationTitle(const QString& programFilePath);

// The program's folder with its closing separator, so a file name can follow directly.
QString ProgramFolder(const QString& programFilePath);
