#include "app/singleinstanceguard.h"

namespace mirel {

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : segment(key) {}

bool SingleInstanceGuard::acquire()
{
    removeStaleSegment();
    return segment.create(1, QSharedMemory::ReadWrite);
}

void SingleInstanceGuard::removeStaleSegment()
{
    // System V segments outlive a killed owner. Detaching the last attachment
    // destroys the segment; a live owner keeps it, and create() then fails.
    if (segment.attach(QSharedMemory::ReadOnly))
        segment.detach();
}

} // namespace mirel
