#pragma once

#include <QWidget>

namespace mirel::ui {

// A painted person avatar for account and profile areas.
class CorvaneAvatarArt : public QWidget {
    Q_OBJECT
public:
    explicit CorvaneAvatarArt(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mirel::ui
