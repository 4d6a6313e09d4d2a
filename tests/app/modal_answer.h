#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Modal dialogs block the test inside their own event loop; this answers the next one
// of type T that opens, from within that loop, as a user would.
template <typename T>
void AnswerNextModal(std::function<void(T*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Watches for any modal dialog and closes it, counting how many appeared.
class ModalWatcher {
public:
    ModalWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++seen_;
                modal->close();
            }
        });
        timer_.start();
    }
    int seen() const { return seen_; }

private:
    QTimer timer_;
    int seen_ = 0;
};

// Closes the chooser with `path` chosen, as its OK would but without the dialog's own
// existence check, so the window's handling of any chosen path can be driven.
inline void ChooseWithoutCheck(QFileDialog* chooser, const QString& path)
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
    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
}

// What a message box showed.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Records the next message box and answers it with the button captioned `answer` (or its
// close box when there is none). The record is shared, so an answer still pending after a
// failed check writes to nothing freed.
inline std::shared_ptr<SeenBox> AnswerNextBox(const QString& answer)
{
    auto record = std::make_shared<SeenBox>();
    AnswerNextModal<QMessageBox>([record, answer](QMessageBox* box) {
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
    return record;
}
