#pragma once

#include <QPlainTextDocumentLayout>

class QTextBlock;

// The script editor's layout: Qt's plain-text layout, each paragraph laid out as Qt does,
// with two differences. It keeps no record of the widest paragraph, which Qt keeps for a
// horizontal scroll bar the editor never has and measures every paragraph again for
// whenever the widest one narrows (a key deleting in it, Return splitting it): a pause that
// grows with the script. And a paragraph holding a run of text with no place to break it (a
// group name of a megabyte, say) wraps anywhere: to wrap at word boundaries Qt looks for the
// next boundary to the run's end for each screen line it makes of it, a time that grows with
// the square of the run. Every other paragraph wraps at word boundaries.
class ScriptEditorLayout final : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    // The width lines wrap at: the view's. (The base layout keeps its own to itself.) Set it
    // before the view tells the base layout, which may lay out blocks at once.
    void SetViewWidth(qreal width) { viewWidth_ = width; }

    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // As Qt lays out a block, with the wrap mode its text calls for.
    void LayOutBlock(const QTextBlock& block);

    // The block count the base layout last saw; it handles every change that alters it.
    int blockCountSeen_ = 1;
    qreal viewWidth_ = 0;
};
