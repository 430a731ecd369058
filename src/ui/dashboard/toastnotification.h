#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace mirel::ui {

// A short message floating over the lower middle of its parent; it hides
// itself when its time is up.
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

    QLabel *textLabel;
    QTimer *hideTimer;
};

} // namespace mirel::ui
