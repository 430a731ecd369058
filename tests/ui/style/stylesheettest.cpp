/*
 * Checks the application's style sheets by applying one to a SheetHost, adding children with the
 * object names the windows use, and reading back palette colours, fonts and rendered pixels.
 * Sheets travel through QTest data columns as SheetBuilder function pointers, so one test body can
 * cover several sheets. Rules keyed on dynamic properties (tone, inputInvalid) only take effect
 * after repolish follows setProperty. Further slots compare dialog font families with the home
 * screen's, look for drawn check marks and combo arrows, and fail on sheet parse warnings.
 * runStyleSheetTests runs the slots through QTest::qExec.
 */
#include "render.h"

#include "ui/consent/incomingrequeststylesheet.h"
#include "ui/settings/securitycenter.h"
#include "ui/settings/settingswindow.h"
#include "ui/shell/homescreen.h"
#include "ui/style/stylesheets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

using namespace mirel::ui;

namespace {

using SheetBuilder = QString (*)();

// A host carrying one sheet, with children named as the windows name theirs.
class SheetHost : public QWidget {
public:
    explicit SheetHost(SheetBuilder sheet)
    {
        // The sheet is set on the host before any child exists, so every child matches its rules
        // through the cascade.
        setStyleSheet(sheet());
        layout = new QVBoxLayout(this);
    }

    template<typename Widget>
    Widget *add(const QString &objectName, const QString &text = {})
    {
        auto *widget = new Widget(this);
        widget->setObjectName(objectName);
        // The requires-expression decides at compile time whether the widget type has setText; for
        // types without it, the text argument is ignored.
        if constexpr (requires { widget->setText(text); })
            widget->setText(text);
        layout->addWidget(widget);
        // Polishing now applies the sheet's palette and font, so they can be read straight after
        // add without showing the host.
        widget->ensurePolished();
        return widget;
    }

private:
    QVBoxLayout *layout;
};

QColor textColor(QWidget *widget)
{
    // Reads the colour of the widget's foreground role, which is where a sheet's color property
    // ends up.
    return widget->palette().color(widget->foregroundRole());
}

void repolish(QWidget *widget)
{
    // Unpolish followed by polish makes the style re-match its selectors after a dynamic property
    // has changed.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// Registering the function-pointer type lets SheetBuilder be used as a QTest column type.
Q_DECLARE_METATYPE(SheetBuilder)

class StyleSheetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Dialogs name the family chain only on themselves, and a style sheet
    // does not hand a font down to children: with the application font set
    // as the program sets it, their texts use the home screen's family.
    void dialogsUseTheHomeScreensFontFamily()
    {
        // The application font is set before any window is built, as the program itself does it.
        applyApplicationFont();
        HomeScreen home;
        const auto family = [](QWidget *widget) {
            widget->ensurePolished();
            // QFontInfo reports the family actually resolved, not the family the sheet asked for.
            return QFontInfo(widget->font()).family();
        };
        auto *homeTitle = home.findChild<QLabel *>(QStringLiteral("sectionHeaderTitle"));
        QVERIFY(homeTitle);
        const QString homeFamily = family(homeTitle);
        SettingsWindow settings;
        SecurityCenter security;
        QStringList others;
        for (QWidget *window : std::initializer_list<QWidget *>{&settings, &security}) {
            for (QWidget *child : window->findChildren<QWidget *>()) {
                // Only labels and buttons are compared; other widgets can differ freely.
                if ((qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child))
                    && family(child) != homeFamily)
                    others << QStringLiteral("%1 %2: %3").arg(window->metaObject()->className(), child->objectName(), family(child));
            }
        }
        // The failure message names at most the first five mismatches.
        QVERIFY2(others.isEmpty(), qPrintable(others.mid(0, 5).join(QStringLiteral("; "))));
    }

    // Restyled indicators lose the native marks: the sheets draw their own.
    void checkedBoxesShowACheckMarkAndCombosAnArrow_data()
    {
        QTest::addColumn<SheetBuilder>("sheet");
        QTest::addColumn<bool>("hasCombo");
        QTest::newRow("options") << &optionsStyleSheet << true;
        QTest::newRow("consent") << &incomingRequestStyleSheet << false;
    }

