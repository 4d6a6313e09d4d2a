// Drives the real window through a failing load and answers the failure report as told,
// so a test can check what the answer does to the process itself.
// Usage: cancel_probe <model path that cannot be opened> ok|cancel|escape|close
#include "modal_answer.h"
#include "offscreen_main.h"

#include "Unit1.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[])
{
    UseOffscreenPlatform();
    QApplication application(argc, argv);
    if (argc != 3) {
        return 2;
    }
    const QString model = QString::fromLocal8Bit(argv[1]);
    const QString answer = QString::fromLocal8Bit(argv[2]);

    TForm1 form;
    form.show();

    const PendingAnswer choice = ChooseInNextChooser(model);
    const PendingAnswer reply = AnswerNextModal<QMessageBox>([answer, &form](QMessageBox* report) {
        std::puts("report shown");
        std::fflush(stdout);
        if (answer == u"escape") {
            QTest::keyClick(report, Qt::Key_Escape);
        } else if (answer == u"close") {
            report->close();
        } else {
            for (QAbstractButton* button : report->buttons()) {
                if (button->text() == (answer == u"ok" ? u"&OK" : u"Cancel")) {
                    button->click();
                }
            }
        }
        // Runs only if the program went on after the report.
        QTimer::singleShot(0, &form, [&form] {
            std::puts("still running");
            std::fflush(stdout);
            form.close();
        });
    });
    QTimer::singleShot(0, form.Button1, &QPushButton::click);
    return QApplication::exec();
}
