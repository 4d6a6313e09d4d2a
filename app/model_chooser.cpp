#include "model_chooser.h"

#include "modal_run.h"
#include "window_paths.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {

// The one file type, "*.obj" in any letter case. Qt's own chooser matches a pattern in any
// case and shows the filter as it is written; so does Windows' own. The desktop's chooser
// elsewhere (GTK's, through Qt's platform theme or the desktop portal) matches a pattern
// as written and shows, as the label, all that comes before the pattern's "(": there each
// letter takes both cases, and no space stands before the "(".
// Qt builds no file list of its own for a chooser that the desktop shows.
#ifdef _WIN32
constexpr bool kDesktopChooserMatchesAsWritten = false;
#else
constexpr bool kDesktopChooserMatchesAsWritten = true;
#endif

QString ModelFilter(const QFileDialog& chooser)
{
    if (kDesktopChooserMatchesAsWritten && chooser.findChild<QAbstractItemView*>() == nullptr) {
        return QStringLiteral("Wavefront obj(*.[oO][bB][jJ])");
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

ModelChooser::ModelChooser(QWidget* window) : QObject(window), window_(window)
{
    // Qt's own dialog keeps its history, last folder and view in the user's settings of Qt
    // (QtProject) for the next run, and reads them back. On Linux they are a file: pointed
    // at a folder that cannot be, they are neither read nor written, and Qt holds them in
    // memory for the run. On Windows they are the registry, which no path moves: the Qt of
    // the Windows build is made with a file dialog that leaves them alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

void ModelChooser::SetUp(const QString& initialFolder)
{
    folder_ = initialFolder;
}

std::optional<QString> ModelChooser::Run()
{
    // A new dialog for each run, as Qt's own getOpenFileName makes one: the desktop's (GTK's)
    // made before the event loop runs ignores a typed path's Return, taking only a click on
    // its Open button.
    QFileDialog chooser(window_, QStringLiteral("Open existing file"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setDirectory(folder_);
    chooser.setNameFilter(ModelFilter(chooser));
    if (!chosen_.isEmpty()) {
        chooser.selectFile(chosen_);
    }
    // Return on a typed folder path goes into the folder but leaves the name field's list
    // open, where it would swallow the first click of the double-click that follows.
    connect(&chooser, &QFileDialog::directoryEntered, &chooser,
            [&chooser] { HideCompletionLists(chooser); });
    if (RunModal(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
        return Take(chooser.selectedFiles().constFirst());
    }
    return std::nullopt;
}

std::optional<QString> ModelChooser::Take(const QString& chosenPath)
{
    chosen_ = QDir::toNativeSeparators(chosenPath);
    folder_ = FolderPart(chosen_);
    if (const auto refusal = CheckChosenPath(chosen_)) {
        ShowRefusal(window_, *refusal);
        return std::nullopt;
    }
    return chosen_;
}
