#pragma once

#include "filetransfer/ifiletransfermanager.h"
#include "filetransfer/queuedtransfer.h"

#include <QList>
#include <QMetaType>
#include <QObject>

namespace mirel::filetransfer {

// Placeholder transfer queue: it keeps offers and their approval state but
// moves no bytes. Entries are never removed, so the history stays visible.
class FileTransferManager : public QObject, public IFileTransferManager {
    Q_OBJECT
    Q_INTERFACES(mirel::filetransfer::IFileTransferManager)
public:
    explicit FileTransferManager(QObject *parent = nullptr);

    void setReceiveApproved(bool approved) override;
    bool offerTransfer(const TransferRequest &request) override;
    bool approveTransfer(const QString &id) override;
    bool rejectTransfer(const QString &id) override;

    QList<QueuedTransfer> queue() const;

Q_SIGNALS:
    void transferOffered(const mirel::filetransfer::TransferRequest &request);
    void queueChanged();
    void errorOccurred(const QString &errorText);

private:
    bool setStatus(const QString &id, TransferStatus status);

    bool receiveApproved = false;
    QList<QueuedTransfer> entries;
};

} // namespace mirel::filetransfer

Q_DECLARE_METATYPE(mirel::filetransfer::FileTransferManager)
