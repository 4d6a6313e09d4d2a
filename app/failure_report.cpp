/*
 * Runs a handler and turns whatever it throws into a modal report that asks whether to go on. Two
 * flags carry the state between runs: one marks a report on screen, the other a program that is
 * ending, after which further handlers are not started.
 */
#include "failure_report.h"

#include "modal_run.h"

#include "failure.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

QString FailureReportText(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(u'.')) {
        text += u'.';
    }
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                 "Press Cancel to kill the program.");
}

FailureGuard::FailureGuard(QWidget* parent, QString caption)
    : parent_(parent),
      caption_(std::move(caption))
{
}

void FailureGuard::Run(const std::function<void()>& handler)
{
    if (ending_) {
        return;
    }
    QString message;
    try {
        handler();
        return;
    } catch (...) {
        // The call takes no argument and learns of the failure from the exception being handled,
        // so it must stay inside the catch block.
        message = QString::fromStdString(kro::CurrentFailureMessage());
    }
    // The report runs an event loop of its own, in which another handler can fail; that second
    // failure ends the program instead of stacking a second box.
    if (reportShowing_ || !ShowReport(message)) {
        EndProgram();
    }
}

bool FailureGuard::ShowReport(const QString& message)
{
    reportShowing_ = true;
    QMessageBox box(QMessageBox::Critical, caption_, QString(), QMessageBox::NoButton, parent_);
    box.setText(FailureReportText(message));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    RunModal(box);
    reportShowing_ = false;
    return box.clickedButton() == ok;
}

void FailureGuard::EndProgram()
{
    // Nothing is saved or asked on the way out; later failures are not reported.
    ending_ = true;
    // This only asks the event loop to return, so handlers may still be called until it does;
    // `ending_` makes Run drop them.
    QCoreApplication::exit(0);
}
