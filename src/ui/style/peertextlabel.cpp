/*
 * Fits someone else's text into a plain-text label whose height follows its width. Each
 * newline-separated paragraph is wrapped with QTextLayout onto at most maxLines lines. When a
 * paragraph does not fit, its own first lines are kept and the rest is elided on the last line, in
 * front of the suffix that only the last paragraph carries. refit applies a fit at the current
 * width and stores the result, while heightForWidth and sizeHint compute fits without storing
 * anything, so the layout can ask about any width. cleanPeerText is a standalone helper that
 * flattens text to one line and drops hiding or reordering characters.
 */
#include "ui/style/peertextlabel.h"

#include "ui/style/styledlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>
#include <numeric>

namespace mirel::ui {

namespace {

// Only the beginning of a text can ever show; laying out more would only
// cost time on every resize.
constexpr int maxLaidOutCharacters = 512;
// The widest the label asks for by itself, in average characters: its room
// is the layout's to give, not the text's to take.
constexpr int preferredCharacters = 16;
constexpr int minimumCharacters = 4;

QString withoutTrailingSpace(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

// Tabs and line breaks are control characters but also white space, so they are kept here and
// later folded into single spaces by simplified.
bool reordersOrHides(QChar c)
{
    const char16_t code = c.unicode();
    const bool bidiControl = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)
                             || code == 0x200E || code == 0x200F || code == 0x061C;
    // Format characters (zero-width spaces, soft hyphens, joiners) hide
    // what a name really says.
    return bidiControl || c.category() == QChar::Other_Format
           || (c.category() == QChar::Other_Control && !c.isSpace());
}

} // namespace

QString cleanPeerText(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!reordersOrHides(c))
            kept += c;
    }
    return kept.simplified();
}

// maxLines is clamped to at least one, so a zero or negative count still shows one line.
// Height-for-width is switched on so layouts ask heightForWidth for the height.
PeerTextLabel::PeerTextLabel(const QString &objectName, int maxLines, QWidget *parent)
    : QLabel(parent), maxLines(std::max(1, maxLines))
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PeerTextLabel::setPeerText(const QString &newText, const QString &keptSuffix)
{
    wholeText = newText;
    suffix = keptSuffix;
    refit();
    updateGeometry();
}

int PeerTextLabel::textWidthFor(int labelWidth) const
{
    const QMargins margins = contentsMargins();
    // The result never drops below 1 px, even for a label narrower than its margins.
    return std::max(1, labelWidth - margins.left() - margins.right() - 2 * margin());
}

int PeerTextLabel::heightOfLines(int count) const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().lineSpacing() * std::max(1, count) + margins.top() + margins.bottom() + 2 * margin();
}

