#include "app/singleinstanceguard.h"

namespace mirel {

SingleInstanceGuard::SingleInstanceGuard(const QString &key) : segment(key) {}

bool SingleInstanceGuard::acquire()
{
    // The segment's System V key comes from the key file's inode, so a fresh
    // key file can collide with a stale segment left by an unrelated killed
    // copy. Once the key file exists the stale one can be found and removed;
    // a few attempts settle it, while a live owner keeps refusing us.
    for (int attempt = 0; attempt < 3; ++attempt) {
        removeStaleSegment();
        if (segment.create(1, QSharedMemory::ReadWrite))
            return true;
        if (segment.error() != QSharedMemory::AlreadyExists)
            return false;
    }
    return false;
}

void SingleInstanceGuard::removeStaleSegment()
{
    // System V segments outlive a killed owner. Detaching the last attachment
    // destroys the segment; a live owner keeps it, and create() then fails.
    if (segment.attach(QSharedMemory::ReadOnly))
        segment.detach();
}

} // namespace mirel
