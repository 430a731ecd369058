/*
 * Builds the home style sheet as one string. It starts with a base rule for every widget, then
 * adds the title bar and tab rules, the control rules, the frame and card rules, and finally the
 * shared scroll bars. Nearly every rule selects by object name, so a widget takes its look only
 * once its object name is set. Rules keyed on dynamic properties (tone, embedded, cardStyle,
 * inputInvalid) match again only after the widget is polished again. Where two rules carry equal
 * weight, the one that comes later in the string wins, so the order of parts and of lines matters.
 */
#include "ui/style/stylesheets.h"

#include "ui/style/stylesheetparts.h"

namespace mirel::ui {

namespace {

// Title bar, tab strip and caption buttons.
QString chromeRules()
{
    // Equal min and max widths pin the caption buttons to 42 px, and their font chain lists icon
    // fonts first, so the first one installed draws their glyphs. Each tab is 158 to 220 px wide
    // and keeps 34 px of right padding for the close button at its right edge; a 14 px close
    // button leaves 20 px of that as gap. The tool button rule reaches any tool button inside the
    // tab bar. The menu and tool tip rules select by type, so they apply to every menu and tool
    // tip this sheet covers, not only named ones.
    return QStringLiteral(R"(
#appTitleBar { background: transparent; border: none; }
#brandText { color: #153a70; font-size: 14px; font-weight: 900; }
#topMeta { color: #7a8ba2; font-size: 10px; font-weight: 600; }
#windowControl, #windowClose {
  border: none; background: transparent; color: #52657f; padding: 0; border-radius: 0;
  font-family: "Segoe Fluent Icons", "Segoe MDL2 Assets", "Segoe UI Symbol", "Segoe UI"; font-size: 10pt;
  min-width: 42px; max-width: 42px; min-height: 38px;
}
#windowControl:hover { background: rgba(146, 164, 190, 0.18); color: #20324d; }
#windowControl:pressed { background: rgba(146, 164, 190, 0.30); }
#windowClose:hover { background: #e81123; color: white; }
#windowClose:pressed { background: #c50f1f; color: white; }
QTabBar#chromeTabBar { background: transparent; border: none; }
QTabBar#chromeTabBar::tab {
  min-width: 158px; max-width: 220px; min-height: 26px; padding: 0 34px 0 12px; margin-top: 6px;
  color: #627790; background: rgba(241, 246, 252, 0.96); border: 1px solid rgba(208, 218, 232, 0.98);
  border-bottom: none; border-top-left-radius: 10px; border-top-right-radius: 10px;
  font-size: 11px; font-weight: 700;
}
QTabBar#chromeTabBar::tab:hover { color: #20324d; background: rgba(248, 250, 254, 0.98); }
QTabBar#chromeTabBar::tab:selected { color: #153a70; background: rgba(255, 255, 255, 0.99); }
QTabBar#chromeTabBar::close-button { subcontrol-position: right; }
QTabBar#chromeTabBar QToolButton { background: rgba(241, 246, 252, 0.98); border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 6px; }
#chromeTabCloseButton {
  min-width: 14px; max-width: 14px; min-height: 14px; max-height: 14px; padding: 0; border: none;
  border-radius: 7px; background: rgba(233, 240, 249, 0.98); color: #6a7f99; font-size: 11px; font-weight: 700;
}
#chromeTabCloseButton:hover { background: rgba(228, 81, 94, 0.92); color: white; }
#newTabButton {
  min-width: 26px; max-width: 26px; min-height: 26px; max-height: 26px; margin-top: 6px; padding: 0;
  border: 1px solid transparent; border-radius: 8px; background: transparent; color: #627790;
  font-size: 16px; font-weight: 700;
}
#newTabButton:hover { background: rgba(228, 236, 248, 0.98); border: 1px solid rgba(208, 218, 232, 0.98); color: #153a70; }
#titleActionButton {
  min-height: 28px; border-radius: 8px; padding: 0 14px; font-size: 12px; font-weight: 700;
  background: rgba(255, 255, 255, 0.92); color: #1f3861; border: 1px solid rgba(208, 218, 232, 0.98);
}
#titleActionButton:hover { background: #f7faff; border: 1px solid rgba(182, 197, 220, 0.98); }
#titleActionButton:disabled { color: #99a8ba; }
QMenu { background: white; border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 8px; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; color: #20324d; background: transparent; }
QMenu::item:selected { background: rgba(228, 236, 248, 0.98); color: #153a70; }
QToolTip { background: white; color: #20324d; border: 1px solid rgba(208, 218, 232, 0.98); padding: 4px 8px; }
)");
}

// Push buttons, inputs and pills.
QString controlRules()
{
    // The five large button names share one size rule, and each group then sets its own colors.
    // Focus rules come last: a #name:focus rule and a #name:hover rule carry equal weight, so a
    // button that is both hovered and focused shows the blue focus border. The invalid address
    // rule comes after the inputs' focus rule with the same weight, so an invalid address keeps
    // its red border even while focused. A status pill with no tone, or a tone not listed here,
    // keeps the gray base look, which "neutral" repeats on purpose so it can be set explicitly.
    return QStringLiteral(R"(
#primaryButton, #secondaryButton, #ghostButton, #cardActionButton, #sectionHeaderButton {
  min-height: 42px; border-radius: 8px; padding: 0 18px; font-size: 13px; font-weight: 700;
}
#primaryButton { background: #173d73; border: 1px solid #173d73; color: white; }
#primaryButton:hover { background: #1d4a8a; border: 1px solid #1d4a8a; }
#primaryButton:pressed { background: #12345f; border: 1px solid #12345f; }
#primaryButton:disabled { background: #a5b5cb; border: 1px solid #a5b5cb; color: rgba(255, 255, 255, 0.84); }
#secondaryButton, #cardActionButton, #sectionHeaderButton { background: white; color: #1f3861; border: 1px solid rgba(190, 203, 224, 0.98); }
#secondaryButton:hover, #cardActionButton:hover, #sectionHeaderButton:hover { background: #f7faff; border: 1px solid rgba(170, 188, 214, 0.98); }
#secondaryButton:pressed, #cardActionButton:pressed, #sectionHeaderButton:pressed { background: rgba(228, 236, 248, 0.98); }
#secondaryButton:disabled, #cardActionButton:disabled, #sectionHeaderButton:disabled { color: #99a8ba; border: 1px solid rgba(220, 227, 237, 0.98); }
#ghostButton { background: transparent; color: #173d73; border: 1px solid transparent; }
#ghostButton:hover { background: rgba(199, 162, 93, 0.12); border: 1px solid rgba(199, 162, 93, 0.30); }
#ghostButton:pressed { background: rgba(199, 162, 93, 0.18); }
#remoteAddressInput, #messageInput {
  min-height: 44px; border-radius: 8px; padding: 0 16px; color: #183152; font-size: 14px;
  background: white; border: 1px solid rgba(205, 215, 230, 0.98);
}
#remoteAddressInput:hover, #messageInput:hover { border: 1px solid rgba(182, 197, 220, 0.98); }
#remoteAddressInput:focus, #messageInput:focus { border: 1px solid #2c63b1; outline: none; }
#remoteAddressInput[inputInvalid="true"] { border: 1px solid #c35a4b; background: rgba(255, 249, 247, 0.98); }
#profilePicker {
  min-height: 40px; border-radius: 8px; padding: 0 12px; color: #183152; font-size: 13px;
  background: white; border: 1px solid rgba(205, 215, 230, 0.98);
}
#profilePicker:focus { border: 1px solid #2c63b1; outline: none; }
#supportCodeLabel { color: #1d4d9f; font-size: 13px; font-weight: 700; }
#statusPill { padding: 7px 12px; border-radius: 14px; font-size: 12px; font-weight: 800; color: #4f6078; background: rgba(104, 122, 149, 0.11); border: none; }
#statusPill[tone="ready"] { background: rgba(46, 167, 99, 0.13); color: #1f7a49; }
#statusPill[tone="info"] { background: rgba(32, 97, 193, 0.12); color: #1d4d9f; }
#statusPill[tone="warning"] { background: rgba(214, 156, 45, 0.14); color: #8f6617; }
#statusPill[tone="neutral"] { background: rgba(104, 122, 149, 0.11); color: #4f6078; }
#metaChip {
  padding: 7px 12px; border-radius: 14px; font-size: 12px; font-weight: 700; color: #5e728a;
  background: rgba(199, 162, 93, 0.08); border: 1px solid rgba(199, 162, 93, 0.22);
}
#sectionTabButton {
  min-height: 34px; border-radius: 17px; padding: 0 16px; font-size: 13px; font-weight: 700;
  color: #75859b; background: transparent; border: 1px solid transparent;
}
#sectionTabButton:hover { color: #153a70; background: rgba(244, 247, 252, 0.98); }
#sectionTabButton:checked { color: #153a70; background: rgba(228, 236, 248, 0.98); border: 1px solid rgba(196, 210, 230, 0.98); }
#sectionTabButton:focus, #primaryButton:focus, #secondaryButton:focus, #ghostButton:focus,
#cardActionButton:focus, #sectionHeaderButton:focus, #titleActionButton:focus { border: 1px solid #2c63b1; outline: none; }
)");
}

