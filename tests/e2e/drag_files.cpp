// A stand-in for a file manager: a small window from which the files named on the command
// line are dragged, started by a real press of the mouse on it (xdotool), carried by the
// real pointer and dropped wherever the pointer is released. Like most file managers it
// offers the files as a list of file:// addresses and as text too.
//
// Usage: drag_files <file>...
// Prints "drop taken" or "drop refused" when the drag ends, then runs on until it is ended:
// the target fetches the dropped data from the source after the drop, as from a file
// manager, which stays running too.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> files) : files_(std::move(files))
    {
        setWindowTitle(QStringLiteral("drag source"));
        setGeometry(0, 0, 120, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        auto* offer = new QMimeData;
        offer->setUrls(files_);
        QStringList addresses;
        for (const QUrl& file : files_) {
            addresses << file.toString();
        }
        offer->setText(addresses.join(u'\n'));
        auto* drag = new QDrag(this);
        drag->setMimeData(offer);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drop %s\n", action == Qt::IgnoreAction ? "refused" : "taken");
        std::fflush(stdout);
        hide();
    }

private:
    QList<QUrl> files_;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QList<QUrl> files;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        files << (argument.contains(QStringLiteral("://")) ? QUrl(argument) : QUrl::fromLocalFile(argument));
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: drag_files <file>...\n");
        return 2;
    }
    DragSource source(files);
    source.show();
    return QApplication::exec();
}
