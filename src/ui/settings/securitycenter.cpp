/*
 * Builds the Security Center dialog: a fixed header sits above a scroll area, and four private
 * helpers each append one card to it in turn. The cards run from unattended access down to
 * safe-use guidance, which holds the Close button. The options style sheet is set on the dialog,
 * so its object-name rules reach every card built by the shared option blocks.
 */
#include "ui/settings/securitycenter.h"

#include "ui/settings/optionblocks.h"
#include "ui/style/styledlabel.h"
#include "ui/style/stylesheets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirel::ui {

SecurityCenter::SecurityCenter(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Security Center"));
    resize(760, 620);
    setMinimumSize(700, 560);
    // Set on the dialog itself, the sheet cascades to all children, so the optionHeader,
    // optionCard and button object names are styled here.
    setStyleSheet(optionsStyleSheet());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Zero margins and spacing let the header and scroll area meet the window edges and each other
    // without gaps.
    root->setSpacing(0);
    root->addWidget(makeOptionHeader(
        QStringLiteral("Security Center"),
        QStringLiteral("Review unattended access, trusted-device rules, and visible-session "
                       "safeguards before changing how this device can be reached."),
        4));

    const OptionScroll scroll = makeOptionScroll();
    addUnattendedAccessCard(scroll.content);
    addSecurityDefaultsCard(scroll.content);
    addSessionRulesCard(scroll.content);
    addSafeUseCard(scroll.content);
    // With a resizable scroll area, this stretch takes any spare height, so the cards stay packed
    // at the top instead of spreading out.
    scroll.content->addStretch();
    // Stretch factor 1 gives the scroll area all height left after the header's natural size.
    root->addWidget(scroll.scroll, 1);
}

void SecurityCenter::addUnattendedAccessCard(QVBoxLayout *content)
{
    QVBoxLayout *card = addOptionCard(
        content, QStringLiteral("Unattended Access"),
        QStringLiteral("Unattended access stays disabled by default. Only enable it for trusted "
                       "personal devices or approved business support workflows."));
    // A second label with the card-body object name, styled like the card's own body text.
    card->addWidget(makeStyledLabel(
        QStringLiteral("Allow this device to be reached when no one is present? Review the "
                       "safeguards below before enabling it."),
        QStringLiteral("optionCardBody"), LabelWrap::Wrap));

    // Unattended access is not built yet: these buttons only show the way in.
    auto *actions = new QHBoxLayout;
    // Ten pixels between the two buttons; the trailing stretch keeps them at the left.
    actions->setSpacing(10);
    actions->addWidget(makeOptionButton(QStringLiteral("Enable Unattended Access"),
                                        QStringLiteral("optionPrimaryButton")));
    actions->addWidget(makeOptionButton(QStringLiteral("Review Session Permissions"),
                                        QStringLiteral("optionSecondaryButton")));
    actions->addStretch();
    card->addLayout(actions);
    card->addWidget(makeInlineHint(QStringLiteral(
        "Session activity remains visible during support, and file transfer should still require "
        "approval unless your policy changes later.")));
}

void SecurityCenter::addSecurityDefaultsCard(QVBoxLayout *content)
{
    QVBoxLayout *card = addOptionCard(
        content, QStringLiteral("Security Defaults"),
        QStringLiteral("These preferences shape how unattended access will be protected when it "
                       "is explicitly turned on."));
    // FirstInWindow aligns labels to the left and the form to the top left.
    QFormLayout *form = makeOptionForm(FormPlacement::FirstInWindow);
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("Set access password"));
    addOptionRow(form, QStringLiteral("Access password"), password);
    addOptionRow(form, QStringLiteral("Two-factor required"), new QCheckBox);
    addOptionRow(form, QStringLiteral("Trusted devices only"), new QCheckBox);
    // Only this box carries text, shown beside it; the other two boxes rely on their row labels
    // alone.
    addOptionRow(form, QStringLiteral("Ask OS login password"), new QCheckBox(QStringLiteral("Recommended")));
    card->addLayout(form);
    card->addWidget(makeInlineHint(QStringLiteral(
        "Approval may still be required before access begins, depending on how the session is "
        "started and which permissions are granted.")));
}

void SecurityCenter::addSessionRulesCard(QVBoxLayout *content)
{
    QVBoxLayout *card = addOptionCard(
        content, QStringLiteral("Session Rules"),
        QStringLiteral("Use these defaults to keep unattended sessions visible, logged, and easy "
                       "to audit."));
    // Each rule is a check box labelled with its own text rather than a form row, and all three
    // start checked.
    for (const QString &rule : {QStringLiteral("Show connection indicator"),
                                QStringLiteral("Log all sessions"),
                                QStringLiteral("Allow file transfer only after approval")}) {
        auto *box = new QCheckBox(rule);
        box->setChecked(true);
        card->addWidget(box);
    }
    card->addWidget(makeInlineHint(QStringLiteral(
        "These defaults are shown here as a clear reminder that remote support should stay "
        "visible, permission-based, and easy to disconnect.")));
}

void SecurityCenter::addSafeUseCard(QVBoxLayout *content)
{
    QVBoxLayout *card = addOptionCard(
        content, QStringLiteral("Safe Use Guidance"),
        QStringLiteral("Only accept or enable remote access for people and devices you "
                       "recognize. Avoid turning on unattended access for one-time support "
                       "scenarios."));
    card->addWidget(makeInlineHint(QStringLiteral(
        "Never approve remote support for banking, refund, KYC, crypto, or payment-help scams. "
        "Review permissions carefully before each session.")));
    auto *closeRow = new QHBoxLayout;
    closeRow->setSpacing(10);
    closeRow->addStretch();
    // Close accepts this dialog. The leading stretch pushes the button to the right edge, and
    // because it lives in the last card it scrolls with the content.
    closeRow->addWidget(makeOptionCloseButton(this));
    card->addLayout(closeRow);
}

} // namespace mirel::ui
