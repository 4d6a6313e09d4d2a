#pragma once

#include "failure_report.h"
#include "model_chooser.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <optional>
#include <string>

class QDropEvent;

// The folder the script is saved in, with its closing separator: the program's folder at
// start, then the folder of the model loaded last.
extern std::string ModelDir;

// The importer's only window. Its controls come from the compiled form; the handlers are
// the window's whole behaviour.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    void FormCreate();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ModelChooser* OpenDialog1;

    // A model file dropped on the window: loaded as if chosen in the chooser.
    void FormDropFile(const QString& path);
    void ApplyLayout();
    void KeepOnScreen();
    void LoadChosenModel(const QString& path);
    // Takes a drag or drop that offers one model file; returns whether it did.
    bool TakeModelDrop(QDropEvent& event);

    const QString applicationTitle_;
    FailureGuard failureGuard_;
    enum class Placement { NotShown, ShownUnframed, Framed };
    Placement placement_ = Placement::NotShown;
};

// Where a window's frame goes on a screen's `available` area: where it is when it lies
// wholly on it, else moved just enough to do so, or to the area's top-left corner when it
// is larger than the area.
QPoint FramePositionOnScreen(const QRect& frame, const QRect& available);
