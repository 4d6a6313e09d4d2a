#include "modal_run.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QPointer>
#include <QWidget>

void HideCompletionLists(const QDialog& dialog)
{
    for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (completer->popup()->isVisible()) {
            completer->popup()->hide();
        }
    }
}

int RunModal(QDialog& dialog)
{
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const QPointer<QWidget> window = focused != nullptr ? focused->window() : dialog.parentWidget();
    const int result = dialog.exec();
    HideCompletionLists(dialog);
    if (window != nullptr && window->isVisible()) {
        window->activateWindow();
        if (focused != nullptr && focused->isVisible()) {
            // Takes effect at once when the window is active, else when it becomes so.
            focused->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    return result;
}
