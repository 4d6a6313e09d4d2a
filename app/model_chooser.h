#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// The chooser for models (OpenDialog1): Qt's file-open dialog, or the desktop's through it,
// with one file type for "*.obj" in any letter case, taking an existing file in an existing
// folder. It keeps the last choice, so that each run opens in its folder with it pre-filled.
class ModelChooser final : public QObject {
public:
    explicit ModelChooser(QWidget* window);

    // Sets the chooser up, opening in `initialFolder`.
    void SetUp(const QString& initialFolder);

    // Runs the chooser once, modal over its window. Returns the full path of the chosen file,
    // or nothing when the user cancelled or the choice failed the chooser's own checks.
    std::optional<QString> Run();

    // What follows a choice of `chosenPath`, made in the chooser or elsewhere (a file dropped
    // on the window): the next run opens in its folder with the file pre-filled, and the
    // chooser's own check runs. Returns the full path, or nothing when it is refused.
    std::optional<QString> Take(const QString& chosenPath);

private:
    QWidget* window_;
    QString folder_;  // where the next run opens
    QString chosen_;  // the last choice's full path; empty before the first
};