QStringList PeerTextLabel::fitParagraph(const QString &paragraph, const QString &paragraphSuffix, int textWidth,
                                        bool &elidedAny) const
{
    // wrapped lays out at most the first 512 characters and returns up to maxLines + 1 line texts;
    // the extra line exists only when the text overflows.
    const auto wrapped = [this, textWidth](const QString &whole) {
        const QString laid = whole.left(maxLaidOutCharacters);
        QTextLayout layout(laid, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QList<QTextLine> lines;
        layout.beginLayout();
        // One line more than may show tells whether the text fits.
        for (QTextLine line = layout.createLine(); line.isValid() && lines.size() <= maxLines;
             line = layout.createLine()) {
            line.setLineWidth(textWidth);
            lines << line;
        }
        layout.endLayout();
        QStringList texts;
        for (const QTextLine &line : lines)
            texts << laid.mid(line.textStart(), line.textLength());
        return texts;
    };

    const QString whole = paragraph + paragraphSuffix;
    const QStringList all = wrapped(whole);
    const int shownLength = int(std::accumulate(all.begin(), all.end(), qsizetype(0),
                                                [](qsizetype sum, const QString &line) { return sum + line.size(); }));
    // The text fits only when it needs no more than maxLines lines and those lines cover every
    // character. A text over 512 characters fails the second test even if its first lines fit. For
    // example, maxLines 2 with three wrapped lines falls through to eliding.
    if (all.size() <= maxLines && shownLength == whole.size()) {
        QStringList shown;
        for (const QString &line : all)
            shown << withoutTrailingSpace(line);
        return shown;
    }

    // The paragraph's own lines first, then the rest elided in front of the suffix.
    QStringList shown;
    qsizetype consumed = 0;
    // The paragraph is wrapped again without the suffix, and its first maxLines - 1 lines are kept
    // whole. consumed counts their characters so the rest starts where they ended.
    const QStringList own = wrapped(paragraph);
    for (int i = 0; i < maxLines - 1 && i < own.size(); ++i) {
        shown << withoutTrailingSpace(own.at(i));
        consumed += own.at(i).size();
    }
    const QFontMetrics metrics = fontMetrics();
    const QString rest = paragraph.mid(consumed).left(maxLaidOutCharacters).trimmed();
    // The suffix keeps its full width and only the rest is squeezed. For example, textWidth 200
    // and an 80 px suffix leave 120 px for the elided rest. A suffix wider than the line leaves 0.
    const int room = std::max(0, textWidth - metrics.horizontalAdvance(paragraphSuffix));
    const QString elidedRest = metrics.elidedText(rest, Qt::ElideRight, room);
    // The flag is set whenever the shown rest differs from the untruncated rest, so cutting at 512
    // characters also counts. Once one paragraph sets it, it stays set for the whole fit.
    elidedAny = elidedAny || elidedRest != paragraph.mid(consumed).trimmed();
    shown << elidedRest + paragraphSuffix;
    return shown;
}

PeerTextLabel::Fit PeerTextLabel::fitTo(int textWidth) const
{
    Fit fit;
    // The suffix belongs to the last paragraph.
    const QStringList paragraphs = wholeText.split(QLatin1Char('\n'));
    for (int i = 0; i < paragraphs.size(); ++i) {
        // Each paragraph gets up to maxLines lines of its own, so three paragraphs with maxLines 2
        // can take six lines.
        const QString paragraphSuffix = i == paragraphs.size() - 1 ? suffix : QString();
        fit.lines << fitParagraph(paragraphs.at(i), paragraphSuffix, textWidth, fit.elided);
    }
    return fit;
}

void PeerTextLabel::refit()
{
    const Fit fit = fitTo(textWidthFor(width()));
    elided = fit.elided;
    const QString shown = fit.lines.join(QLatin1Char('\n'));
    // Identical text is not set again, so a resize that keeps the same lines leaves the label's
    // text untouched.
    if (shown != QLabel::text())
        setText(shown);
    // While something is cut, the tool tip is the full text including the suffix, and
    // plainTextToolTip keeps markup-like names literal.
    setToolTip(elided ? plainTextToolTip(fullText()) : QString());
}

QSize PeerTextLabel::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    int natural = 0;
    for (const QString &paragraph : fullText().split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(paragraph.left(maxLaidOutCharacters)));
    const QMargins margins = contentsMargins();
    const int chrome = margins.left() + margins.right() + 2 * margin();
    // The width asked for is the widest paragraph's width, capped at 16 average characters. For
    // example, with a 7 px average, a 300 px paragraph gives 112 px plus margins, and a 60 px
    // paragraph gives 60 px plus margins.
    const int width = std::min(natural, metrics.averageCharWidth() * preferredCharacters) + chrome;
    return {width, heightForWidth(width)};
}

QSize PeerTextLabel::minimumSizeHint() const
{
    ensurePolished();
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().averageCharWidth() * minimumCharacters + margins.left() + margins.right()
                      + 2 * margin();
    return {width, heightOfLines(1)};
}

int PeerTextLabel::heightForWidth(int width) const
{
    // Runs a full fit for the asked width without storing it.
    return heightOfLines(int(fitTo(textWidthFor(width)).lines.size()));
}

void PeerTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void PeerTextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Font and style changes alter the metrics, so the lines and size hints are recomputed.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        refit();
        updateGeometry();
    }
}

} // namespace mirel::ui
