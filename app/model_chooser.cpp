/*
 * Gets a model path from the user and checks it on disk before handing it on. A pick in the dialog
 * and a path that comes from elsewhere meet in TakeChosenModel, which points the dialog at the
 * file and then runs the check. A refusal is shown in a modal box and returns an empty result,
 * just as a cancel does.
 */
#include "model_chooser.h"

#include "app_title.h"
#include "modal_run.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

void ShowRefusal(QWidget* parent, const ChoiceRefusal& refusal)
{
    QMessageBox box(QMessageBox::Critical, refusal.caption, refusal.text, QMessageBox::NoButton,
                    parent);
    // A path can hold text such as "<b>", which Qt's automatic format detection could render as
    // markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    RunModal(box);
}

}  // namespace

void SetUpModelChooser(QFileDialog& chooser, const QString& initialFolder)
{
    chooser.setWindowTitle(QStringLiteral("Open existing file"));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setDirectory(initialFolder);
    // Qt's own dialog matches name filters without regard to letter case.
    chooser.setNameFilter(QStringLiteral("Wavefront obj (*.obj)"));
    // Return on a typed folder path goes into the folder but leaves the name field's list
    // open, where it would swallow the first click of the double-click that follows.
    QObject::connect(&chooser, &QFileDialog::directoryEntered, &chooser,
                     [&chooser] { HideCompletionLists(chooser); });
}

std::optional<QString> RunModelChooser(QFileDialog& chooser)
{
    // The result is tested first because a cancelled dialog may still name a selected file; the
    // empty test keeps constFirst() valid.
    if (RunModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return TakeChosenModel(chooser, chooser.selectedFiles().constFirst());
}

std::optional<QString> TakeChosenModel(QFileDialog& chooser, const QString& chosenPath)
{
    const QString path = QDir::toNativeSeparators(chosenPath);
    // Done before the check, so a refused path also decides where the dialog opens next.
    chooser.setDirectory(FolderPart(path));
    chooser.selectFile(path);
    if (const auto refusal = CheckChosenPath(path)) {
        ShowRefusal(chooser.parentWidget(), *refusal);
        return std::nullopt;
    }
    return path;
}

std::optional<ChoiceRefusal> CheckChosenPath(const QString& path)
{
    const QString folder = ContainingFolder(path);
    // The folder is tested first: when it is missing the file is too, and the box then names the
    // folder.
    if (!QFileInfo(folder).isDir()) {
        return ChoiceRefusal{QStringLiteral("Path must exist"),
                             QStringLiteral("The path \"%1\" does not exist.").arg(folder)};
    }
    if (!QFileInfo::exists(path)) {
        return ChoiceRefusal{QStringLiteral("File must exist"),
                             QStringLiteral("The file \"%1\" does not exist.").arg(path)};
    }
    return std::nullopt;
}
