/*
 * Assembles the session window's style sheet from four rule blocks joined in a fixed order: shell
 * and toolbar, buttons and menus, panels, then tabs, lists and scroll bars. Most colour rules are
 * scoped as #sessionShell[sessionMode=...], so one sheet carries both the dark viewer look and the
 * light host look. The shell's sessionMode property picks which set matches, and the security
 * labels likewise switch on an encrypted property. Qt matches property selectors when a widget is
 * polished, so changing either property at run time takes effect only after the style is polished
 * again.
 */
#include "ui/session/sessionwindowstylesheet.h"

namespace mirel::ui {

namespace {

// Style sheets do not hand font and colour down to children, so the shell's
// family and text colour are given to its descendants explicitly.
// Qt draws square corners when a radius exceeds half the box, so pills use
// half their height instead of the usual 999 px.
const char *const shellRules = R"(
#sessionShell, #sessionShell QWidget {
    font-family: "Segoe UI Variable Text", "Inter", "Segoe UI", sans-serif;
}
#sessionShell[sessionMode="viewer"] { background: #0b1320; color: #eef4ff; }
#sessionShell[sessionMode="viewer"] QLabel { color: #eef4ff; }
#sessionShell[sessionMode="host"] { background: #f3f7fc; color: #213652; }
#sessionShell[sessionMode="host"] QLabel { color: #213652; }
#viewerToolbar { background: transparent; border: none; }
#sessionShell QLabel#viewerSecurity {
    background: rgba(8, 14, 25, 228);
    color: #dce8ff;
    border-radius: 9px;
    padding: 4px 10px;
    font-size: 11px;
}
#sessionShell QLabel#sessionSecurity { color: #1d5c3a; font-size: 12px; font-weight: 600; }
#sessionShell QLabel#viewerSecurity[encrypted="false"],
#sessionShell QLabel#sessionSecurity[encrypted="false"] { color: #b3261e; font-weight: 700; }
#sessionShell QLabel#viewerSecurity[encrypted="false"] { color: #ffd1cc; }
#viewerToolbarMain {
    background: rgba(8, 14, 25, 228);
    border: 1px solid rgba(74, 111, 170, 118);
    border-radius: 14px;
}
#sessionShell QLabel#viewerToolbarCaption {
    color: rgba(230, 238, 252, 0.92);
    font-size: 11px;
    font-weight: 700;
    letter-spacing: 0.03em;
}
#sessionStatePill { padding: 1px 6px; border-radius: 7px; font-size: 8px; font-weight: 800; }
#sessionShell[sessionMode="host"] QLabel#sessionStatePill {
    background: rgba(35, 95, 184, 0.10);
    color: #1e4d9c;
}
#sessionShell[sessionMode="viewer"] QLabel#sessionStatePill {
    padding: 0px 6px;
    min-height: 18px;
    border-radius: 9px;
    background: rgba(27, 71, 136, 0.34);
    border: 1px solid rgba(96, 132, 188, 0.28);
    color: #dce8ff;
}
)";

