#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// An answer waiting for the next modal dialog. It belongs to the test that made it: when
// that test ends, also by a failed check before its dialog ever opened, the answer goes
// with it, so it can never answer (and perhaps cancel) a dialog of a later test.
class [[nodiscard]] PendingAnswer {
public:
    explicit PendingAnswer(std::unique_ptr<QTimer> timer) : timer_(std::move(timer)) { }

private:
    std::unique_ptr<QTimer> timer_;
};

// Modal dialogs block the test inside their own event loop; this answers the next one
// of type T that opens, from within that loop, as a user would. Keep the result for as
// long as the answer is wanted.
template <typename T>
PendingAnswer AnswerNextModal(std::function<void(T*)> answer)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    QTimer* poll = timer.get();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            answer(modal);
        }
    });
    poll->start();
    return PendingAnswer(std::move(timer));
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

// Qt's own chooser's file name field, and the path typed into it, with no row of its list
// selected (which would outrank it).
QLineEdit* FileNameField(QFileDialog* chooser);
void TypeFileName(QFileDialog* chooser, const QString& path);

// Closes the chooser with `path` chosen, as its OK would but without the dialog's own
// existence check, so the window's handling of any chosen path can be driven.
void ChooseWithoutCheck(QFileDialog* chooser, const QString& path);

// Answers the next chooser with `path` (see ChooseWithoutCheck), or cancels it.
PendingAnswer ChooseInNextChooser(const QString& path);
PendingAnswer CancelNextChooser();

// What a message box showed.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// What a message box showed, and the answer still waiting for it (see PendingAnswer).
class [[nodiscard]] BoxAnswer {
public:
    BoxAnswer(std::shared_ptr<const SeenBox> seen, PendingAnswer pending)
        : seen_(std::move(seen)),
          pending_(std::move(pending))
    {
    }
    const SeenBox* operator->() const { return seen_.get(); }

private:
    std::shared_ptr<const SeenBox> seen_;
    PendingAnswer pending_;
};

// Records the next message box and answers it with the button captioned `answer` (or its
// close box when there is none).
BoxAnswer AnswerNextBox(const QString& answer);

// The whole text of the failure report as the window shows it under `firstLine`, which is
// written out in full by the caller (with its full stop), so a test states what users read.
QString FailureReportShown(const QString& firstLine);
