#pragma once

#include "filetransfer/transferrequest.h"

#include <QObject>
#include <QString>

namespace mirel::filetransfer {

// A queue of file transfers that obeys the host's approval.
class IFileTransferManager {
public:
    virtual ~IFileTransferManager() = default;
    virtual void setReceiveApproved(bool approved) = 0;
    virtual bool offerTransfer(const TransferRequest &request) = 0;
    virtual bool approveTransfer(const QString &id) = 0;
    virtual bool rejectTransfer(const QString &id) = 0;
};

} // namespace mirel::filetransfer

Q_DECLARE_INTERFACE(mirel::filetransfer::IFileTransferManager, "IFileTransferManager")
