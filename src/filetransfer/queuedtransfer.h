/*
 * Pairs a transfer request with where it stands; a new entry starts as Queued.
 */
#pragma once

#include "filetransfer/transferrequest.h"
#include "filetransfer/transferstatus.h"

namespace mirel::filetransfer {

struct QueuedTransfer {
    TransferRequest request;
    TransferStatus status = TransferStatus::Queued;
};

} // namespace mirel::filetransfer
