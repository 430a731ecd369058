#pragma once

#include <QAbstractButton>

namespace mirel::ui {

// A clickable card with an icon, a title and a line of explanation; the whole
// card is the button.
class QuickActionCard : public QAbstractButton {
    Q_OBJECT
public:
    QuickActionCard(int iconKind, const QString &title, const QString &body,
                    QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mirel::ui
