/*
 * Resolves the artifact folder once, at construction. reset() wipes and recreates it, and shoot()
 * grabs a peer's whole screen and saves it under the step and peer names.
 */
#include "screenshotfolder.h"

#include "peer.h"

#include <QDir>

ScreenshotFolder::ScreenshotFolder(const QString &name)
    : folder(qEnvironmentVariable("CORVANE_ARTIFACTS_DIR", QStringLiteral(CORVANE_DEFAULT_ARTIFACTS_DIR))
             + QLatin1Char('/') + name)
{
}

bool ScreenshotFolder::reset() const
{
    // A failed removal is ignored; only mkpath decides the result.
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder);
}

void ScreenshotFolder::save(const QImage &image, const QString &step) const
{
    image.save(QStringLiteral("%1/%2.png").arg(folder, step));
}

QImage ScreenshotFolder::shoot(const EndToEndPeer &peer, const QString &step) const
{
    const QImage image = peer.screenshot();
    save(image, step + QLatin1Char('-') + peer.name());
    return image;
}
