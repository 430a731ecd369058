/*
 * Windows identity: sets the process's explicit AppUserModelID and reports whether the call
 * succeeded.
 */
#include "app/platformidentity.h"

#include <QString>

#include <windows.h>
#include <shobjidl.h>

namespace mirel {

bool PlatformIdentity::apply()
{
    const std::wstring id = QString::fromLatin1(appUserModelId).toStdWString();
    return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(id.c_str()));
}

} // namespace mirel
