#pragma once

#include <QByteArray>
#include <QString>

// The whole file, or "<unreadable>" so that a comparison shows why it failed.
QByteArray ReadAll(const QString& path);

// A file of the tests' shared data (models and their golden scripts).
QString TestDataPath(const QString& name);
