/*
 * Lays out a centred column of three word-wrapped labels (glyph, title and body), each with its
 * own style sheet object name. The labels sit between two stretches, which keep the group
 * vertically centred in the frame.
 */
#include "ui/dashboard/emptystate.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirel::ui {

EmptyState::EmptyState(const QString &glyph, const QString &title, const QString &body,
                       QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 30, 26, 30);
    layout->setSpacing(10);
    layout->addStretch();
    // Each pair is an object name and the text it shows; the order of the array is the
    // top-to-bottom order.
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("emptyStateGlyph"), glyph},
        {QStringLiteral("emptyStateTitle"), title},
        {QStringLiteral("emptyStateBody"), body},
    };
    for (const auto &[objectName, text] : lines) {
        auto *label = new QLabel(text, this);
        label->setObjectName(objectName);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
}

} // namespace mirel::ui
