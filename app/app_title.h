#pragma once

#include "model_path.h"

#include <QString>

// The folder part of a whole path, up to and including its closing separator (on Windows
// also a drive's ":"), by the core's rule for `rules`.
QString FolderPart(const QString& path, kro::PathRules rules = kro::kNativePathRules);

// The folder a path's file is in, named as the system names it (the core's FolderOf).
QString ContainingFolder(const QString& path, kro::PathRules rules = kro::kNativePathRules);

// The name of the program's file without its folder, cut at its last "." when it has one.
// It captions the confirmation box and the failure report.
QString ApplicationTitle(const QString& programFilePath,
                         kro::PathRules rules = kro::kNativePathRules);

// The program's folder with its closing separator, so a file name can follow directly.
QString ProgramFolder(const QString& programFilePath, kro::PathRules rules = kro::kNativePathRules);
