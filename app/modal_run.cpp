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
    // The window's own record of its focus, which holds also while the window is not
    // active yet, as between a chooser and the box that follows it.
    QWidget* parent = dialog.parentWidget();
    const QPointer<QWidget> window = parent != nullptr ? parent->window() : QApplication::activeWindow();
    const QPointer<QWidget> focused = window != nullptr ? window->focusWidget() : nullptr;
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
