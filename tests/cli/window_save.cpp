// Loads a model and saves its script through the real window on Qt's offscreen platform,
// clicking as a user would, so the command line's saved bytes can be held against the
// window's. Usage: window_save [--bump-map] MODEL. Prints the confirmation box's text.

#include "modal_answer.h"
#include "offscreen_main.h"

#include "Unit1.h"

#include <QFile>
#include <QTest>

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[])
{
    UseOffscreenPlatform();
    QApplication application(argc, argv);
    const bool bumpMap = argc == 3 && std::string_view(argv[1]) == "--bump-map";
    if (argc != (bumpMap ? 3 : 2)) {
        std::fprintf(stderr, "usage: window_save [--bump-map] MODEL\n");
        return 2;
    }
    const QString model = QFile::decodeName(argv[argc - 1]);

    TForm1 form;
    form.show();
    if (bumpMap) {
        form.CheckBox1->click();
    }
    const PendingAnswer choice = ChooseInNextChooser(model);
    form.Button1->click();
    const auto box = AnswerNextBox(QStringLiteral("OK"));
    form.Button2->click();
    std::printf("%s\n", box->text.toUtf8().constData());
    return box->text.startsWith(QStringLiteral("Saved to ")) ? 0 : 1;
}