    void checkedBoxesShowACheckMarkAndCombosAnArrow()
    {
        QFETCH(SheetBuilder, sheet);
        QFETCH(bool, hasCombo);
        SheetHost host(sheet);
        auto *box = host.add<QCheckBox>(QStringLiteral("plainBox"), QStringLiteral("Allow"));
        box->setChecked(true);
        auto *combo = host.add<QComboBox>(QStringLiteral("plainCombo"));
        combo->addItems({QStringLiteral("Auto"), QStringLiteral("HD")});
        host.resize(320, 160);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QStyleOptionButton option;
        option.initFrom(box);
        // Asks the style where it places the indicator for this box, so the scan covers the
        // indicator and nothing else.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage boxImage = box->grab().toImage();
        int light = 0;
        // A 3 px inset skips the indicator's border. Light pixels (grey above 200) inside it are
        // the drawn check mark, and at least 6 are required.
        for (int y = indicator.top() + 3; y <= indicator.bottom() - 3; ++y)
            for (int x = indicator.left() + 3; x <= indicator.right() - 3; ++x)
                light += qGray(boxImage.pixel(x, y)) > 200;
        QVERIFY2(light >= 6, qPrintable(QStringLiteral("%1 light pixels in the checked box").arg(light)));

        // The consent sheet row has no combo to check, so the slot ends after the check box.
        if (!hasCombo)
            return;
        const QImage comboImage = combo->grab().toImage();
        int dark = 0;
        // Scans a 22 px strip near the right edge, 4 px in from each side, where the arrow is
        // drawn; at least 4 dark pixels (grey below 150) are required.
        for (int y = 4; y < comboImage.height() - 4; ++y)
            for (int x = comboImage.width() - 26; x < comboImage.width() - 4; ++x)
                dark += qGray(comboImage.pixel(x, y)) < 150;
        QVERIFY2(dark >= 4, qPrintable(QStringLiteral("%1 dark pixels where the arrow goes").arg(dark)));
    }

    void sheetsParse_data()
    {
        QTest::addColumn<SheetBuilder>("sheet");
        QTest::newRow("account") << &accountStyleSheet;
        QTest::newRow("home") << &homeStyleSheet;
        QTest::newRow("options") << &optionsStyleSheet;
    }

    void sheetsParse()
    {
        QFETCH(SheetBuilder, sheet);
        // Any warning whose text contains "parse" fails the test, which catches sheet syntax
        // errors that Qt reports only as warnings.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("parse")));
        SheetHost host(sheet);
        host.add<QLabel>(QStringLiteral("any"), QStringLiteral("text"));
        host.add<QPushButton>(QStringLiteral("primaryButton"), QStringLiteral("Go"));
        host.add<QLineEdit>(QStringLiteral("authInput"));
        host.show();
        // Showing the host polishes every child against the sheet, which is the point at which
        // parse warnings appear.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!sheet().isEmpty());
    }

    void homeTellingValues()
    {
        SheetHost host(homeStyleSheet);
        QLabel *address = host.add<QLabel>(QStringLiteral("heroAddress"), QStringLiteral("482 913 775"));
        QCOMPARE(textColor(address), QColor("#143764"));
        QCOMPARE(address->font().pixelSize(), 38);
        QCOMPARE(address->font().weight(), QFont::Black);
        // The home sheet must name the Segoe Fluent Icons font family.
        QVERIFY(homeStyleSheet().contains(QStringLiteral("Segoe Fluent Icons")));
    }

    void statusPillTones_data()
    {
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::newRow("ready") << "ready" << QColor("#1f7a49") << QColor(46, 167, 99, 33);
        QTest::newRow("info") << "info" << QColor("#1d4d9f") << QColor(32, 97, 193, 31);
        QTest::newRow("warning") << "warning" << QColor("#8f6617") << QColor(214, 156, 45, 36);
        QTest::newRow("neutral") << "neutral" << QColor("#4f6078") << QColor(104, 122, 149, 28);
    }

