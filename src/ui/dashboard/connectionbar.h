#pragma once

#include "ui/dashboard/statuspill.h"

#include <QFrame>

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

private:
    QPushButton *addButton(const QString &text, const QString &objectName, int minimumWidth);
    void applyTextChange(const QString &text);
    void requestConnect();

    StatusPill *statusPill;
    QLineEdit *addressInput;
    QPushButton *connectButton;
    QPushButton *inviteButton;
    QPushButton *shareButton;
};

} // namespace mirel::ui