// The unscoped #sessionToolButton rules give the viewer's dark look. The host rules override them
// because two IDs plus an attribute outrank one ID. That same weight also beats the plain
// #sessionToolButton:hover, which is one ID plus a pseudo-state, so host mode needs its own hover
// rule or its buttons would not change on hover. The QMenu rules carry no mode scope, so menus
// stay dark in host mode too.
const char *const buttonAndMenuRules = R"(
#sessionToolButton, #sessionDangerButton {
    min-height: 36px;
    border-radius: 10px;
    padding: 0px 14px;
    font-size: 12px;
    font-weight: 700;
}
#sessionToolButton {
    background: rgba(255, 255, 255, 0.08);
    color: #edf4ff;
    border: 1px solid rgba(141, 168, 205, 0.28);
}
#sessionToolButton:hover { background: rgba(255, 255, 255, 0.14); }
#sessionShell[sessionMode="host"] #sessionToolButton {
    background: rgba(35, 95, 184, 0.10);
    color: #1e4d9c;
    border: 1px solid rgba(177, 197, 225, 0.9);
}
#sessionShell[sessionMode="host"] #sessionToolButton:hover { background: rgba(35, 95, 184, 0.16); }
#sessionDangerButton { background: #c8323f; color: white; border: 1px solid #d2404d; }
#extendApprovalButton {
    min-height: 34px;
    border-radius: 10px;
    padding: 0px 14px;
    font-size: 12px;
    font-weight: 700;
    background: #173d73;
    color: white;
    border: 1px solid #173d73;
}
#extendApprovalButton:hover { background: #1d4683; }
#sessionDangerButton:hover { background: #b02a36; }
QMenu {
    background: rgba(10, 18, 31, 0.98);
    color: #eef4ff;
    border: 1px solid rgba(76, 112, 170, 0.28);
    border-radius: 10px;
    padding: 4px;
}
QMenu::item { padding: 6px 12px; border-radius: 7px; margin: 2px; color: #eef4ff; }
QMenu::item:selected { background: rgba(47, 128, 255, 0.24); color: white; }
QMenu::item:checked { background: rgba(47, 128, 255, 0.18); color: white; }
)";

// Shared shape (radius, font size, weight) is set once without a mode, and colours come from the
// viewer and host variants. Colour rules written as QLabel#name carry two IDs, so they win over
// the shell's generic per-mode QLabel colour. #approvalTime and #panelMeta get colours only in
// host mode; in viewer mode they fall back to the shell's viewer QLabel colour. The
// #permissionTile rules have no mode scope and stay light in both modes.
const char *const panelRules = R"(
#surfaceShell, #assistantPanel, #identityPanel { border-radius: 16px; }
#sessionShell[sessionMode="viewer"] #surfaceShell,
#sessionShell[sessionMode="viewer"] #assistantPanel,
#sessionShell[sessionMode="viewer"] #identityPanel {
    background: rgba(11, 18, 30, 236);
    border: 1px solid rgba(76, 103, 145, 108);
}
#sessionShell[sessionMode="host"] #surfaceShell,
#sessionShell[sessionMode="host"] #assistantPanel,
#sessionShell[sessionMode="host"] #identityPanel {
    background: rgba(255, 255, 255, 0.99);
    border: 1px solid rgba(209, 219, 233, 0.98);
}
#peerHeadline { font-size: 20px; font-weight: 800; }
#peerSub, #identityHint, #panelBody { font-size: 12px; }
#permissionsLabel, #panelHeading { font-size: 14px; font-weight: 800; }
#sessionShell[sessionMode="viewer"] QLabel#peerHeadline,
#sessionShell[sessionMode="viewer"] QLabel#permissionsLabel,
#sessionShell[sessionMode="viewer"] QLabel#panelHeading { color: #f5f9ff; }
#sessionShell[sessionMode="host"] QLabel#peerHeadline,
#sessionShell[sessionMode="host"] QLabel#permissionsLabel,
#sessionShell[sessionMode="host"] QLabel#panelHeading { color: #1f3657; }
#sessionShell[sessionMode="viewer"] QLabel#peerSub,
#sessionShell[sessionMode="viewer"] QLabel#identityHint,
#sessionShell[sessionMode="viewer"] QLabel#panelBody { color: #afc0d8; }
#sessionShell[sessionMode="host"] QLabel#peerSub,
#sessionShell[sessionMode="host"] QLabel#identityHint,
#sessionShell[sessionMode="host"] QLabel#panelBody { color: #6c7f97; }
#panelHintChip { padding: 6px 11px; border-radius: 14px; font-size: 11px; font-weight: 700; }
#sessionShell[sessionMode="viewer"] QLabel#panelHintChip {
    background: rgba(45, 103, 194, 0.18);
    color: #dce8ff;
    border: 1px solid rgba(102, 140, 199, 0.24);
}
#sessionShell[sessionMode="host"] QLabel#panelHintChip {
    background: rgba(35, 95, 184, 0.10);
    color: #1f4e9f;
    border: 1px solid rgba(177, 197, 225, 0.9);
}
#panelMeta { font-size: 12px; font-weight: 700; }
#approvalTime { font-size: 13px; font-weight: 800; padding: 6px 10px; border-radius: 10px; }
#sessionShell[sessionMode="host"] QLabel#approvalTime {
    color: #1f3657;
    background: rgba(35, 95, 184, 0.08);
    border: 1px solid rgba(177, 197, 225, 0.9);
}
#sessionShell[sessionMode="host"] QLabel#panelMeta { color: #375278; }
#permissionTile {
    border-radius: 12px;
    background: rgba(248, 251, 255, 0.98);
    border: 1px solid rgba(209, 218, 233, 0.98);
}
#permissionTile:hover { border: 1px solid rgba(146, 171, 211, 0.98); background: rgba(252, 253, 255, 0.99); }
#sessionShell QLabel#permissionTileLabel { color: #435977; font-size: 11px; font-weight: 700; }
)";

