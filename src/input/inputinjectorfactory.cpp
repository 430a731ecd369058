#include "input/iinputinjector.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "input/win/sendinputinjector.h"
#else
#include "input/xtest/xtestinputinjector.h"
#endif

namespace mirel::input {

std::unique_ptr<IInputInjector> createPlatformInputInjector()
{
#ifdef Q_OS_WIN
    return std::make_unique<SendInputInjector>();
#else
    return std::make_unique<XTestInputInjector>();
#endif
}

} // namespace mirel::input
