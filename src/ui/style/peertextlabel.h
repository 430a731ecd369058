#pragma once

#include <QLabel>
#include <QStringList>

namespace mirel::ui {

// A label for text that someone else chose (a requester's name, device or
// region): always plain text, never wider than the room the layout gives it.
// Each paragraph wraps onto at most maxLines lines; what does not fit is
// elided on the last one, and then the whole text is the tool tip. A kept
// suffix (such as " (not verified)") is never elided away.
class PeerTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit PeerTextLabel(const QString &objectName, int maxLines = 1, QWidget *parent = nullptr);

    void setPeerText(const QString &text, const QString &keptSuffix = QString());
    QString fullText() const { return wholeText + suffix; }
    bool isElided() const { return elided; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Fit {
        QStringList lines;
        bool elided = false;
    };
    Fit fitTo(int textWidth) const;
    QStringList fitParagraph(const QString &paragraph, const QString &paragraphSuffix, int textWidth,
                             bool &elided) const;
    int textWidthFor(int labelWidth) const;
    int heightOfLines(int count) const;
    void refit();

    QString wholeText;
    QString suffix;
    int maxLines;
    bool elided = false;
};

// Someone else's text as one clean line: runs of white space (line breaks
// included) become one space, and the controls that reorder or hide what is
// shown (bidirectional overrides, control characters) are dropped.
QString cleanPeerText(const QString &text);

} // namespace mirel::ui
