#pragma once

#include <QMetaType>
#include <QString>

namespace mirel::filetransfer {

// One file offered for transfer between the two devices of a session.
struct TransferRequest {
    QString id;
    QString fileName;
    qint64 sizeBytes = 0;
    QString peerDeviceId;
    // False: the local device would receive the file.
    bool outgoing = true;
};

} // namespace mirel::filetransfer

Q_DECLARE_METATYPE(mirel::filetransfer::TransferRequest)
