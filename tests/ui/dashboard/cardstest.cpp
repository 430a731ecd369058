/*
 * Qt Test suite for the dashboard widgets. ActionHost lets the card and section header
 * action-button rules run through the same rows; it also covers card styles renaming labels and
 * repainting, a header description shown only with real text, the empty state's centred lines, and
 * a quick action card taking every click itself. The pixel tests draw inside StyledHost and sample
 * colours from it. runCardsTests is the entry point.
 */
#include "fixture.h"

#include "ui/style/corvaneiconbutton.h"
#include "ui/dashboard/dashboardcard.h"
#include "ui/dashboard/emptystate.h"
#include "ui/dashboard/quickactioncard.h"
#include "ui/dashboard/sectionheader.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace mirel::ui;
using namespace mirel::ui::testing;

namespace {

// The two widgets with an action button share its rules; the tests drive
// either through the same three calls.
struct ActionHost {
    // The widget is owned here; the lambdas hold its raw pointer, so they are valid only while
    // this host and its widget live.
    std::unique_ptr<QWidget> widget;
    std::function<void(const QString &)> setActionText;
    std::function<void(bool)> setActionVisible;
    QString buttonName;

    // The button is looked up by name on every call, so the pointer always reflects the current
    // child.
    QPushButton *button() const { return widget->findChild<QPushButton *>(buttonName); }
};

ActionHost makeActionHost(const QString &kind)
{
    // Any kind other than "card", including a misspelt one, builds a section header.
    if (kind == QLatin1String("card")) {
        auto *card = new DashboardCard;
        return {std::unique_ptr<QWidget>(card), [card](const QString &t) { card->setActionText(t); },
                [card](bool v) { card->setActionVisible(v); }, QStringLiteral("cardActionButton")};
    }
    auto *header = new SectionHeader;
    return {std::unique_ptr<QWidget>(header), [header](const QString &t) { header->setActionText(t); },
            [header](bool v) { header->setActionVisible(v); }, QStringLiteral("sectionHeaderButton")};
}

// Names come back in findChildren order, so comparing them against a QStringList also checks the
// order of the labels.
QStringList labelNames(const QWidget &widget)
{
    QStringList names;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        names << label->objectName();
    return names;
}

} // namespace

class CardsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actionButtonVisibility_data();
    void actionButtonVisibility();
    void actionClickIsReported_data();
    void actionClickIsReported();
    void cardStyleRenamesLabels_data();
    void cardStyleRenamesLabels();
    void primaryCardIsDrawnDark();
    void headerDescriptionShowsOnlyWithText_data();
    void headerDescriptionShowsOnlyWithText();
    void emptyStateCentresItsLines();
    void quickActionClickAnywhereClicksTheCard();
    void quickActionDrawsTheSheetBackground();
};

void CardsTest::actionButtonVisibility_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<bool>("visibleAfterTexts");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("visibleAfterRequest");

    // The two widgets differ on empty text. A card keeps its button shown when the text is
    // cleared, while a header hides it on whitespace. For both, asking to show a button that has
    // no real text leaves it hidden.
    QTest::newRow("card: text shows") << "card" << "" << "Learn more" << true << true << true;
    QTest::newRow("card: empty text keeps it shown") << "card" << "Learn more" << "" << true << false << false;
    QTest::newRow("card: show without text stays hidden") << "card" << "" << "  " << false << true << false;
    QTest::newRow("card: hide with text") << "card" << "" << "Learn more" << true << false << false;
    QTest::newRow("header: text shows") << "header" << "" << "Show all" << true << true << true;
    QTest::newRow("header: empty text hides") << "header" << "Show all" << " " << false << true << false;
    QTest::newRow("header: hide with text") << "header" << "" << "Invite user" << true << false << false;
}

