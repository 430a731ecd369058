#pragma once

#include <QWidget>

namespace mirel::ui {

// The brand monogram filling the widget.
class CorvaneBrandMark : public QWidget {
    Q_OBJECT
public:
    explicit CorvaneBrandMark(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mirel::ui
