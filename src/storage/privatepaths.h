#pragma once

#include <QString>

namespace mirel {

// What this program keeps about its user is for that user alone: folders
// owner-only (0700), files owner read/write (0600). Files and folders made
// by an older build are tightened on the next use.
class PrivatePaths {
public:
    // Creates the folder with its parents; the folder itself becomes 0700.
    static bool makeFolder(const QString &path);
    // An existing file becomes 0600; a missing one is left missing.
    static void restrictFile(const QString &path);
};

} // namespace mirel
