/*
 * Lays out the dashboard's connect row, turning user actions into signals and taking status, tone,
 * share and validity from its owner through setters. The outer QBoxLayout holds an input row (pill
 * and address field) and a button row, and resizeEvent flips it between side by side and stacked,
 * depending on oneRowWidth. Edits to the address field enable Connect and clear the invalid mark
 * before the trimmed text is re-emitted. Return in the field and the Connect button both end in
 * requestConnect.
 */
#include "ui/dashboard/connectionbar.h"

#include "ui/style/repolish.h"
#include "ui/style/styledlabel.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace mirel::ui {

ConnectionBar::ConnectionBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("connectionBar"));
    // A QBoxLayout rather than QHBoxLayout so resizeEvent can change its direction later.
    rows = new QBoxLayout(QBoxLayout::LeftToRight, this);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(12);
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(12);
    buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(12);

    statusPill = new StatusPill(this);
    statusPill->setText(QStringLiteral("Ready"));
    statusPill->setTone(StatusPill::Ready);
    statusPill->setMinimumWidth(78);
    // A long status ("Network issue: ...") is elided instead of squeezing the address field.
    statusPill->setMaximumWidth(190);

    addressInput = new QLineEdit(this);
    addressInput->setObjectName(QStringLiteral("remoteAddressInput"));
    addressInput->setPlaceholderText(QStringLiteral("Enter a remote address or support code"));
    addressInput->setClearButtonEnabled(true);
    addressInput->setAccessibleName(QStringLiteral("Remote address or support code"));

    inputRow->addWidget(statusPill, 0);
    inputRow->addWidget(addressInput, 1);
    // Stretch 1 on the input row and 0 on the buttons lets the address field take the spare width.
    rows->addLayout(inputRow, 1);
    rows->addLayout(buttonRow, 0);
    connectButton = addButton(QStringLiteral("Connect"), QStringLiteral("primaryButton"), 118);
    inviteButton = addButton(QStringLiteral("Invite"), QStringLiteral("secondaryButton"), 92);
    shareButton = addButton(QStringLiteral("Share ID"), QStringLiteral("secondaryButton"), 98);

    // Connect starts disabled because the field starts empty; applyTextChange enables it once
    // there is text.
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
    buttonRow->addWidget(button);
    return button;
}

// For example, with margins of 16 on each side, the pill at 78, a placeholder 260 wide (324 with
// the 64 of room), buttons at their minimums of 118, 92 and 98, and four gaps of 12, one row needs
// 32 + 78 + 324 + 308 + 48 = 790 pixels.
int ConnectionBar::oneRowWidth() const
{
    const QFontMetrics metrics = addressInput->fontMetrics();
    // Text plus the clear button and the style sheet's padding and border.
    const int inputRoom = std::max(metrics.horizontalAdvance(addressInput->placeholderText()),
                                   metrics.horizontalAdvance(QStringLiteral("000 000 000")))
                          + 64;
    int buttons = 0;
    // A button's size hint can exceed its minimum when its text is wider, so the larger of the two
    // counts.
    for (QPushButton *button : {connectButton, inviteButton, shareButton})
        buttons += std::max(button->minimumWidth(), button->sizeHint().width());
    const QMargins margins = rows->contentsMargins();
    // Four gaps: pill to input, input row to button row, and two between the three buttons, all
    // measured with the outer spacing of 12.
    return margins.left() + margins.right() + statusPill->minimumWidth() + inputRoom + buttons + 4 * rows->spacing();
}

void ConnectionBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Below the computed width the rows stack vertically; the direction is set only when it
    // actually changes.
    const auto direction = width() < oneRowWidth() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (rows->direction() != direction)
        rows->setDirection(direction);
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

// Invite and Share ID are switched together; the tooltip explains why they are disabled and is
// cleared once they work.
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
    // The dynamic property is what the style sheet matches; repolish follows so the style picks up
    // the new value.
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
    // A field holding only spaces trims to empty, so Connect stays disabled for it.
    connectButton->setEnabled(!trimmed.isEmpty());
    // Any edit takes back the red state the home screen put on an empty submission.
    setInputInvalid(false);
    // Listeners get the trimmed text, not the raw field contents.
    Q_EMIT textChanged(trimmed);
}

void ConnectionBar::requestConnect()
{
    // An empty target is passed on too: the home screen answers it with the
    // invalid state and a toast.
    Q_EMIT connectRequested(addressInput->text().trimmed());
}

} // namespace mirel::ui
