#pragma once

#include <QString>

#include <functional>

class QWidget;

// The report's text as the system words it: the message, ending in ".", two carriage
// returns, then the two sentences separated by one carriage return. A window shows it with
// `lineBreak` in place of those carriage returns, and only of those.
QString FailureReportText(const QString& message, QChar lineBreak);

// Runs the window's handlers so that no failure escapes into Qt's event loop: a failure
// ends the handler and is shown in the failure report. OK goes on; Cancel, Escape or
// closing the report ends the program with exit code 0 and reports nothing more.
class FailureGuard {
public:
    FailureGuard(QWidget* parent, QString caption);

    void Run(const std::function<void()>& handler);

private:
    // Returns true when the user chose to go on.
    bool ShowReport(const QString& message);
    void EndProgram();

    QWidget* parent_;
    QString caption_;
    bool reportShowing_ = false;
    bool ending_ = false;
};
