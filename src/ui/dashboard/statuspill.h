#pragma once

#include <QLabel>

namespace mirel::ui {

// A rounded status label whose colours follow its tone.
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

private:
    Tone currentTone = Neutral;
};

} // namespace mirel::ui
