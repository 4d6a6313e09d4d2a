#pragma once

#include "failure_report.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <string>

class QFileDialog;

// The folder the script is saved in, with its closing separator: the program's folder at
// start, then the folder of the model loaded last.
extern std::string ModelDir;

// The importer's only window. Its controls come from the compiled form; the three
// handlers are the window's whole behaviour.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QFileDialog* OpenDialog1;

    void FormCreate();
    void Button1Click();
    void Button2Click();

private:
    void ApplyLayout();

    const QString applicationTitle_;
    FailureGuard failureGuard_;
};