// Frames, cards and their texts.
QString surfaceRules()
{
    // Frames with embedded="true" drop their background, border and rounding, because an attribute
    // on top of the object name outweighs the bare name. A dashboard card's cardStyle picks its
    // fill (plain, primary, accent or soft), and a card without one gets the white base. Action
    // buttons on a primary card turn white with dark text. That rule names two ids and an
    // attribute, so it outweighs the general card button colors set earlier. The Inverse text
    // variants use white text on a transparent background, which suits the dark primary fill.
    return QStringLiteral(R"(
#topCommandShell { background: rgba(255, 255, 255, 0.72); border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 12px; }
#topShellDivider { background: rgba(208, 218, 232, 0.98); border: none; min-height: 1px; max-height: 1px; }
#connectionBar { background: rgba(255, 255, 255, 0.98); border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 10px; }
#infoBanner {
  background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 rgba(199, 162, 93, 0.12), stop: 1 rgba(255, 255, 255, 0.96));
  border: 1px solid rgba(199, 162, 93, 0.30); border-radius: 10px;
}
#heroCard {
  background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 white, stop: 0.52 rgba(248, 250, 255, 0.98), stop: 1 rgba(239, 245, 255, 0.98));
  border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 10px;
}
#connectionBar[embedded="true"], #infoBanner[embedded="true"], #heroCard[embedded="true"] { background: transparent; border: none; border-radius: 0; }
#workspacePanel, #sectionSurface, #surfaceCard {
  background: rgba(255, 255, 255, 0.96); border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 10px;
}
#sectionPage, #sectionHeader, #emptyState { background: transparent; border: none; }
#dashboardCard { background: white; border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 10px; }
#dashboardCard[cardStyle="plain"] { background: white; }
#dashboardCard[cardStyle="primary"] {
  background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 rgba(20, 55, 100, 0.98), stop: 1 rgba(36, 86, 157, 0.96));
  border: 1px solid rgba(18, 52, 95, 0.98);
}
#dashboardCard[cardStyle="accent"] {
  background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 rgba(199, 162, 93, 0.15), stop: 1 rgba(255, 255, 255, 0.98));
  border: 1px solid rgba(199, 162, 93, 0.34);
}
#dashboardCard[cardStyle="soft"] { background: rgba(244, 247, 252, 0.98); border: 1px solid rgba(216, 225, 238, 0.98); }
#dashboardCard[cardStyle="primary"] #cardActionButton { background: white; color: #153a70; border: 1px solid white; }
#dashboardCard[cardStyle="primary"] #cardActionButton:hover { background: rgba(232, 240, 252, 0.98); }
#quickActionCard { background: white; border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 10px; }
#quickActionCard:hover { background: #f7faff; border: 1px solid rgba(182, 197, 220, 0.98); }
#quickActionCard:pressed { background: rgba(228, 236, 248, 0.98); }
#quickActionCard:focus { border: 1px solid #2c63b1; outline: none; }
#recentSessionTile { background: transparent; border: none; }
#deviceRailList { background: transparent; border: none; outline: none; }
#deviceRailList::item { background: transparent; border: none; padding: 0; }
#deviceRailList::item:selected { background: transparent; }
#toastNotification { background: rgba(255, 255, 255, 0.99); border: 1px solid rgba(199, 162, 93, 0.34); border-radius: 12px; }
#heroEyebrow { color: #7a8ba2; font-size: 11px; font-weight: 800; text-transform: uppercase; letter-spacing: 0.1em; }
#heroAddress { color: #143764; font-size: 38px; font-weight: 900; }
#sectionHeading { color: #153a70; font-size: 16px; font-weight: 800; }
#sectionHeaderTitle { color: #17355f; font-size: 20px; font-weight: 800; }
#sectionHeaderBody, #helperText, #infoBannerText { color: #5e728a; font-size: 13px; }
#dashboardTitle { color: #153a70; font-size: 18px; font-weight: 800; }
#dashboardBody { color: #6a7d95; font-size: 13px; }
#dashboardTitleInverse { color: white; font-size: 18px; font-weight: 800; background: transparent; }
#dashboardBodyInverse { color: rgba(255, 255, 255, 0.84); font-size: 13px; background: transparent; }
#quickActionTitle { color: #153a70; font-size: 14px; font-weight: 800; }
#quickActionBody { color: #7a8ba2; font-size: 12px; }
#emptyStateGlyph { color: rgba(199, 162, 93, 0.95); font-size: 32px; font-weight: 600; }
#emptyStateTitle { color: #17355f; font-size: 16px; font-weight: 800; }
#emptyStateBody { color: #7a8ba2; font-size: 13px; }
#toastText { color: #20324d; font-size: 13px; font-weight: 600; }
)");
}

} // namespace

// Each call builds the whole sheet again from the parts above and the shared parts.
QString homeStyleSheet()
{
    // The opening QWidget rule leaves its brace open so the shared font-family declaration lands
    // inside it before the closing brace. It matches every widget, so a widget with no named rule
    // is transparent and uses the default text color. Named rules still win because an id
    // outweighs a type.
    return QStringLiteral("QWidget { background: transparent; color: #20324d; ")
        + stylesheetparts::fontFamily() + QStringLiteral(" }\n") + chromeRules() + controlRules()
        + surfaceRules() + stylesheetparts::scrollBars();
}

} // namespace mirel::ui
