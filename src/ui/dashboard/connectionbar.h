#pragma once

#include "ui/dashboard/statuspill.h"

#include <QFrame>

class QBoxLayout;
class QLineEdit;
class QPushButton;

namespace mirel::ui {

// The dashboard's connect row: status pill, address input, Connect, Invite and
// Share ID. It only reports what the user asks for; the home screen decides.
class ConnectionBar : public QFrame {
    Q_OBJECT
public:
    explicit ConnectionBar(QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    void setStatusTone(StatusPill::Tone tone);
    void setShareEnabled(bool enabled);
    void setInputInvalid(bool invalid);
    void focusInput();
    QLineEdit *input() const { return addressInput; }

Q_SIGNALS:
    void connectRequested(QString target);
    void inviteRequested();
    void shareRequested();
    void textChanged(QString text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Too narrow for one row with a whole ID and the placeholder in the
    // input: the buttons go to a second row.
    int oneRowWidth() const;
    QPushButton *addButton(const QString &text, const QString &objectName, int minimumWidth);
    void applyTextChange(const QString &text);
    void requestConnect();

    QBoxLayout *rows;
    QBoxLayout *buttonRow;
    StatusPill *statusPill;
    QLineEdit *addressInput;
    QPushButton *connectButton;
    QPushButton *inviteButton;
    QPushButton *shareButton;
};

} // namespace mirel::ui
