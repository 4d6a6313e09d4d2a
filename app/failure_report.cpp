#include "failure_report.h"

#include "modal_run.h"

#include "failure.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

QString FailureReportText(const QString& message, QChar lineBreak)
{
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(u'.')) {
        text += u'.';
    }
    return text + lineBreak + lineBreak +
           QStringLiteral("Press OK to ignore and risk data corruption.") + lineBreak +
           QStringLiteral("Press Cancel to kill the program.");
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
        message = QString::fromStdString(kro::CurrentFailureMessage());
    }
    if (reportShowing_ || !ShowReport(message)) {
        EndProgram();
    }
}

bool FailureGuard::ShowReport(const QString& message)
{
    reportShowing_ = true;
    QMessageBox box(QMessageBox::Critical, caption_, QString(), QMessageBox::NoButton, parent_);
    // A label shows a carriage return as nothing; the user must see the lines. Only the
    // report's own breaks change: a file name in the message keeps its characters.
    box.setText(FailureReportText(message, u'\n'));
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
    QCoreApplication::exit(0);
}
