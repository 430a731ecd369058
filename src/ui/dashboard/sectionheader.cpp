/*
 * Builds a header row. The title and body are stacked in an inner widget that takes all the spare
 * width, and the action button sits at the right, aligned to the top. The description stays hidden
 * until setDescription gives it text. setActionText relies on setActionVisible to show the button
 * only while its text is not blank.
 */
#include "ui/dashboard/sectionheader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirel::ui {

SectionHeader::SectionHeader(QWidget *parent)
    : TitledActionFrame(QStringLiteral("sectionHeaderTitle"), QStringLiteral("sectionHeaderBody"),
                        QStringLiteral("sectionHeaderButton"), parent)
{
    setObjectName(QStringLiteral("sectionHeader"));
    auto *texts = new QWidget(this);
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);
    textLayout->addWidget(titleLabel);
    textLayout->addWidget(bodyLabel);
    // Without a description the title stands alone.
    bodyLabel->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(texts, 1);
    layout->addWidget(actionButton, 0, Qt::AlignTop);
}

void SectionHeader::setDescription(const QString &text)
{
    bodyLabel->setText(text);
    // A description of only spaces counts as empty and hides the label.
    bodyLabel->setVisible(!text.trimmed().isEmpty());
}

void SectionHeader::setActionText(const QString &text)
{
    actionButton->setText(text);
    // Passing true leaves the decision to the button's own text, so a blank text hides a button
    // that was visible.
    setActionVisible(true);
}

} // namespace mirel::ui
