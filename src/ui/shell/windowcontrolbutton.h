#pragma once

#include "ui/style/brandart.h"

#include <QPushButton>

namespace mirel::ui {

// A caption button (minimize, maximize, restore, close). Shows the Windows icon font's
// code point when that font is installed and paints the glyph itself otherwise.
class WindowControlButton : public QPushButton {
    Q_OBJECT
public:
    explicit WindowControlButton(WindowControl which, QWidget *parent = nullptr);

    WindowControl control() const { return which; }
    void setControl(WindowControl control);

    // Whether the icon font is present, so the button shows text rather than painting.
    static bool iconFontAvailable();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WindowControl which;
};

} // namespace mirel::ui
