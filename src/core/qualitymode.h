#pragma once

#include <QString>

namespace mirel::core {

// What a stream quality mode sets on the host.
struct QualitySettings {
    int maxFrameWidth;
    int jpegQuality;
    int captureIntervalMs;
};

// "FULL HD", "HD" or "HQ" (trimmed, any case); everything else is "Auto".
QString normalizeQualityMode(const QString &mode);
QualitySettings qualitySettings(const QString &normalizedMode);

} // namespace mirel::core
