/*
 * Caption button that shows a code point from an icon font when that family is installed, and
 * otherwise leaves its text empty and paints the glyph itself with paintWindowControlGlyph. The
 * font check runs at construction, on each control change and on each paint, so the text and the
 * painting always follow the same answer.
 */
#include "ui/shell/windowcontrolbutton.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace mirel::ui {

namespace {

const QString iconFontFamily = QStringLiteral("Segoe Fluent Icons");

QString codePoint(WindowControl which)
{
    switch (which) {
    case WindowControl::Minimize:
        return QString(QChar(0xE921));
    case WindowControl::Maximize:
        return QString(QChar(0xE922));
    case WindowControl::Restore:
        return QString(QChar(0xE923));
    case WindowControl::Close:
        return QString(QChar(0xE8BB));
    }
    // Reached only for a value outside the enum; the button then shows no text.
    return {};
}

} // namespace

WindowControlButton::WindowControlButton(WindowControl which, QWidget *parent)
    : QPushButton(parent), which(which)
{
    setFocusPolicy(Qt::NoFocus);
    // WA_Hover makes entering and leaving repaint, which the red close state in paintEvent needs.
    setAttribute(Qt::WA_Hover);
    if (iconFontAvailable())
        setText(codePoint(which));
}

bool WindowControlButton::iconFontAvailable()
{
    return QFontDatabase::hasFamily(iconFontFamily);
}

void WindowControlButton::setControl(WindowControl control)
{
    if (control == which)
        return;
    which = control;
    if (iconFontAvailable())
        setText(codePoint(which));
    update();
}

void WindowControlButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (iconFontAvailable())
        return;
    // The style sheet turns a hovered or pressed close button red with white text; its
    // pseudo-state colours reach only the style's own text drawing, so follow them here.
    const bool closeAlert = which == WindowControl::Close && isEnabled() && (isDown() || underMouse());
    const QColor color = closeAlert ? QColor(Qt::white) : palette().color(QPalette::ButtonText);
    QPainter p(this);
    paintWindowControlGlyph(p, QRectF(rect()), which, color);
}

} // namespace mirel::ui
