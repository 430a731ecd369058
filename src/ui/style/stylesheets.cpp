/*
 * Sets the application font and builds the account and options dialog style sheets. Both sheets
 * follow the same order: a QDialog rule whose brace stays open so the shared font-family
 * declaration lands inside it, then their own rules, then generated focus rules, then a rule
 * giving focused invalid inputs their red border back, then the shared scroll bars. That order
 * matters because the focus rules weigh the same as the invalid-input rules and come later.
 * Without the final rule, an invalid field with focus would show the blue ring instead of red.
 */
#include "ui/style/stylesheets.h"

#include "ui/style/stylesheetparts.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace mirel::ui {

using namespace stylesheetparts;

void applyApplicationFont()
{
    QFont font = QApplication::font();
    // This is the same family chain as fontFamily, set on the application font so that text not
    // styled by these sheets follows it too. Later families are used where earlier ones are
    // missing.
    font.setFamilies({QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Inter"), QStringLiteral("Segoe UI")});
    QApplication::setFont(font);
}

QString accountStyleSheet()
{
    // The brand panel rounds only its left corners, with the shell's 22 px radius, so it sits
    // flush inside the shell's rounded left edge. #authInput:focus and
    // #authInput[inputInvalid="true"] each count one id and one extra condition. The generated
    // focus rule comes later, so it wins. The closing invalid-focus rule has two conditions and
    // outweighs both.
    return QStringLiteral("QDialog { background: #eff4fb; color: #20324d; ") + fontFamily()
        + QStringLiteral(" }\n") + QStringLiteral(R"(
#authShell { background: rgba(255, 255, 255, 0.98); border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 22px; }
#authBrandPanel {
  background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 rgba(20, 55, 100, 0.98), stop: 1 rgba(36, 86, 157, 0.96));
  border: none; border-top-left-radius: 22px; border-bottom-left-radius: 22px;
  border-top-right-radius: 0; border-bottom-right-radius: 0;
}
#authBrandTitle { color: white; font-size: 28px; font-weight: 800; background: transparent; }
#authBrandBody, #authBrandBullet { color: rgba(255, 255, 255, 0.88); font-size: 13px; background: transparent; }
#authOverline { color: #6f829a; font-size: 11px; font-weight: 800; text-transform: uppercase; letter-spacing: 0.1em; }
#authTitle { color: #153a70; font-size: 26px; font-weight: 800; }
#authBody { color: #677a91; font-size: 13px; }
#authFormCard, #authStatusCard { background: rgba(255, 255, 255, 0.99); border: 1px solid rgba(210, 220, 233, 0.98); border-radius: 18px; }
#authModeButton {
  min-height: 40px; border-radius: 12px; border: 1px solid transparent; background: transparent;
  color: #6f8199; padding: 0 14px; font-size: 13px; font-weight: 700;
}
#authModeButton:hover { background: rgba(244, 247, 252, 0.98); color: #204579; }
#authModeButton:checked { background: rgba(228, 236, 248, 0.98); border: 1px solid rgba(188, 202, 223, 0.98); color: #153a70; }
#authGoogleButton {
  min-height: 44px; border-radius: 12px; border: 1px solid rgba(210, 220, 233, 0.98);
  background: rgba(255, 255, 255, 0.99); color: #1a3156; padding: 0 16px;
  font-size: 13px; font-weight: 700; text-align: left;
}
#authGoogleButton:hover { background: #f7faff; border: 1px solid rgba(182, 197, 220, 0.98); }
#authGoogleButton:disabled { background: #f4f7fb; color: #99a8ba; border: 1px solid rgba(220, 227, 237, 0.98); }
#authPrimaryButton, #authSecondaryButton { min-height: 44px; border-radius: 12px; padding: 0 16px; font-size: 13px; font-weight: 700; }
#authPrimaryButton { background: #173d73; border: 1px solid #173d73; color: white; }
#authPrimaryButton:hover { background: #1d4a8a; border: 1px solid #1d4a8a; }
#authPrimaryButton:pressed { background: #12345f; border: 1px solid #12345f; }
#authPrimaryButton:disabled { background: #a5b5cb; border: 1px solid #a5b5cb; color: rgba(255, 255, 255, 0.84); }
#authSecondaryButton { background: rgba(255, 255, 255, 0.99); color: #1f3861; border: 1px solid rgba(190, 203, 224, 0.98); }
#authSecondaryButton:hover { background: #f7faff; }
#authSecondaryButton:disabled { color: #99a8ba; border: 1px solid rgba(220, 227, 237, 0.98); }
#authInput {
  min-height: 44px; border-radius: 12px; border: 1px solid rgba(205, 215, 230, 0.98);
  background: white; padding: 0 14px; color: #183152; font-size: 13px;
}
#authInput[inputInvalid="true"] { border: 1px solid #c35a4b; background: rgba(255, 249, 247, 0.98); }
#authInput:disabled { background: #f4f7fb; color: #8b9bb0; }
#authHint, #authDivider { color: #6d8098; font-size: 12px; }
#authError { color: #b54c45; font-size: 12px; font-weight: 700; }
#authSuccess { color: #1f7a49; font-size: 12px; font-weight: 700; }
#authBadge {
  background: rgba(235, 242, 252, 0.98); border: 1px solid rgba(202, 214, 231, 0.98); border-radius: 14px;
  color: #375273; font-size: 11px; font-weight: 700; padding: 7px 12px;
}
)") + focusRing(QStringLiteral("#authModeButton, #authGoogleButton, #authPrimaryButton, #authSecondaryButton, #authInput"))
        + QStringLiteral("#authInput[inputInvalid=\"true\"]:focus { border: 1px solid #c35a4b; }\n")
        + scrollBars();
}

