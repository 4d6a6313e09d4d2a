#include "model_chooser.h"

#include "modal_run.h"
#include "window_paths.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The one file type, "*.obj" in any letter case. Qt's own chooser matches a pattern in any
// case and shows the filter as it is written; so does Windows' own. The desktop's chooser
// elsewhere (GTK's, through Qt's platform theme or the desktop portal) matches a pattern
// as written and shows only the label before it: there each letter takes both cases.
// Qt builds no file list of its own for a chooser that the desktop shows.
#ifdef _WIN32
constexpr bool kDesktopChooserMatchesAsWritten = false;
#else
constexpr bool kDesktopChooserMatchesAsWritten = true;
#endif

QString ModelFilter(const QFileDialog& chooser)
{
    if (kDesktopChooserMatchesAsWritten && chooser.findChild<QAbstractItemView*>() == nullptr) {
        return QStringLiteral("Wavefront obj (*.[oO][bB][jJ])");
    }
    return QStringLiteral("Wavefront obj (*.obj)");
}

// The chooser's own check of a chosen path: the caption and text of the box that
// refuses it, or nothing when the folder and the file exist.
struct ChoiceRefusal {
    QString caption;
    QString text;
};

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

void ModelChooser::SetUp(const QString& initialFolder)
{
    setWindowTitle(QStringLiteral("Open existing file"));
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setDirectory(initialFolder);
    setNameFilter(ModelFilter(*this));
    // Return on a typed folder path goes into the folder but leaves the name field's list
    // open, where it would swallow the first click of the double-click that follows.
    connect(this, &QFileDialog::directoryEntered, this, [this] { HideCompletionLists(*this); });
}

std::optional<QString> ModelChooser::Run()
{
    if (RunModal(*this) == QDialog::Accepted && !selectedFiles().isEmpty()) {
        return Take(selectedFiles().constFirst());
    }
    // Qt's own chooser keeps the name the user typed, also one it refused; the next run
    // starts from the last choice all the same.
    if (!chosen_.isEmpty()) {
        selectFile(chosen_);
    } else if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->clear();
    }
    return std::nullopt;
}

std::optional<QString> ModelChooser::Take(const QString& chosenPath)
{
    chosen_ = QDir::toNativeSeparators(chosenPath);
    setDirectory(FolderPart(chosen_));
    selectFile(chosen_);
    if (const auto refusal = CheckChosenPath(chosen_)) {
        ShowRefusal(parentWidget(), *refusal);
        return std::nullopt;
    }
    return chosen_;
}
