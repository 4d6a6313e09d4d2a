#include "model_chooser.h"

#include "app_title.h"
#include "modal_run.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The one file type, "*.obj" in any letter case. Qt's own chooser matches a pattern in any
// case and shows the filter as it is written; so does Windows' own. The desktop's chooser
// elsewhere (GTK's, through Qt's platform theme or the desktop portal) matches a pattern
// as written and shows only the label before it: there each letter takes both cases.
// Qt builds no file list of its own for a chooser that the desktop shows.
QString ModelFilter(const QFileDialog& chooser)
{
#ifndef _WIN32
    if (chooser.findChild<QAbstractItemView*>() == nullptr) {
        return QStringLiteral("Wavefront obj (*.[oO][bB][jJ])");
    }
#endif
    return QStringLiteral("Wavefront obj (*.obj)");
}

void ShowRefusal(QWidget* parent, const ChoiceRefusal& refusal)
{
    QMessageBox box(QMessageBox::Critical, refusal.caption, refusal.text, QMessageBox::NoButton,
                    parent);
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
    chooser.setNameFilter(ModelFilter(chooser));
    // Return on a typed folder path goes into the folder but leaves the name field's list
    // open, where it would swallow the first click of the double-click that follows.
    QObject::connect(&chooser, &QFileDialog::directoryEntered, &chooser,
                     [&chooser] { HideCompletionLists(chooser); });
}

std::optional<QString> RunModelChooser(QFileDialog& chooser)
{
    if (RunModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return TakeChosenModel(chooser, chooser.selectedFiles().constFirst());
}

std::optional<QString> TakeChosenModel(QFileDialog& chooser, const QString& chosenPath)
{
    const QString path = QDir::toNativeSeparators(chosenPath);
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
