/*
 * Splits a program's path after its last "/", "\" or ":"; the part up to there is the folder, and
 * the rest, cut at its last ".", is the title.
 */
#include "app_title.h"

namespace {

// Past the last character that closes a folder part: "/", "\" or a drive's ":".
qsizetype FileNameStart(const QString& path)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == u'/' || c == u'\\' || c == u':') {
            start = i + 1;
        }
    }
    return start;
}

}  // namespace

QString ApplicationTitle(const QString& programFilePath)
{
    // With "C:\Tools\kro.exe" the name starts at 9, its last "." is at 3, and the title is "kro".
    const QString name = programFilePath.mid(FileNameStart(programFilePath));
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString ProgramFolder(const QString& programFilePath)
{
    return programFilePath.left(FileNameStart(programFilePath));
}
