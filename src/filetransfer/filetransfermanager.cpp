/*
 * Keeps an in-memory list of offered transfers and their status. offerTransfer refuses an incoming
 * file unless setReceiveApproved(true) came first. Otherwise it queues the request as Queued and
 * emits transferOffered, then queueChanged. approveTransfer and rejectTransfer both change an
 * entry through setStatus.
 */
#include "filetransfer/filetransfermanager.h"

#include <algorithm>

namespace mirel::filetransfer {

namespace {

void registerFileTransferTypes()
{
    qRegisterMetaType<TransferRequest>("mirel::filetransfer::TransferRequest");
    qRegisterMetaType<FileTransferManager>("mirel::filetransfer::FileTransferManager");
}

} // namespace

// Registers both types when the library loads, so they can cross queued signal connections by
// name.
Q_CONSTRUCTOR_FUNCTION(registerFileTransferTypes)

FileTransferManager::FileTransferManager(QObject *parent) : QObject(parent) {}

void FileTransferManager::setReceiveApproved(bool approved)
{
    receiveApproved = approved;
}

bool FileTransferManager::offerTransfer(const TransferRequest &request)
{
    // A file may only arrive on this device after its user allowed receiving.
    if (!request.outgoing && !receiveApproved) {
        Q_EMIT errorOccurred(QStringLiteral("Receiving files requires explicit host approval."));
        return false;
    }
    // The id is not checked for duplicates; setStatus only ever reaches the first entry with a
    // given id.
    entries.append({request, TransferStatus::Queued});
    Q_EMIT transferOffered(request);
    Q_EMIT queueChanged();
    return true;
}

bool FileTransferManager::approveTransfer(const QString &id)
{
    return setStatus(id, TransferStatus::Approved);
}

bool FileTransferManager::rejectTransfer(const QString &id)
{
    return setStatus(id, TransferStatus::Rejected);
}

QList<QueuedTransfer> FileTransferManager::queue() const
{
    return entries;
}

bool FileTransferManager::setStatus(const QString &id, TransferStatus status)
{
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&id](const QueuedTransfer &queued) { return queued.request.id == id; });
    // An unknown id changes nothing and emits no signal.
    if (entry == entries.end())
        return false;
    // Any status may follow any other, so a rejected transfer can still be approved.
    entry->status = status;
    Q_EMIT queueChanged();
    return true;
}

} // namespace mirel::filetransfer
