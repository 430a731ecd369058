#pragma once

#include <QtGlobal>

namespace mirel::filetransfer {

// Where a queued transfer stands. Codes 2 and 3 are left for the stages of a
// transfer that actually moves bytes.
enum class TransferStatus : qint32 {
    Queued = 0,
    Approved = 1,
    Rejected = 4,
};

} // namespace mirel::filetransfer