// Tab geometry and the selected-item background are shared; text and tab colours differ per mode.
// Only vertical scroll bars are styled. The zero-height add-line and sub-line rules drop the arrow
// buttons, and the transparent pages leave only the handle. The handle's 4 px radius is half the
// bar's 8 px width, matching the half-size rule noted at the top, and its 28 px minimum height
// keeps it large enough to grab on a long list.
const char *const tabListAndScrollRules = R"(
QTabWidget::pane { border: none; background: transparent; }
QTabBar::tab {
    padding: 9px 16px;
    border-top-left-radius: 10px;
    border-top-right-radius: 10px;
    margin-right: 3px;
    font-size: 12px;
    font-weight: 800;
}
#sessionShell[sessionMode="viewer"] QTabBar::tab { background: rgba(255, 255, 255, 0.06); color: #aebfd6; }
#sessionShell[sessionMode="viewer"] QTabBar::tab:selected { background: rgba(35, 95, 184, 0.88); color: white; }
#sessionShell[sessionMode="host"] QTabBar::tab { background: rgba(231, 238, 248, 0.88); color: #4a6282; }
#sessionShell[sessionMode="host"] QTabBar::tab:selected { background: rgba(35, 95, 184, 0.92); color: white; }
#activityList { outline: none; border-radius: 12px; padding: 8px; }
#sessionShell[sessionMode="viewer"] #activityList {
    background: rgba(255, 255, 255, 0.03);
    border: 1px solid rgba(141, 168, 205, 0.16);
    color: #eef4ff;
}
#sessionShell[sessionMode="host"] #activityList {
    background: rgba(246, 249, 253, 0.98);
    border: 1px solid rgba(214, 223, 236, 0.98);
    color: #20324d;
}
#activityList::item { padding: 10px 8px; border-bottom: 1px solid rgba(141, 168, 205, 0.10); }
#activityList::item:selected { background: rgba(35, 95, 184, 0.12); }
#sessionShell[sessionMode="viewer"] #activityList::item:selected { color: #eef4ff; }
#sessionShell[sessionMode="host"] #activityList::item:selected { color: #20324d; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 8px 2px 8px 0px; }
QScrollBar::handle:vertical { background: rgba(108, 127, 151, 0.35); border-radius: 4px; min-height: 28px; }
QScrollBar::handle:vertical:hover { background: rgba(72, 98, 136, 0.55); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)";

} // namespace

QString sessionWindowStyleSheet()
{
    // The blocks are plain ASCII, so Latin-1 decoding keeps them unchanged. The join order matters
    // only where rules of equal weight collide, and there the later block wins.
    return QString::fromLatin1(shellRules) + QString::fromLatin1(buttonAndMenuRules)
           + QString::fromLatin1(panelRules) + QString::fromLatin1(tabListAndScrollRules);
}

} // namespace mirel::ui
