#include "Unit1.h"

#include "app_title.h"
#include "model_chooser.h"
#include "program_icon.h"
#include "script_editor_document.h"

#include "editor_text.h"
#include "load_model.h"
#include "save_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

std::string ModelDir;

namespace {

constexpr QRect kClientArea{380, 165, 549, 423};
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

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      OpenDialog1(new QFileDialog(this)),
      applicationTitle_(ApplicationTitle(ProgramFilePath())),
      failureGuard_(this, applicationTitle_)
{
    ApplyLayout();
    connect(Button1, &QPushButton::clicked, this, [this] { failureGuard_.Run([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { failureGuard_.Run([this] { Button2Click(); }); });
    FormCreate();
}

void TForm1::ApplyLayout()
{
    setupUi(this);
    // The form places the window's client area itself rather than leaving it to the desktop.
    setGeometry(kClientArea);
    setWindowIcon(ProgramIcon());
    QFont controlFont(QStringLiteral("Sans"));
    controlFont.setPixelSize(kControlFontPixels);
    for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                             static_cast<QWidget*>(CheckBox1)}) {
        control->setFont(controlFont);
    }
    Button1->setFocus();
}

void TForm1::FormCreate()
{
    const QString programFolder = ProgramFolder(ProgramFilePath());
    SetUpModelChooser(*OpenDialog1, programFolder);
    ModelDir = CorePath(programFolder);
}

void TForm1::Button1Click()
{
    Memo1->clear();
    const std::optional<QString> chosen = RunModelChooser(*OpenDialog1);
    if (!chosen) {
        return;
    }
    const kro::ScriptLines lines = kro::LoadModel(
        CorePath(*chosen), [this] { return CheckBox1->isChecked(); }, ModelDir);
    SetScriptEditorText(*Memo1, kro::EditorTextOf(lines));
}

void TForm1::Button2Click()
{
    const std::optional<std::string> confirmation = kro::SaveScript(ScriptEditorText(*Memo1), ModelDir);
    if (!confirmation) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle_,
                    QString::fromUtf8(*confirmation), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