    void statusPillTones()
    {
        QFETCH(QString, tone);
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        SheetHost host(homeStyleSheet);
        auto *pill = host.add<QLabel>(QStringLiteral("statusPill"), QStringLiteral("Ready"));
        pill->setProperty("tone", tone);
        // Without repolish, the pill would keep its colours from before the tone property was set.
        repolish(pill);
        pill->resize(120, 32);
        QCOMPARE(textColor(pill), text);
        // Away from the rounded ends and the text: the tone's translucent fill (faint, so
        // its unpremultiplied channels carry some rounding).
        QVERIFY2(sameColor(renderAlone(*pill).pixelColor(60, 2), background, 5),
                 qPrintable(renderAlone(*pill).pixelColor(60, 2).name(QColor::HexArgb)));
    }

    void invalidInputsTurnRed_data()
    {
        QTest::addColumn<SheetBuilder>("sheet");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("home address") << &homeStyleSheet << "remoteAddressInput";
        QTest::newRow("account input") << &accountStyleSheet << "authInput";
        QTest::newRow("options line edit") << &optionsStyleSheet << "anyField";
    }

    void invalidInputsTurnRed()
    {
        QFETCH(SheetBuilder, sheet);
        QFETCH(QString, objectName);
        SheetHost host(sheet);
        auto *input = host.add<QLineEdit>(objectName);
        input->resize(200, 44);
        // (0, 22) is on the left border at mid-height of the 44 px input; this reading is taken
        // before the invalid flag is set.
        const QColor borderBefore = renderAlone(*input).pixelColor(0, 22);
        input->setProperty("inputInvalid", true);
        repolish(input);
        const QImage invalid = renderAlone(*input);
        // The border must not already be the invalid red, otherwise the change could not be told
        // apart.
        QVERIFY(!sameColor(borderBefore, QColor("#c35a4b"), 8));
        QVERIFY2(sameColor(invalid.pixelColor(0, 22), QColor("#c35a4b"), 8),
                 qPrintable(invalid.pixelColor(0, 22).name(QColor::HexArgb)));
        // The field's interior at (100, 22) must turn a near-opaque pale tint.
        QVERIFY(sameColor(invalid.pixelColor(100, 22), QColor(255, 249, 247, 250), 3));
    }

    void accountAndOptionTitles_data()
    {
        QTest::addColumn<SheetBuilder>("sheet");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("authTitle") << &accountStyleSheet << "authTitle" << QColor("#153a70") << 26;
        QTest::newRow("authBrandTitle") << &accountStyleSheet << "authBrandTitle" << QColor(Qt::white) << 28;
        QTest::newRow("authError") << &accountStyleSheet << "authError" << QColor("#b54c45") << 12;
        QTest::newRow("optionTitle") << &optionsStyleSheet << "optionTitle" << QColor("#153a70") << 26;
        QTest::newRow("pageTitle") << &optionsStyleSheet << "pageTitle" << QColor("#17355f") << 24;
        QTest::newRow("optionCardTitle") << &optionsStyleSheet << "optionCardTitle" << QColor("#153a70") << 18;
    }

    void accountAndOptionTitles()
    {
        QFETCH(SheetBuilder, sheet);
        QFETCH(QString, objectName);
        QFETCH(QColor, color);
        QFETCH(int, pixelSize);
        SheetHost host(sheet);
        QLabel *label = host.add<QLabel>(objectName, QStringLiteral("Title"));
        QCOMPARE(textColor(label), color);
        QCOMPARE(label->font().pixelSize(), pixelSize);
    }

    void optionCheckBoxIndicatorFillsWhenChecked()
    {
        SheetHost host(optionsStyleSheet);
        auto *box = host.add<QCheckBox>(QStringLiteral("box"), QStringLiteral("Log all sessions"));
        // At its hint size, the box places its indicator at the left edge, so x = 9 falls inside
        // the indicator.
        box->resize(box->sizeHint());
        // Above the check mark, which now takes the middle.
        const int probeY = box->height() / 2 - 6;
        QVERIFY(!sameColor(renderAlone(*box).pixelColor(9, probeY), QColor("#204f90")));
        box->setChecked(true);
        QVERIFY(sameColor(renderAlone(*box).pixelColor(9, probeY), QColor("#204f90")));
    }
};

int runStyleSheetTests(int argc, char **argv)
{
    StyleSheetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "stylesheettest.moc"
