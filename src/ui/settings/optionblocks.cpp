/*
 * Factory helpers that build the pieces of the options windows. Each returns new widgets or
 * layouts without a parent, which become owned once the caller adds them to a parented layout. The
 * usual chain starts with makeOptionPage, which wraps makeOptionScroll, then calls addOptionCard
 * on its content layout. A form from makeOptionForm, filled by addOptionRow, is then added to the
 * card. The object names set here are what the options style sheet matches on.
 */
#include "ui/settings/optionblocks.h"

#include "ui/style/styledlabel.h"

#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirel::ui {

QFrame *makeOptionHeader(const QString &title, const QString &subtitle, int spacing)
{
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("optionHeader"));
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(24, 18, 24, 18);
    // A negative spacing, the default, leaves the layout's own style spacing; the security center
    // passes 4 to pull title and subtitle together.
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->addWidget(makeStyledLabel(title, QStringLiteral("optionTitle")));
    layout->addWidget(makeStyledLabel(subtitle, QStringLiteral("optionSubtitle"), LabelWrap::Wrap));
    return header;
}

OptionScroll makeOptionScroll()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("optionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable content tracks the viewport width, so wrapped labels reflow instead of forcing a
    // horizontal scroll.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("optionPage"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(16);
    scroll->setWidget(content);
    // The scroll area takes ownership of the content widget, and the returned layout stays valid
    // while that widget lives.
    return {scroll, layout};
}

OptionPage makeOptionPage(const QString &title, const QString &body)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("optionPage"));
    auto *pageLayout = new QVBoxLayout(page);
    // No page margins: the scroll area fills the page, and the content layout's 26 px margins give
    // the inset.
    pageLayout->setContentsMargins(0, 0, 0, 0);
    const OptionScroll scroll = makeOptionScroll();
    pageLayout->addWidget(scroll.scroll);
    scroll.content->addWidget(makeStyledLabel(title, QStringLiteral("pageTitle")));
    scroll.content->addWidget(makeStyledLabel(body, QStringLiteral("pageBody"), LabelWrap::Wrap));
    return {page, scroll.content};
}

QVBoxLayout *addOptionCard(QVBoxLayout *pageContent, const QString &title, const QString &body)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("optionCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(14);
    layout->addWidget(makeStyledLabel(title, QStringLiteral("optionCardTitle")));
    if (!body.isEmpty())
        layout->addWidget(makeStyledLabel(body, QStringLiteral("optionCardBody"), LabelWrap::Wrap));
    pageContent->addWidget(card);
    return layout;
}

QFormLayout *makeOptionForm(FormPlacement placement)
{
    auto *form = new QFormLayout;
    // Fields widen to the available width whatever the platform style's default growth policy is.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(18);
    form->setVerticalSpacing(14);
    // Following keeps the style's default label and form alignment.
    if (placement == FormPlacement::FirstInWindow) {
        form->setLabelAlignment(Qt::AlignLeft);
        form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return form;
}

void addOptionRow(QFormLayout *form, const QString &label, QWidget *field)
{
    auto *labelWidget = new QLabel(label);
    // A form gives a label at most 1.75 times its own height at the row's top;
    // growing it to the whole row lets its centred text sit level with the
    // middle of a 40 px field.
    labelWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The form takes the label and the field, and parents them once the form itself sits in a
    // parented layout.
    form->addRow(labelWidget, field);
}

QLabel *makeInlineHint(const QString &text)
{
    return makeStyledLabel(text, QStringLiteral("inlineHint"), LabelWrap::Wrap);
}

QPushButton *makeOptionButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    return button;
}

QPushButton *makeOptionCloseButton(QDialog *window)
{
    QPushButton *close = makeOptionButton(QStringLiteral("Close"),
                                          QStringLiteral("optionSecondaryButton"));
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::accept);
    return close;
}

} // namespace mirel::ui
