#pragma once

#include <QDialog>

namespace mirel::ui {

// "File Transfer": the local and remote sides over an empty transfer table.
// No transfer service feeds it yet. Created once; closing only hides it.
class FileTransferWindow : public QDialog {
    Q_OBJECT
public:
    explicit FileTransferWindow(QWidget *parent = nullptr);
};

} // namespace mirel::ui
