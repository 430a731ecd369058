#pragma once

class QDialog;
class QWidget;

namespace mirel::ui {

// The six pages of the settings window, in navigation order. Their controls
// only show defaults; nothing is stored. The Diagnostics page's Close button
// accepts closeTarget.
QWidget *buildGeneralSettingsPage();
QWidget *buildSecuritySettingsPage();
QWidget *buildConnectionSettingsPage();
QWidget *buildDisplaySettingsPage();
QWidget *buildFileTransferSettingsPage();
QWidget *buildDiagnosticsSettingsPage(QDialog *closeTarget);

} // namespace mirel::ui