QString optionsStyleSheet()
{
    // QLabel, QLineEdit, QComboBox, QListWidget and the check and radio rules select by type, so
    // they reach every such widget in the dialog. Object-name rules such as #pageTitle still win
    // over the QLabel rule because an id outweighs a type. Radio indicators use a 9 px radius on
    // an 18 px box, which makes them round. The focus rules here name types, so QLineEdit:focus
    // and QLineEdit[inputInvalid="true"] weigh the same, and the later invalid-focus rule brings
    // back the red border.
    return QStringLiteral("QDialog { background: #f4f7fb; color: #20324d; ") + fontFamily()
        + QStringLiteral(" }\n") + QStringLiteral(R"(
#optionHeader { background: white; border: none; border-bottom: 1px solid rgba(208, 218, 232, 0.98); }
#optionTitle { color: #153a70; font-size: 26px; font-weight: 800; }
#optionSubtitle { color: #6a7d95; font-size: 13px; }
#optionSidebar { background: rgba(250, 252, 255, 0.98); border: none; border-right: 1px solid rgba(208, 218, 232, 0.98); }
#optionSectionLabel { color: #7a8ba2; font-size: 11px; font-weight: 800; text-transform: uppercase; letter-spacing: 0.08em; padding: 4px 6px; }
#optionNavButton {
  min-height: 42px; border-radius: 14px; border: 1px solid transparent; background: transparent;
  color: #5e728a; padding: 0 14px; font-size: 13px; font-weight: 700; text-align: left;
}
#optionNavButton:hover { background: rgba(240, 245, 252, 0.98); color: #204579; }
#optionNavButton:checked { background: rgba(226, 235, 248, 0.98); border: 1px solid rgba(196, 210, 230, 0.98); color: #173d73; }
#optionScroll, #optionPage { background: transparent; border: none; }
#pageTitle { color: #17355f; font-size: 24px; font-weight: 800; }
#pageBody { color: #67798f; font-size: 13px; }
#optionCard { background: rgba(255, 255, 255, 0.99); border: 1px solid rgba(208, 218, 232, 0.98); border-radius: 20px; }
#optionCardTitle { color: #153a70; font-size: 18px; font-weight: 800; }
#optionCardBody { color: #6a7d95; font-size: 13px; }
#inlineHint {
  color: #6d8098; font-size: 12px; background: rgba(199, 162, 93, 0.10);
  border: 1px solid rgba(199, 162, 93, 0.22); border-radius: 12px; padding: 10px 12px;
}
#optionPrimaryButton, #optionSecondaryButton { min-height: 42px; border-radius: 12px; padding: 0 18px; font-size: 13px; font-weight: 700; }
#optionPrimaryButton { background: #173d73; border: 1px solid #173d73; color: white; }
#optionPrimaryButton:hover { background: #1d4a8a; border: 1px solid #1d4a8a; }
#optionPrimaryButton:pressed { background: #12345f; border: 1px solid #12345f; }
#optionPrimaryButton:disabled { background: #a5b5cb; border: 1px solid #a5b5cb; }
#optionSecondaryButton { background: white; color: #1f3861; border: 1px solid rgba(190, 203, 224, 0.98); }
#optionSecondaryButton:hover { background: #f7faff; }
QLabel { color: #20324d; font-size: 13px; }
QLineEdit, QComboBox {
  min-height: 40px; border-radius: 12px; border: 1px solid rgba(205, 215, 230, 0.98);
  background: white; color: #183152; padding: 0 12px; font-size: 13px;
}
QListWidget { min-height: 40px; border-radius: 12px; border: 1px solid rgba(205, 215, 230, 0.98); background: white; color: #183152; }
QLineEdit[inputInvalid="true"] { border: 1px solid #c35a4b; background: rgba(255, 249, 247, 0.98); }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox::down-arrow { image: url(:/corvane/indicators/chevron-down.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView { border: 1px solid rgba(205, 215, 230, 0.98); background: white; selection-background-color: rgba(228, 236, 248, 0.98); selection-color: #153a70; }
QCheckBox, QRadioButton { color: #20324d; font-size: 13px; spacing: 10px; }
QCheckBox::indicator, QRadioButton::indicator { width: 18px; height: 18px; border: 1px solid rgba(169, 184, 206, 0.98); background: white; }
QCheckBox::indicator { border-radius: 5px; }
QRadioButton::indicator { border-radius: 9px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: #204f90; border: 1px solid #2a67ba; }
QCheckBox::indicator:checked { image: url(:/corvane/indicators/check.svg); }
QRadioButton::indicator:checked { image: url(:/corvane/indicators/radio-dot.svg); }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border: 1px solid #2a67ba; }
)") + focusRing(QStringLiteral("#optionNavButton, #optionPrimaryButton, #optionSecondaryButton, QLineEdit, QComboBox, QListWidget"))
        + QStringLiteral("QLineEdit[inputInvalid=\"true\"]:focus { border: 1px solid #c35a4b; }\n")
        + scrollBars();
}

} // namespace mirel::ui