void CardsTest::actionButtonVisibility()
{
    QFETCH(QString, kind);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    QFETCH(bool, visibleAfterTexts);
    QFETCH(bool, requested);
    QFETCH(bool, visibleAfterRequest);
    ActionHost host = makeActionHost(kind);
    QVERIFY(host.button());
    // The button must start hidden, before any text is set.
    QVERIFY(host.button()->isHidden());
    host.setActionText(firstText);
    host.setActionText(secondText);
    QCOMPARE(!host.button()->isHidden(), visibleAfterTexts);
    host.setActionVisible(requested);
    QCOMPARE(!host.button()->isHidden(), visibleAfterRequest);
}

void CardsTest::actionClickIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("card") << "card";
    QTest::newRow("header") << "header";
}

void CardsTest::actionClickIsReported()
{
    QFETCH(QString, kind);
    ActionHost host = makeActionHost(kind);
    host.setActionText(QStringLiteral("Review permissions"));
    host.widget->show();
    // The host's widget is typed as QWidget, so the old string form of SIGNAL is used and the
    // signal is found by name on either class.
    QSignalSpy triggered(host.widget.get(), SIGNAL(actionTriggered()));
    QTest::mouseClick(host.button(), Qt::LeftButton);
    QCOMPARE(triggered.size(), 1);
}

void CardsTest::cardStyleRenamesLabels_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("labels");
    const QStringList light = {QStringLiteral("dashboardTitle"), QStringLiteral("dashboardBody")};
    const QStringList inverse = {QStringLiteral("dashboardTitleInverse"), QStringLiteral("dashboardBodyInverse")};
    QTest::newRow("plain") << "plain" << light;
    QTest::newRow("primary") << "primary" << inverse;
    QTest::newRow("accent") << "accent" << light;
    QTest::newRow("soft") << "soft" << light;
    // Style names are matched case-sensitively: "Primary" counts as a plain style and restores the
    // light label names.
    QTest::newRow("case matters") << "Primary" << light;
}

void CardsTest::cardStyleRenamesLabels()
{
    QFETCH(QString, style);
    QFETCH(QStringList, labels);
    DashboardCard card;
    // Going through primary first shows that leaving it restores the light names.
    card.setCardStyle(QStringLiteral("primary"));
    card.setCardStyle(style);
    // The cardStyle property keeps exactly the string given, even one that matches no known style.
    QCOMPARE(card.property("cardStyle").toString(), style);
    QCOMPARE(labelNames(card), labels);
}

void CardsTest::primaryCardIsDrawnDark()
{
    StyledHost host;
    auto *card = new DashboardCard(&host);
    card->setTitle(QStringLiteral("Enable unattended access"));
    card->setGeometry(10, 10, 400, 186);
    host.showAndWait();
    // The sample point is 10 px above the card's bottom edge, inside the card and below the title.
    // Light means lightness above 200 and dark means below 110.
    const QPoint inside(10, card->height() - 10);
    QVERIFY(host.pixel(card, inside).lightness() > 200);

    // Restyling a card already on screen must take effect at once.
    card->setCardStyle(QStringLiteral("primary"));
    QVERIFY2(host.pixel(card, inside).lightness() < 110, qPrintable(host.pixel(card, inside).name()));
    const auto *title = card->findChild<QLabel *>(QStringLiteral("dashboardTitleInverse"));
    // In the primary style the title label is the inverse one, and its palette text colour must be
    // light against the dark fill.
    QVERIFY(title->palette().color(QPalette::WindowText).lightness() > 200);

    card->setCardStyle(QStringLiteral("soft"));
    QVERIFY(host.pixel(card, inside).lightness() > 200);
}

void CardsTest::headerDescriptionShowsOnlyWithText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("shown");
    QTest::newRow("text") << "Jump back into your most recent support sessions." << true;
    QTest::newRow("spaces") << "   " << false;
    QTest::newRow("empty") << "" << false;
}

