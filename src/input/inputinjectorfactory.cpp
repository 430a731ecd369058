#include "input/iinputinjector.h"
#include "input/xtest/xtestinputinjector.h"

namespace mirel::input {

std::unique_ptr<IInputInjector> createPlatformInputInjector()
{
    return std::make_unique<XTestInputInjector>();
}

} // namespace mirel::input
