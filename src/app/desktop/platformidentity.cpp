/*
 * Non-Windows identity: sets the desktop file name and returns true unconditionally.
 */
#include "app/platformidentity.h"

#include <QGuiApplication>

namespace mirel {

bool PlatformIdentity::apply()
{
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopFileName));
    return true;
}

} // namespace mirel
