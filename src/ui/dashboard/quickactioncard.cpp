#include "ui/dashboard/quickactioncard.h"

#include "ui/style/corvaneiconbutton.h"

#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace mirel::ui {

QuickActionCard::QuickActionCard(int iconKind, const QString &title, const QString &body,
                                 QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("quickActionCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(128);
    setAccessibleName(title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);

    // The icon and labels let clicks through so that the whole card is one button.
    auto *icon = new CorvaneIconButton(iconKind, this);
    icon->setAccentColor(QColor("#173d73"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignLeft);

    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("quickActionTitle"), title},
        {QStringLiteral("quickActionBody"), body},
    };
    for (const auto &[objectName, text] : lines) {
        auto *label = new QLabel(text, this);
        label->setObjectName(objectName);
        label->setWordWrap(true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    layout->addStretch();
}

void QuickActionCard::paintEvent(QPaintEvent *)
{
    // A button subclass gets no style sheet background of its own; drawing the
    // widget primitive brings in the sheet's background, border and focus border.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace mirel::ui
