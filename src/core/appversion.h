#pragma once

#include <QString>

namespace mirel::core {

// True when the candidate release is newer than the running one. Versions are
// dot-separated numbers; reading stops at the first other character, so
// "2.0.1-beta" is 2.0.1 and a text starting with a letter has no numbers.
bool isNewerVersion(const QString &candidate, const QString &current);

} // namespace mirel::core