void CardsTest::headerDescriptionShowsOnlyWithText()
{
    QFETCH(QString, description);
    QFETCH(bool, shown);
    SectionHeader header;
    header.setTitle(QStringLiteral("Recent Sessions"));
    // Earlier text is set first, so each row also shows how a change replaces a shown description.
    header.setDescription(QStringLiteral("Earlier text"));
    header.setDescription(description);
    auto *body = header.findChild<QLabel *>(QStringLiteral("sectionHeaderBody"));
    // The body keeps the text verbatim, spaces included; only its visibility depends on whether
    // real text is left.
    QCOMPARE(body->text(), description);
    QCOMPARE(!body->isHidden(), shown);
    QCOMPARE(header.findChild<QLabel *>(QStringLiteral("sectionHeaderTitle"))->text(),
             QStringLiteral("Recent Sessions"));
}

void CardsTest::emptyStateCentresItsLines()
{
    EmptyState empty(QString(QChar(0x2605)), QStringLiteral("No favorite devices yet"),
                     QStringLiteral("Your most-used workstations will appear here."));
    QCOMPARE(empty.objectName(), QStringLiteral("emptyState"));
    const QStringList expected = {QStringLiteral("emptyStateGlyph"), QStringLiteral("emptyStateTitle"),
                                  QStringLiteral("emptyStateBody")};
    QCOMPARE(labelNames(empty), expected);
    const QStringList texts = {QString(QChar(0x2605)), QStringLiteral("No favorite devices yet"),
                               QStringLiteral("Your most-used workstations will appear here.")};
    const QList<QLabel *> labels = empty.findChildren<QLabel *>();
    // Labels are paired with texts by index, which relies on findChildren returning them in the
    // order they were created.
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i]->text(), texts[i]);
        QCOMPARE(labels[i]->alignment(), Qt::AlignCenter);
        QVERIFY(labels[i]->wordWrap());
    }
}

void CardsTest::quickActionClickAnywhereClicksTheCard()
{
    QuickActionCard card(18, QStringLiteral("Regenerate Code"),
                         QStringLiteral("Refresh the current one-time support code."));
    card.resize(260, 150);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QCOMPARE(card.objectName(), QStringLiteral("quickActionCard"));
    QCOMPARE(card.accessibleName(), QStringLiteral("Regenerate Code"));
    QCOMPARE(card.focusPolicy(), Qt::StrongFocus);
    auto *icon = card.findChild<CorvaneIconButton *>();
    QVERIFY(icon);
    QCOMPARE(icon->glyph(), 18);
    QCOMPARE(icon->accentColor(), QColor("#173d73"));

    QSignalSpy clicks(&card, &QAbstractButton::clicked);
    QSignalSpy iconClicks(icon, &QAbstractButton::clicked);
    const QList<QWidget *> targets = {icon, card.findChild<QLabel *>(QStringLiteral("quickActionTitle")),
                                      card.findChild<QLabel *>(QStringLiteral("quickActionBody"))};
    for (QWidget *target : targets) {
        const QPoint onCard = target->mapTo(&card, target->rect().center());
        // childAt returns null at each child's centre, so the icon and both labels let the mouse
        // pass through to the card.
        QCOMPARE(card.childAt(onCard), nullptr);
        QTest::mouseClick(&card, Qt::LeftButton, {}, onCard);
    }
    QCOMPARE(clicks.size(), 3);
    // Three clicks reach the card, and none is counted on the icon button even though one click
    // lands over it.
    QCOMPARE(iconClicks.size(), 0);
}

void CardsTest::quickActionDrawsTheSheetBackground()
{
    StyledHost host;
    // The appended rule targets the card's object name, so the test shows that the card paints its
    // background from the style sheet.
    host.setStyleSheet(host.styleSheet() + QStringLiteral("\n#quickActionCard { background: #336699; }"));
    auto *card = new QuickActionCard(9, QStringLiteral("File Transfer"),
                                     QStringLiteral("Open the permission-based transfer workspace."), &host);
    card->setGeometry(10, 10, 260, 140);
    host.showAndWait();
    // The sample is 8 px from the right edge at mid-height, clear of the texts; closeTo allows a
    // tolerance around the expected colour.
    QVERIFY2(closeTo(host.pixel(card, QPoint(card->width() - 8, card->height() / 2)), QColor("#336699")),
             "the card must paint its style sheet background");
}

int runCardsTests(int argc, char **argv)
{
    CardsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "cardstest.moc"
