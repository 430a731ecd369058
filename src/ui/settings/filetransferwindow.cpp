/*
 * Builds the File Transfer dialog's fixed layout: a row naming the local and remote sides, an
 * Upload and Download button row, and a four-column transfer table that starts with no rows.
 */
#include "ui/settings/filetransferwindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mirel::ui {

FileTransferWindow::FileTransferWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("File Transfer"));
    resize(780, 440);

    auto *layout = new QVBoxLayout(this);
    auto *sides = new QHBoxLayout;
    sides->addWidget(new QLabel(QStringLiteral("Local Device")));
    sides->addStretch();
    sides->addWidget(new QLabel(QStringLiteral("Remote Device")));
    layout->addLayout(sides);

    // Transfers are not built yet: the buttons only show where they will start.
    auto *actions = new QHBoxLayout;
    actions->addWidget(new QPushButton(QStringLiteral("Upload")));
    actions->addWidget(new QPushButton(QStringLiteral("Download")));
    actions->addStretch();
    layout->addLayout(actions);

    auto *transfers = new QTableWidget(0, 4);
    transfers->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Direction"),
                                          QStringLiteral("Status"), QStringLiteral("Progress")});
    // The Progress column takes any spare width.
    transfers->horizontalHeader()->setStretchLastSection(true);
    transfers->verticalHeader()->setVisible(false);
    // Stretch factor 1 gives the table all extra height when the dialog grows, while the label and
    // button rows keep their natural height.
    layout->addWidget(transfers, 1);
}

} // namespace mirel::ui
