#include "window_paths.h"

// Every character that closes a folder part is ASCII, so cutting the UTF-8 form right behind
// one leaves whole characters on both sides.

QString FolderPart(const QString& path, kro::PathRules rules)
{
    const QByteArray utf8 = path.toUtf8();
    const std::size_t length =
        kro::FolderPartLength(std::string_view(utf8.constData(), utf8.size()), rules);
    return QString::fromUtf8(utf8.constData(), static_cast<qsizetype>(length));
}

QString ContainingFolder(const QString& path, kro::PathRules rules)
{
    const QByteArray utf8 = path.toUtf8();
    const std::string folder =
        kro::FolderOf(std::string_view(utf8.constData(), utf8.size()), rules);
    return QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()));
}

QString ApplicationTitle(const QString& programFilePath, kro::PathRules rules)
{
    const QString name = programFilePath.mid(FolderPart(programFilePath, rules).size());
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}
