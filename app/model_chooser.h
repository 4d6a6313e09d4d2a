#pragma once

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

// Sets up the chooser for models: one file type for "*.obj" in any letter case, an
// existing file in an existing folder, opening in `initialFolder`.
void SetUpModelChooser(QFileDialog& chooser, const QString& initialFolder);

// Runs the chooser once, modal over its parent. Returns the full path of the chosen file,
// or nothing when the user cancelled or the choice failed the chooser's own checks. A
// chosen file moves the chooser's next start to its folder, with the file pre-filled.
std::optional<QString> RunModelChooser(QFileDialog& chooser);

// What follows a choice of `chosenPath`, made in the chooser or elsewhere (a file dropped
// on the window): the chooser's next start moves to its folder with the file pre-filled,
// and the chooser's own check runs. Returns the full path, or nothing when it is refused.
std::optional<QString> TakeChosenModel(QFileDialog& chooser, const QString& chosenPath);

// The chooser's own check of a chosen path: the caption and text of the box that
// refuses it, or nothing when the folder and the file exist.
struct ChoiceRefusal {
    QString caption;
    QString text;
};
std::optional<ChoiceRefusal> CheckChosenPath(const QString& path);
