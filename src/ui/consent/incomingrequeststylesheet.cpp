/*
 * Gives the consent dialog its look as a single style sheet string, applied to that dialog alone.
 * Its rules select widgets by the object names that the dialog and page code assign, such as
 * identityCard, panelSurface, warningBox, keyChangedWarning and dialogPrimary, so renaming an
 * object in that code silently drops its styling here. The disabled state of dialogPrimary is
 * styled on its own, which makes the accept button look inert while accepting still waits.
 */
#include "ui/consent/incomingrequeststylesheet.h"

namespace mirel::ui {

// Builds the string on each call; the dialog calls it once in its constructor.
QString incomingRequestStyleSheet()
{
    // The checked indicator's image comes from a Qt resource path, so it shows only if that
    // resource is compiled in; the QTabWidget and QTabBar rules style the Request and File
    // Transfer tabs.
    return QStringLiteral(R"(
QDialog {
    background: #f4f7fb;
    color: #1a3153;
    font-family: "Segoe UI Variable Text", "Inter", "Segoe UI", sans-serif;
}
QFrame#identityCard, QFrame#panelSurface, QFrame#warningBox {
    background: rgba(255, 255, 255, 0.98);
    border: 1px solid rgba(205, 216, 232, 0.98);
    border-radius: 18px;
}
QLabel#identityTitle {
    color: #173d73;
    font-size: 24px;
    font-weight: 800;
}
QLabel#requesterDeviceId {
    color: #173d73;
    background: #e8effa;
    border: 1px solid #c9d8ee;
    border-radius: 9px;
    padding: 5px 10px;
    font-size: 15px;
    font-weight: 700;
}
QLabel#keyChangedWarning {
    color: #8f1420;
    background: #fde8ea;
    border: 1px solid #e8a3aa;
    border-radius: 9px;
    padding: 8px 12px;
    font-size: 14px;
    font-weight: 700;
}
QLabel#replacementNote, QLabel#unencryptedNotice {
    color: #7a4b00;
    background: #fff4dc;
    border: 1px solid #f0d49a;
    border-radius: 9px;
    padding: 8px 12px;
    font-size: 13px;
    font-weight: 600;
}
QLabel#identityBody, QLabel#panelBody, QLabel#metaLine {
    color: #617792;
    font-size: 13px;
}
QLabel#panelHeading {
    color: #17355f;
    font-size: 16px;
    font-weight: 800;
}
QLabel#timelineEntry {
    color: #17355f;
    font-size: 13px;
    font-weight: 600;
}
QCheckBox {
    spacing: 8px;
    color: #17355f;
    font-size: 13px;
    font-weight: 600;
}
QCheckBox::indicator {
    width: 18px;
    height: 18px;
    border-radius: 5px;
    border: 1px solid rgba(170, 187, 212, 0.98);
    background: white;
}
QCheckBox::indicator:checked {
    border: 1px solid #2a67ba;
    background: #204f90;
    image: url(:/corvane/indicators/check.svg);
}
QPushButton#dialogPrimary, QPushButton#dialogSecondary {
    min-height: 42px;
    border-radius: 11px;
    padding: 0 18px;
    font-size: 13px;
    font-weight: 700;
}
QPushButton#dialogPrimary {
    background: #173d73;
    border: 1px solid #173d73;
    color: white;
}
QPushButton#dialogPrimary:hover {
    background: #1d4683;
}
QPushButton#dialogPrimary:disabled {
    background: #8a9bb4;
    border: 1px solid #8a9bb4;
    color: #eef2f8;
}
QPushButton#dialogSecondary {
    background: white;
    color: #1f3861;
    border: 1px solid rgba(189, 202, 223, 0.98);
}
QPushButton#dialogSecondary:hover {
    background: #f6f9fd;
}
QTabWidget::pane {
    border: none;
    background: transparent;
}
QTabBar::tab {
    background: rgba(224, 231, 242, 0.72);
    color: #6d7d95;
    padding: 12px 18px;
    border-top-left-radius: 10px;
    border-top-right-radius: 10px;
    margin-right: 3px;
    font-weight: 700;
}
QTabBar::tab:selected {
    background: #173d73;
    color: white;
}
)");
}

} // namespace mirel::ui
