/*
 * Maps free-form quality mode text to one of four canonical names, then each name to a maximum
 * frame width, JPEG quality and capture interval in milliseconds.
 */
#include "core/qualitymode.h"

namespace mirel::core {

QString normalizeQualityMode(const QString &mode)
{
    const QString upper = mode.trimmed().toUpper();
    if (upper == QLatin1String("FULL HD") || upper == QLatin1String("HD") || upper == QLatin1String("HQ"))
        return upper;
    return QStringLiteral("Auto");
}

QualitySettings qualitySettings(const QString &normalizedMode)
{
    if (normalizedMode == QLatin1String("FULL HD"))
        return {1920, 76, 95};
    if (normalizedMode == QLatin1String("HD"))
        return {1280, 68, 72};
    if (normalizedMode == QLatin1String("HQ"))
        return {1600, 84, 110};
    // Used for "Auto" and for any text not listed, including un-normalized text such as "hd",
    // because the comparisons here are case-sensitive.
    return {1366, 60, 85};
}

} // namespace mirel::core
