#include "window_files.h"

#include <QFile>

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString TestDataPath(const QString& name)
{
    return QStringLiteral(KRO_TEST_DATA_DIR) + name;
}
