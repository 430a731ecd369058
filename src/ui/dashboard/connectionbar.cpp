#include "ui/dashboard/connectionbar.h"

#include "ui/style/repolish.h"
#include "ui/style/styledlabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace mirel::ui {

ConnectionBar::ConnectionBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("connectionBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    statusPill = new StatusPill(this);
    statusPill->setText(QStringLiteral("Ready"));
    statusPill->setTone(StatusPill::Ready);
    statusPill->setMinimumWidth(78);
    // A long status ("Network issue: ...") wraps instead of squeezing the address field.
    statusPill->setMaximumWidth(190);
    statusPill->setWordWrap(true);

    addressInput = new QLineEdit(this);
    addressInput->setObjectName(QStringLiteral("remoteAddressInput"));
    addressInput->setPlaceholderText(QStringLiteral("Enter a remote address or support code"));
    addressInput->setClearButtonEnabled(true);
    addressInput->setAccessibleName(QStringLiteral("Remote address or support code"));

    layout->addWidget(statusPill, 0);
    layout->addWidget(addressInput, 1);
    connectButton = addButton(QStringLiteral("Connect"), QStringLiteral("primaryButton"), 118);
    inviteButton = addButton(QStringLiteral("Invite"), QStringLiteral("secondaryButton"), 92);
    shareButton = addButton(QStringLiteral("Share ID"), QStringLiteral("secondaryButton"), 98);

    connectButton->setEnabled(false);
    setShareEnabled(false);

    connect(addressInput, &QLineEdit::textChanged, this, &ConnectionBar::applyTextChange);
    connect(addressInput, &QLineEdit::returnPressed, this, &ConnectionBar::requestConnect);
    connect(connectButton, &QPushButton::clicked, this, &ConnectionBar::requestConnect);
    connect(inviteButton, &QPushButton::clicked, this, &ConnectionBar::inviteRequested);
    connect(shareButton, &QPushButton::clicked, this, &ConnectionBar::shareRequested);
}

QPushButton *ConnectionBar::addButton(const QString &text, const QString &objectName, int minimumWidth)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setMinimumWidth(minimumWidth);
    layout()->addWidget(button);
    return button;
}

void ConnectionBar::setStatusText(const QString &text)
{
    statusPill->setText(text);
    statusPill->setToolTip(plainTextToolTip(text));
}

void ConnectionBar::setStatusTone(StatusPill::Tone tone)
{
    statusPill->setTone(tone);
}

void ConnectionBar::setShareEnabled(bool enabled)
{
    const QString toolTip = enabled
        ? QString()
        : QStringLiteral("Corvane ID becomes shareable once the device is ready.");
    for (QPushButton *button : {inviteButton, shareButton}) {
        button->setEnabled(enabled);
        button->setToolTip(toolTip);
    }
}

void ConnectionBar::setInputInvalid(bool invalid)
{
    addressInput->setProperty("inputInvalid", invalid);
    repolish(addressInput);
}

void ConnectionBar::focusInput()
{
    addressInput->setFocus(Qt::OtherFocusReason);
}

void ConnectionBar::applyTextChange(const QString &text)
{
    const QString trimmed = text.trimmed();
    connectButton->setEnabled(!trimmed.isEmpty());
    // Any edit takes back the red state the home screen put on an empty submission.
    setInputInvalid(false);
    Q_EMIT textChanged(trimmed);
}

void ConnectionBar::requestConnect()
{
    // An empty target is passed on too: the home screen answers it with the
    // invalid state and a toast.
    Q_EMIT connectRequested(addressInput->text().trimmed());
}

} // namespace mirel::ui
