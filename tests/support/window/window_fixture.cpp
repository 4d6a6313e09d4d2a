/*
 * Sets up and tears down a window with its folder, and drives loading through the window's own
 * button and chooser.
 */
#include "window_fixture.h"

#include "modal_answer.h"
#include "window_files.h"

#include <QDir>
#include <QFile>
#include <QTest>

bool WindowFixture::OpenWindow()
{
    folder_ = std::make_unique<QTemporaryDir>();
    form_ = std::make_unique<TForm1>();
    form_->show();
    return folder_->isValid() && QTest::qWaitForWindowActive(form_.get());
}

void WindowFixture::CloseWindow()
{
    form_.reset();
    folder_.reset();
}

void WindowFixture::Load(const QString& path)
{
    // Armed before the click, which opens the chooser; the answer is dropped if choice goes out of
    // scope earlier.
    const PendingAnswer choice = ChooseInNextChooser(path);
    form_->Button1->click();
}

QString WindowFixture::CopyModel(const QString& name)
{
    const QString path = folder_->filePath(name);
    // QFile::copy does not overwrite, so an earlier copy under this name has to go first.
    QFile::remove(path);
    QFile::copy(TestDataPath(QStringLiteral("ship.obj")), path);
    return path;
}

QString WindowFixture::FolderWithSeparator() const
{
    return QDir::toNativeSeparators(folder_->path() + u'/');
}
