#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace mirel::ui {

// The consent dialog's two explanatory tabs: the request timeline with its
// safety warning, and the file-transfer policy.
QWidget *buildRequestTimelinePage();
// The policy page; *notice is its line saying whether file transfer was
// asked for, which follows the request shown (fileTransferNoticeText).
QWidget *buildFileTransferPolicyPage(QLabel **notice);
QString fileTransferNoticeText(bool fileTransferRequested);

} // namespace mirel::ui
