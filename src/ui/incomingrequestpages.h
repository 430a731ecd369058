#pragma once

class QWidget;

namespace mirel::ui {

// The consent dialog's two explanatory tabs: the request timeline with its
// safety warning, and the file-transfer policy.
QWidget *buildRequestTimelinePage();
QWidget *buildFileTransferPolicyPage(bool fileTransferRequested);

} // namespace mirel::ui
