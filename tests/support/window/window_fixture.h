#pragma once

#include "Unit1.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// What the window tests share: a fresh window for every test function, shown and active,
// and a fresh folder for its models and saves. A test class derives from it and calls
// OpenWindow from its init() and CloseWindow from its cleanup().
class WindowFixture : public QObject {
    Q_OBJECT

protected:
    // False when the window never became active; keys would then go nowhere.
    [[nodiscard]] bool OpenWindow();
    void CloseWindow();

    // Chooses `path` in the chooser that "Load .obj" opens.
    void Load(const QString& path);
    // The test data's model, copied into the folder under `name`; returns its path.
    QString CopyModel(const QString& name);
    // As the window shows paths: with the system's own separator.
    QString FolderWithSeparator() const;

    std::unique_ptr<TForm1> form_;
    std::unique_ptr<QTemporaryDir> folder_;
};
