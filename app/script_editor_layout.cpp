#include "script_editor_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Longer than any visual line on any screen. A line that starts this far or more from the
// end of its run cannot reach a place to break, so it wraps anywhere; the lines nearer the
// end try word boundaries as usual, each looking at most this far ahead.
constexpr int kLongRun = 4096;

struct Run {
    int start;
    int end;
};

// Where Qt may break a line besides anywhere: at a space that is not a no-break one.
bool IsBreakableSpace(QChar c)
{
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

// The runs of `text` longer than kLongRun without a breakable space, in order.
std::vector<Run> LongRuns(const QString& text)
{
    std::vector<Run> runs;
    const int size = static_cast<int>(text.size());
    int start = 0;
    for (int i = 0; i <= size; ++i) {
        if (i == size || IsBreakableSpace(text[i])) {
            if (i - start > kLongRun) {
                runs.push_back({start, i});
            }
            start = i + 1;
        }
    }
    return runs;
}

}  // namespace

ScriptEditorLayout::ScriptEditorLayout(QTextDocument* document) : QPlainTextDocumentLayout(document)
{
}

QRectF ScriptEditorLayout::blockBoundingRect(const QTextBlock& block) const
{
    // Laid out here first, so the base layout never lays out a block itself.
    if (block.isValid() && block.layout()->lineCount() == 0) {
        const_cast<ScriptEditorLayout*>(this)->LayOutBlock(block);
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void ScriptEditorLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // A change within one block, as a keystroke makes, is laid out at once by the base
    // layout, in its own way; the same is done here in this layout's way. Every other change
    // only marks blocks for layout, which blockBoundingRect then does.
    QTextDocument* const document = this->document();
    const QTextBlock first = document->findBlock(from);
    const QTextBlock last = document->findBlock(std::max(0, from + charsRemoved + charsAdded - 1));
    if (first != last || document->blockCount() != blockCountSeen_ || !first.isValid()) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        blockCountSeen_ = document->blockCount();
        return;
    }
    const qreal heightBefore = blockBoundingRect(first).height();
    LayOutBlock(first);
    if (blockBoundingRect(first).height() == heightBefore) {
        emit updateBlock(first);
    } else {
        emit update(QRectF(0., -document->documentMargin(), 1000000000., 1000000000.));
    }
}

void ScriptEditorLayout::LayOutBlock(const QTextBlock& block)
{
    QTextDocument* const document = this->document();
    QTextLayout* const layout = block.layout();
    const QTextOption byWords = document->defaultTextOption();
    QTextOption anywhere = byWords;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    const std::vector<Run> longRuns =
        byWords.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere ? LongRuns(block.text())
                                                                        : std::vector<Run>();

    const qreal margin = document->documentMargin();
    qreal availableWidth = viewWidth_;
    if (availableWidth <= 0) {
        availableWidth = qreal(INT_MAX);
    }
    availableWidth -= 2 * margin;

    // The wrap mode is read as each line is made, so it may differ from line to line.
    layout->setTextOption(byWords);
    layout->beginLayout();
    qreal height = 0;
    int lineStart = 0;
    auto run = longRuns.begin();
    for (;;) {
        while (run != longRuns.end() && run->end - lineStart < kLongRun) {
            ++run;
        }
        layout->setTextOption(run != longRuns.end() && run->start <= lineStart ? anywhere
                                                                               : byWords);
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLeadingIncluded(true);
        line.setLineWidth(availableWidth);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0) {
            height += std::ceil(line.leading());
        }
        lineStart = line.textStart() + line.textLength();
    }
    layout->endLayout();
    layout->setTextOption(byWords);

    const int linesBefore = document->lineCount();
    const_cast<QTextBlock&>(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (document->lineCount() != linesBefore) {
        emit documentSizeChanged(documentSize());
    }
}
