/*
 * Decides whether an offered release is newer by reading both trimmed texts as dot-separated
 * numbers.
 */
#include "core/appversion.h"

#include <QVersionNumber>

namespace mirel::core {

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const QString candidateText = candidate.trimmed();
    const QString currentText = current.trimmed();
    const QVersionNumber candidateVersion = QVersionNumber::fromString(candidateText);
    const QVersionNumber currentVersion = QVersionNumber::fromString(currentText);
    if (candidateVersion.isNull())
        return false;
    // When the running version has no numbers, such as "dev", any other candidate text counts as
    // newer.
    if (currentVersion.isNull())
        return candidateText != currentText;
    // QVersionNumber orders 1.2 below 1.2.0 below 1.2.1, as wanted.
    return QVersionNumber::compare(candidateVersion, currentVersion) > 0;
}

} // namespace mirel::core
