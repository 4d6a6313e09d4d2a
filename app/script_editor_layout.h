#pragma once

#include <QPlainTextDocumentLayout>

class QTextBlock;

// The script editor's layout: Qt's plain-text layout, except that a run of text with no
// place to break it (a group name of a megabyte, say) wraps anywhere. Qt wraps at word
// boundaries by trying each visual line of such a run to its end before giving up, so a
// run of 300,000 characters took 14 s to lay out and 5 s per keystroke. Every other line
// still wraps at word boundaries, as the editor always has.
class ScriptEditorLayout final : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    explicit ScriptEditorLayout(QTextDocument* document);

    // The width lines wrap at: the view's. (The base layout keeps its own to itself.) Set it
    // before the view tells the base layout, which may lay out blocks at once.
    void SetViewWidth(qreal width) { viewWidth_ = width; }

    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // As Qt lays out a block, with the wrap mode chosen line by line.
    void LayOutBlock(const QTextBlock& block);

    // The block count the base layout last saw; it handles every change that alters it.
    int blockCountSeen_ = 1;
    qreal viewWidth_ = 0;
};
