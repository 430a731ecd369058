/*
 * Creates folders owner-only and narrows existing files to owner read/write. makeFolder reports
 * failure to create or to set permissions; restrictFile ignores a missing file and a failed
 * change.
 */
#include "storage/privatepaths.h"

#include <QDir>
#include <QFile>

namespace mirel {

bool PrivatePaths::makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void PrivatePaths::restrictFile(const QString &path)
{
    if (QFile::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace mirel
