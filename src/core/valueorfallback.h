#pragma once

#include <QJsonValue>
#include <QString>

namespace mirel::core {

// The trimmed text, or the fallback when that is empty.
inline QString valueOrFallback(const QString &text, const QString &fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// The same for a JSON member: anything that is not a string counts as empty.
inline QString valueOrFallback(const QJsonValue &value, const QString &fallback)
{
    return valueOrFallback(value.toString(), fallback);
}

} // namespace mirel::core
