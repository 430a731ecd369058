#pragma once

#include <QSharedMemory>
#include <QString>

namespace mirel {

// Keeps a second interactive copy from starting. A copy that was killed must
// never lock its user out, so a segment that no live process holds is
// removed before the guard is created.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString &key);

    // True when this process now holds the guard.
    bool acquire();

private:
    void removeStaleSegment();

    QSharedMemory segment;
};

} // namespace mirel
