#include "script_editor_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Longer than any screen line on any screen, short enough that Qt's search for a word
// boundary through it stays quick.
constexpr int kLongRun = 4096;

// Whether `text` holds a run longer than kLongRun without a space Qt may break at.
bool HasLongRun(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() && c.decompositionTag() != QChar::NoBreak ? 0 : run + 1;
        if (run > kLongRun) {
            return true;
        }
    }
    return false;
}

}  // namespace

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
    QTextOption option = document->defaultTextOption();
    if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere &&
        HasLongRun(block.text())) {
        option.setWrapMode(QTextOption::WrapAnywhere);
    }
    layout->setTextOption(option);

    const qreal margin = document->documentMargin();
    const qreal lineWidth = (viewWidth_ > 0 ? viewWidth_ : qreal(INT_MAX)) - 2 * margin;
    layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0) {
            height += std::ceil(line.leading());
        }
    }
    layout->endLayout();

    const int linesBefore = document->lineCount();
    const_cast<QTextBlock&>(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (document->lineCount() != linesBefore) {
        emit documentSizeChanged(documentSize());
    }
}
