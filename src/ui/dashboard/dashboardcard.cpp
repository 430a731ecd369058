/*
 * Builds a card from the title label, body label and action button that TitledActionFrame creates,
 * and stacks them in one vertical column with the button at the bottom left. The card's look is
 * switched through its "cardStyle" property. A style change renames both labels to their inverse
 * or normal style sheet names, then repolishes the card and its three children so the sheet is
 * applied again.
 */
#include "ui/dashboard/dashboardcard.h"

#include "ui/style/repolish.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirel::ui {

DashboardCard::DashboardCard(QWidget *parent)
    : TitledActionFrame(QStringLiteral("dashboardTitle"), QStringLiteral("dashboardBody"),
                        QStringLiteral("cardActionButton"), parent)
{
    setObjectName(QStringLiteral("dashboardCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(12);
    layout->addWidget(titleLabel);
    layout->addWidget(bodyLabel);
    // The stretch takes up any spare height, so the button stays at the bottom of the card however
    // short the body is.
    layout->addStretch();
    layout->addWidget(actionButton, 0, Qt::AlignLeft);
}

void DashboardCard::setCardStyle(const QString &style)
{
    setProperty("cardStyle", style);
    // The primary card is dark, so its labels switch to the light-text rules.
    const bool inverse = style == QLatin1String("primary");
    titleLabel->setObjectName(inverse ? QStringLiteral("dashboardTitleInverse")
                                      : QStringLiteral("dashboardTitle"));
    bodyLabel->setObjectName(inverse ? QStringLiteral("dashboardBodyInverse")
                                     : QStringLiteral("dashboardBody"));
    // The button too: the sheet styles it by the card's style it sits in.
    const QList<QWidget *> restyled = {this, titleLabel, bodyLabel, actionButton};
    for (QWidget *widget : restyled)
        repolish(widget);
}

void DashboardCard::setBody(const QString &text)
{
    bodyLabel->setText(text);
}

void DashboardCard::setActionText(const QString &text)
{
    actionButton->setText(text);
    // The text is trimmed before the check, so a text of only spaces counts as empty and does not
    // show the button.
    if (!text.trimmed().isEmpty())
        actionButton->show();
}

} // namespace mirel::ui
