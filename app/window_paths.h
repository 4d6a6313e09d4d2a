#pragma once

#include "model_path.h"

#include <QString>

// Paths as the window names them, by the core's rules for `rules`: the folder of a file,
// and the program's title.

// The folder part of a whole path, up to and including its closing separator (on Windows
// also a drive's ":"), so a file name can follow directly: for the program's file, the
// program's folder.
QString FolderPart(const QString& path, kro::PathRules rules = kro::kNativePathRules);

// The folder a path's file is in, named as the system names it (the core's FolderOf).
QString ContainingFolder(const QString& path, kro::PathRules rules = kro::kNativePathRules);

// The name of the program's file without its folder, cut at its last "." when it has one.
// It captions the confirmation box and the failure report.
QString ApplicationTitle(const QString& programFilePath,
                         kro::PathRules rules = kro::kNativePathRules);
