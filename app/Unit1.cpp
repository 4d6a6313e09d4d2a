#include "Unit1.h"

#include "modal_run.h"
#include "program_icon.h"
#include "script_editor_document.h"
#include "window_paths.h"

#include "load_model.h"
#include "save_script.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <algorithm>

std::string ModelDir;

namespace {

// Where the client area's top-left corner goes on the screen. The form gives the window's
// size; of a top-level window Qt's forms apply no position.
constexpr QPoint kClientAreaPosition{380, 165};
constexpr int kControlFontPixels = 16;

// As the system gives it: Qt reports Windows paths with "/", Windows itself with "\".
QString ProgramFilePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

// The core's paths are the file system's bytes on POSIX and UTF-8 on Windows, where its
// file layer turns them into the UTF-16 of the system calls. (QFile::encodeName would give
// the ANSI code page there, which cannot hold every name.)
std::string CorePath(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// Screen readers announce a plain top-level widget as a mere "filler"; the form is the
// program's window and says so, with its title as its name.
QAccessibleInterface* FormAccessibility(const QString& className, QObject* object)
{
    if (className == QLatin1String("TForm1") && object != nullptr && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

// The one local model file that a drag offers, or nothing: several files, a file elsewhere
// than on this machine, a folder and a file the chooser would not offer (one not named
// *.obj in some letter case) are no model to load.
std::optional<QString> DroppedModelFile(const QMimeData& offer)
{
    const QList<QUrl> urls = offer.urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls.constFirst().toLocalFile();
    if (!path.endsWith(QLatin1String(".obj"), Qt::CaseInsensitive) || QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

QPoint FramePositionOnScreen(const QRect& frame, const QRect& available)
{
    if (available.contains(frame)) {
        return frame.topLeft();
    }
    if (frame.width() > available.width() || frame.height() > available.height()) {
        return available.topLeft();
    }
    return {std::clamp(frame.x(), available.left(), available.right() - frame.width() + 1),
            std::clamp(frame.y(), available.top(), available.bottom() - frame.height() + 1)};
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      OpenDialog1(new ModelChooser(this)),
      applicationTitle_(ApplicationTitle(ProgramFilePath())),
      failureGuard_(this, applicationTitle_)
{
    QAccessible::installFactory(FormAccessibility);
    ApplyLayout();
    connect(Button1, &QPushButton::clicked, this,
            [this] { failureGuard_.Run([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { failureGuard_.Run([this] { Button2Click(); }); });
    FormCreate();
}

void TForm1::ApplyLayout()
{
    setupUi(this);
    // The form places the window's client area itself rather than leaving it to the desktop.
    setGeometry(QRect(kClientAreaPosition, size()));
    setWindowIcon(ProgramIcon());
    QFont controlFont(QStringLiteral("Sans"));
    controlFont.setPixelSize(kControlFontPixels);
    for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                             static_cast<QWidget*>(CheckBox1)}) {
        control->setFont(controlFont);
    }
    // The desktop's usual keys for opening and saving. A button's own shortcut presses the
    // button, so the keys run what a click runs, from anywhere in the window.
    Button1->setShortcut(QKeySequence::Open);
    Button2->setShortcut(QKeySequence::Save);
    Button1->setToolTip(tr("Choose a model and fill the editor with its script (%1)")
                            .arg(Button1->shortcut().toString(QKeySequence::NativeText)));
    Button2->setToolTip(tr("Save the script as obj.cfg beside the model (%1)")
                            .arg(Button2->shortcut().toString(QKeySequence::NativeText)));
    // The box is read only as a load builds its script, so a change waits for the next.
    CheckBox1->setToolTip(tr("Give every group the normal map normals.jpg too; a change "
                             "applies to the next load"));
    // A file dropped anywhere on the window is a model to load. The editor takes drops
    // itself, so the window watches those on their way to it.
    setAcceptDrops(true);
    Memo1->viewport()->installEventFilter(this);
    Button1->setFocus();
}

void TForm1::FormCreate()
{
    const QString programFolder = FolderPart(ProgramFilePath());
    OpenDialog1->SetUp(programFolder);
    ModelDir = CorePath(programFolder);
}

void TForm1::Button1Click()
{
    Memo1->clear();
    if (const std::optional<QString> chosen = OpenDialog1->Run()) {
        LoadChosenModel(*chosen);
    }
}

void TForm1::FormDropFile(const QString& path)
{
    Memo1->clear();
    if (const std::optional<QString> chosen = OpenDialog1->Take(path)) {
        LoadChosenModel(*chosen);
    }
}

void TForm1::LoadChosenModel(const QString& path)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    try {
        ScriptEditorFiller editor(*Memo1);
        kro::LoadModel(
            CorePath(path), [this] { return CheckBox1->isChecked(); }, editor, ModelDir);
        editor.Finish();
    } catch (...) {
        // A failed load leaves the editor as it found it: empty.
        Memo1->clear();
        throw;
    }
}

void TForm1::Button2Click()
{
    const std::optional<std::string> confirmation =
        kro::SaveScript(ScriptEditorContent(*Memo1), ModelDir);
    if (!confirmation) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle_, QString::fromUtf8(*confirmation),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    RunModal(box);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (placement_ == Placement::NotShown) {
        placement_ = Placement::ShownUnframed;
        KeepOnScreen();
        // The window starts with the keyboard focus, also where no window manager gives it.
        activateWindow();
    }
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A window manager's frame is known only once it has taken the window, by the time
    // the window is first active; the frame must fit on the screen too.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        placement_ == Placement::ShownUnframed) {
        placement_ = Placement::Framed;
        KeepOnScreen();
    }
}

void TForm1::KeepOnScreen()
{
    QScreen* screen = QGuiApplication::screenAt(kClientAreaPosition);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect frame = frameGeometry();
    const QPoint position = FramePositionOnScreen(frame, screen->availableGeometry());
    if (position != frame.topLeft()) {
        move(position);
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    TakeModelDrop(*event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    TakeModelDrop(*event);
}

void TForm1::dropEvent(QDropEvent* event)
{
    TakeModelDrop(*event);
}

bool TForm1::TakeModelDrop(QDropEvent& event)
{
    const std::optional<QString> path = DroppedModelFile(*event.mimeData());
    if (!path) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    if (event.type() == QEvent::Drop) {
        // Loaded once the drop is over: the dragging program waits for the drop's answer,
        // and a box of the load would keep it waiting.
        QMetaObject::invokeMethod(
            this,
            [this, file = *path] { failureGuard_.Run([this, &file] { FormDropFile(file); }); },
            Qt::QueuedConnection);
    }
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Memo1->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto& drop = static_cast<QDropEvent&>(*event);
        if (TakeModelDrop(drop)) {
            return true;
        }
        // Text is the editor's to insert; anything else offering files is refused here,
        // or the editor would paste the files' addresses as text.
        if (drop.mimeData()->hasUrls()) {
            drop.ignore();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
