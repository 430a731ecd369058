/*
 * Creates the shared title label, body label and push button as children of the frame and gives
 * them their style sheet names. The button's clicks are forwarded as actionTriggered. The button
 * starts hidden; setActionVisible shows it only when asked to and when its text is not blank.
 */
#include "ui/dashboard/titledactionframe.h"

#include <QLabel>
#include <QPushButton>

namespace mirel::ui {

namespace {

QLabel *wrappedLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

} // namespace

TitledActionFrame::TitledActionFrame(const QString &titleName, const QString &bodyName,
                                     const QString &buttonName, QWidget *parent)
    : QFrame(parent),
      titleLabel(wrappedLabel(titleName, this)),
      bodyLabel(wrappedLabel(bodyName, this)),
      actionButton(new QPushButton(this))
{
    actionButton->setObjectName(buttonName);
    actionButton->hide();
    connect(actionButton, &QPushButton::clicked, this, &TitledActionFrame::actionTriggered);
}

void TitledActionFrame::setTitle(const QString &text)
{
    titleLabel->setText(text);
}

void TitledActionFrame::setActionVisible(bool visible)
{
    // A label of only spaces counts as empty, so passing true with a blank label still hides the
    // button.
    actionButton->setVisible(visible && !actionButton->text().trimmed().isEmpty());
}

} // namespace mirel::ui
