#pragma once

#include <QAbstractButton>
#include <QColor>

namespace mirel::ui {

// A round-cornered chip showing one built-in glyph. Up to 30 px it is a dark chip with a
// white glyph; larger it is a light chip with the glyph in the accent colour; filled
// chips take the accent colour as background.
class CorvaneIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CorvaneIconButton(int glyph, QWidget *parent = nullptr);

    int glyph() const { return glyphNumber; }
    bool isFilled() const { return filled; }
    bool isFineGlyph() const { return fineGlyph; }
    QColor accentColor() const { return accent; }

    void setGlyph(int glyph);
    void setFilled(bool filled);
    void setFineGlyph(bool fine);
    void setAccentColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int glyphNumber;
    bool filled = false;
    bool fineGlyph = false;
    QColor accent{0x17, 0x3c, 0x73};
};

} // namespace mirel::ui
