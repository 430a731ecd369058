#pragma once

#include <QLabel>

namespace mirel::ui {

// A rounded status label whose colours follow its tone. Always one line:
// a text too long for it is elided at the end (its owner puts the whole
// text in the tool tip).
class StatusPill : public QLabel {
    Q_OBJECT
public:
    // A fixed underlying type: any int is a Tone, and unknown ones show as neutral.
    enum Tone : int { Ready = 0, Info = 1, Warning = 2, Neutral = 3 };
    Q_ENUM(Tone)

    explicit StatusPill(QWidget *parent = nullptr);

    void setTone(Tone tone);
    Tone tone() const { return currentTone; }

    // The value of the "tone" property the style sheet keys on.
    static QString toneName(Tone tone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone currentTone = Neutral;
};

} // namespace mirel::ui
