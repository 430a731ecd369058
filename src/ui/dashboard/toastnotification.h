#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

namespace mirel::ui {

// A short message floating over the lower middle of its parent, as wide as
// its text needs (at least 220); it hides itself when its time is up, and it
// moves off the control that raised it (the one with the focus) rather than
// cover it.
class ToastNotification : public QFrame {
    Q_OBJECT
public:
    explicit ToastNotification(QWidget *parent = nullptr);

    void showMessage(const QString &text, int durationMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOverParent();
    void keepTextOnOneLineIfRoom(int parentWidth);
    QRect clearOfOrigin(QRect placed) const;

    QLabel *textLabel;
    QTimer *hideTimer;
    QPointer<QWidget> origin;
};

} // namespace mirel::ui
