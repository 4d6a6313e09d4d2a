#pragma once

#include <QString>

#include <functional>

class QWidget;

// The report's text as the window shows it: the message, ending in ".", an empty line, then
// the two sentences on lines of their own. (The system words the breaks as carriage
// returns, which a label shows as nothing; a file name in the message keeps its own.)
QString FailureReportText(const QString& message);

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
