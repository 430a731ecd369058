#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace mirel::ui {

// What cards and section headers have in common: a title, a body text and an
// action button that shows only while it has a label.
class TitledActionFrame : public QFrame {
    Q_OBJECT
public:
    void setTitle(const QString &text);
    // Shows the action only if visible is true and the action has a label.
    void setActionVisible(bool visible);

Q_SIGNALS:
    void actionTriggered();

protected:
    // The labels and the hidden button with their style sheet names; the
    // subclass lays them out.
    TitledActionFrame(const QString &titleName, const QString &bodyName, const QString &buttonName,
                      QWidget *parent);

    QLabel *titleLabel;
    QLabel *bodyLabel;
    QPushButton *actionButton;
};

} // namespace mirel::ui
