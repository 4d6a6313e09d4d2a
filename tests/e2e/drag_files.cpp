// A stand-in for a file manager: a small window from which the files named on the command
// line are dragged, started by a real press of the mouse on it (xdotool), carried by the
// real pointer and dropped wherever the pointer is released. Like most file managers it
// offers the files as a list of file:// addresses and as text too.
//
// Usage: drag_files <file>...
// Prints "drag started" as the drag begins; "answer WINDOW accepts" or "answer WINDOW
// refuses" for every answer (XDND's status message) of the window under the pointer, with
// that window's X id in decimal; and "drop taken" or "drop refused" when the drag ends. A
// test releases the pointer only after the window it aims at has answered, so a refused
// drop is that window's refusal and not a drop that never reached it. Then the source runs
// on until it is ended: the target fetches the dropped data from the source after the
// drop, as from a file manager, which stays running too.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sees the targets' answers before Qt's own drag does, and leaves them to it.
class TargetAnswers : public QAbstractNativeEventFilter {
public:
    explicit TargetAnswers(xcb_atom_t status) : status_(status) { }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* answer = static_cast<const xcb_client_message_event_t*>(message);
        if (answer->type == status_ && answer->format == 32) {
            std::printf("answer %u %s\n", answer->data.data32[0],
                        (answer->data.data32[1] & 1) != 0 ? "accepts" : "refuses");
            std::fflush(stdout);
        }
        return false;
    }

private:
    xcb_atom_t status_;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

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
        std::printf("drag started\n");
        std::fflush(stdout);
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
        files << (argument.contains(QStringLiteral("://")) ? QUrl(argument)
                                                           : QUrl::fromLocalFile(argument));
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: drag_files <file>...\n");
        return 2;
    }
    auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        std::fprintf(stderr, "drag_files: runs on X11 only (QT_QPA_PLATFORM=xcb)\n");
        return 2;
    }
    const xcb_atom_t status = Atom(x11->connection(), "XdndStatus");
    if (status == xcb_atom_t{XCB_ATOM_NONE}) {
        std::fprintf(stderr, "drag_files: the X server knows no XdndStatus\n");
        return 2;
    }
    TargetAnswers answers(status);
    application.installNativeEventFilter(&answers);
    DragSource source(files);
    source.show();
    return QApplication::exec();
}
