#include "modal_answer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>

void TypeFileName(QFileDialog* chooser, const QString& path)
{
    // The chooser pre-selects the last model once its folder has been listed, in the
    // background, and a selected row outranks the typed name: clear it, or under load the
    // previous model could be chosen again.
    for (QAbstractItemView* view : chooser->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel() != nullptr) {
            view->selectionModel()->clear();
        }
    }
    // Typed into the name field, as a user would; selectFile() leaves a focused field alone.
    FileNameField(chooser)->setText(path);
}

QLineEdit* FileNameField(QFileDialog* chooser)
{
    return chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void ChooseWithoutCheck(QFileDialog* chooser, const QString& path)
{
    TypeFileName(chooser, path);
    static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
}

PendingAnswer ChooseInNextChooser(const QString& path)
{
    return AnswerNextModal<QFileDialog>(
        [path](QFileDialog* chooser) { ChooseWithoutCheck(chooser, path); });
}

PendingAnswer CancelNextChooser()
{
    return AnswerNextModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
}

BoxAnswer AnswerNextBox(const QString& answer)
{
    auto record = std::make_shared<SeenBox>();
    PendingAnswer pending = AnswerNextModal<QMessageBox>([record, answer](QMessageBox* box) {
        SeenBox& seen = *record;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        if (box->defaultButton() != nullptr) {
            seen.defaultButton = box->defaultButton()->text();
        }
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
            if (button->text() == answer) {
                chosen = button;
            }
        }
        // Queued, so the answer lands in the box's own event loop even if the box became
        // modal before that loop started.
        if (chosen != nullptr) {
            QMetaObject::invokeMethod(chosen, &QAbstractButton::click, Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(box, &QWidget::close, Qt::QueuedConnection);
        }
    });
    return BoxAnswer(std::move(record), std::move(pending));
}

QString FailureReportShown(const QString& firstLine)
{
    return firstLine + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                      "Press Cancel to kill the program.");
}
