/*
 * Builds the six settings pages from one pattern. buildCardPage makes a scrolling page with a
 * title and body, adds one card, fills a form from label and widget pairs in list order, and adds
 * an optional hint; finish then closes the page with a stretch. Four pages go straight from
 * buildCardPage to finish. Security and Diagnostics keep the returned card to add a second card or
 * an action row first, since finish must come last. Every field is a new widget made inside the
 * row list and handed to the form.
 */
#include "ui/settings/settingspages.h"

#include "ui/settings/optionblocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace mirel::ui {

namespace {

using FormRow = std::pair<QString, QWidget *>;

// A page with one option card holding a form and, when given, a hint.
struct CardPageText {
    QString title;
    QString body;
    // cardTitle and cardBody label the single card; an empty cardBody drops the card's body label.
    QString cardTitle;
    QString cardBody;
    // An empty hint means no hint label is added after the form.
    QString hint;
};

struct CardPage {
    OptionPage page;
    // The card's layout, kept so callers can append widgets below the form before finishing the
    // page.
    QVBoxLayout *card;
};

// Each field pointer should be a new, unparented widget, because the form takes it when the row is
// added. With FirstInWindow placement the labels are left-aligned.
CardPage buildCardPage(const CardPageText &text, const QList<FormRow> &rows,
                       FormPlacement placement = FormPlacement::Following)
{
    const OptionPage page = makeOptionPage(text.title, text.body);
    QVBoxLayout *card = addOptionCard(page.content, text.cardTitle, text.cardBody);
    QFormLayout *form = makeOptionForm(placement);
    for (const auto &[label, field] : rows)
        addOptionRow(form, label, field);
    card->addLayout(form);
    if (!text.hint.isEmpty())
        card->addWidget(makeInlineHint(text.hint));
    return {page, card};
}

QWidget *finish(const OptionPage &page)
{
    // The stretch must be the content layout's last item; anything added after it would be pushed
    // to the bottom of the page, below the spare space.
    page.content->addStretch();
    return page.page;
}

// Empty text by default, so the download folder and custom server fields start blank.
QLineEdit *lineEdit(const QString &text = QString())
{
    return new QLineEdit(text);
}

// Password echo mode shows mask characters instead of the typed text; the edit starts empty.
QLineEdit *passwordEdit()
{
    auto *edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QComboBox *comboBox(const QStringList &items)
{
    // addItems on an empty combo box makes the first item current, so Language starts at English
    // and Quality mode at Auto.
    auto *combo = new QComboBox;
    combo->addItems(items);
    return combo;
}

} // namespace

QWidget *buildGeneralSettingsPage()
{
    const CardPageText text{
        QStringLiteral("General"),
        QStringLiteral("Set the basics for how Corvane behaves on this device."),
        QStringLiteral("Workspace"),
        QStringLiteral("Choose the defaults that should be applied every time this device opens "
                       "Corvane."),
        QStringLiteral("Keep the surface simple for non-technical users and review advanced "
                       "behavior in the pages below.")};
    // The CardPage's card layout is not needed here, so only its OptionPage goes to finish.
    return finish(buildCardPage(
                      text,
                      {{QStringLiteral("Start with system"), new QCheckBox},
                       {QStringLiteral("Device name"), lineEdit(QStringLiteral("Mirel Office PC"))},
                       {QStringLiteral("Language"),
                        comboBox({QStringLiteral("English"), QStringLiteral("Hindi")})},
                       {QStringLiteral("Theme"),
                        comboBox({QStringLiteral("System"), QStringLiteral("Light")})}},
                      FormPlacement::FirstInWindow)
                      .page);
}

QWidget *buildSecuritySettingsPage()
{
    const CardPageText text{
        QStringLiteral("Security"),
        QStringLiteral("Review how interactive access, unattended access, and session "
                       "visibility are handled."),
        QStringLiteral("Interactive Access"),
        QStringLiteral("These settings control how approval and security defaults are presented "
                       "during support sessions."),
        QStringLiteral("Session activity is visible during support. Review permissions before "
                       "enabling unattended access.")};
    // The page is kept, not finished, so a second card can follow the first.
    const CardPage page = buildCardPage(
        text, {{QStringLiteral("Access password"), passwordEdit()},
               {QStringLiteral("Two-factor authentication"), new QCheckBox},
               {QStringLiteral("Trusted devices only"), new QCheckBox},
               {QStringLiteral("Default session permissions"),
                new QLabel(QStringLiteral("Configured per session for MVP"))}});

    // Appended to the page's content after the first card and before finish adds the stretch.
    QVBoxLayout *twoFactor = addOptionCard(
        page.page.content, QStringLiteral("Two-Factor Authentication"),
        QStringLiteral("Two-factor setup is reviewed from the account and session approval flow "
                       "in the current build."));
    twoFactor->addWidget(makeInlineHint(QStringLiteral(
        "Use the Security Center and approval prompts to review how trusted access is presented "
        "until the dedicated 2FA setup surface is connected end to end.")));
    return finish(page.page);
}

QWidget *buildConnectionSettingsPage()
{
    const CardPageText text{
        QStringLiteral("Connection"),
        QStringLiteral("Balance speed, relay preference, and bandwidth behavior for remote "
                       "support sessions."),
        QStringLiteral("Connection Defaults"),
        QStringLiteral("The current build favors safe, visible sessions. These defaults "
                       "influence how session setup feels."),
        QStringLiteral("Approval may still be required before access begins, even when "
                       "connection preferences are already configured.")};
    // Connection keeps the default Following placement, so the form uses the style's own label
    // alignment.
    return finish(buildCardPage(text,
                                {{QStringLiteral("Quality mode"),
                                  comboBox({QStringLiteral("Auto"), QStringLiteral("FULL HD"),
                                            QStringLiteral("HD"), QStringLiteral("HQ")})},
                                 {QStringLiteral("Low data mode"), new QCheckBox},
                                 {QStringLiteral("Relay region"), lineEdit(QStringLiteral("Auto"))},
                                 {QStringLiteral("Prefer direct connection"), new QCheckBox}})
                      .page);
}

QWidget *buildDisplaySettingsPage()
{
    const CardPageText text{
        QStringLiteral("Display"),
        QStringLiteral("Tune how remote desktops are presented during active support sessions."),
        QStringLiteral("Viewer Experience"),
        QStringLiteral("These defaults keep the remote surface readable and consistent on high "
                       "DPI displays."),
        QString()};
    return finish(
        buildCardPage(text,
                      {{QStringLiteral("Show remote cursor"), new QCheckBox},
                       {QStringLiteral("Scaling mode"),
                        comboBox({QStringLiteral("Fit to window"), QStringLiteral("1:1 pixels")})},
                       {QStringLiteral("Multi-monitor behavior"),
                        comboBox({QStringLiteral("Selected monitor only"),
                                  QStringLiteral("All monitors")})},
                       {QStringLiteral("Disable remote wallpaper suggestion"), new QCheckBox}})
            .page);
}

QWidget *buildFileTransferSettingsPage()
{
    const CardPageText text{
        QStringLiteral("File Transfer"),
        QStringLiteral("Keep transfers permission-based and easy to understand for both sides "
                       "of the session."),
        QStringLiteral("Transfer Defaults"),
        QStringLiteral("Corvane never pushes files silently in quick support. These options "
                       "shape the transfer workspace."),
        QString()};
    // Like Display, the File Transfer page has no hint, so its card ends with the form.
    return finish(
        buildCardPage(text,
                      {{QStringLiteral("Ask before receiving files"), new QCheckBox},
                       {QStringLiteral("Default download folder"), lineEdit()},
                       {QStringLiteral("Transfer speed limit"), lineEdit(QStringLiteral("Unlimited"))}})
            .page);
}

QWidget *buildDiagnosticsSettingsPage(QDialog *closeTarget)
{
    const CardPageText text{
        QStringLiteral("Diagnostics"),
        QStringLiteral("Export logs, review diagnostics, and point the client to a custom "
                       "server when needed."),
        QStringLiteral("Support Diagnostics"),
        QStringLiteral("Structured diagnostics help support and QA without exposing passwords, "
                       "private keys, or screen contents."),
        QString()};
    // Label-only rows describe the diagnostics; only the custom server row is editable.
    const CardPage page = buildCardPage(
        text, {{QStringLiteral("Logs"), new QLabel(QStringLiteral("Structured JSON logs stored locally"))},
               {QStringLiteral("Diagnostics"),
                new QLabel(QStringLiteral("Latency, bitrate, FPS, encoder, and relay path"))},
               {QStringLiteral("Custom server"), lineEdit()}});

    auto *actions = new QHBoxLayout;
    // Exporting is not built yet; the button only shows where it will live.
    actions->addWidget(makeOptionButton(QStringLiteral("Export debug bundle"),
                                        QStringLiteral("optionPrimaryButton")));
    // The close button is made with closeTarget, so clicking it accepts that dialog; it sits
    // beside the export button inside the card.
    actions->addWidget(makeOptionCloseButton(closeTarget));
    // The trailing stretch keeps both buttons at the left of the card.
    actions->addStretch();
    // Added to the card after the form, so the buttons appear below the rows.
    page.card->addLayout(actions);
    return finish(page.page);
}

} // namespace mirel::ui
