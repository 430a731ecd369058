#include "input/win/sendinputinjector.h"

#include "input/injectionrefusal.h"
#include "input/win/inputrecords.h"
#include "storage/clientlog.h"

#include <utility>

namespace mirel::input {

void SendInputInjector::setControlAllowed(bool allowed)
{
    controlAllowed = allowed;
}

bool SendInputInjector::isInputDesktopAvailable() const
{
    HDESK desktop = OpenInputDesktop(0, FALSE, GENERIC_READ);
    if (!desktop)
        return false;
    wchar_t name[256] = {};
    const BOOL named = GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof(name), nullptr);
    CloseDesktop(desktop);
    name[255] = L'\0';
    return named && QString::fromWCharArray(name).compare(QStringLiteral("Default"), Qt::CaseInsensitive) == 0;
}

bool SendInputInjector::inject(const InputEvent &event)
{
    if (const auto refusal = InjectionRefusal::reason(controlAllowed, *this)) {
        errorText = *refusal;
        return false;
    }
    std::vector<INPUT> records = InputRecords::forEvent(event);
    if (event.type == InputEventType::Key) {
        // The key goes up as it went down, whatever the layout says now.
        const auto held = pressedKeys.find({event.keyCode, event.scanCode, event.extendedKey});
        if (!event.pressed && held != pressedKeys.end())
            records = {InputRecords::released(held->second)};
    }
    remember(event, records);
    return send(std::move(records));
}

void SendInputInjector::remember(const InputEvent &event, const std::vector<INPUT> &records)
{
    if (event.type == InputEventType::Key) {
        const KeyIdentity identity{event.keyCode, event.scanCode, event.extendedKey};
        if (event.pressed)
            pressedKeys.insert_or_assign(identity, records.front());
        else
            pressedKeys.erase(identity);
    } else if (event.type == InputEventType::MouseButton && event.button != MouseButton::None) {
        if (event.pressed)
            pressedButtons.insert(event.button);
        else
            pressedButtons.erase(event.button);
    }
}

QString SendInputInjector::lastError() const
{
    return errorText;
}

void SendInputInjector::releaseAll()
{
    const auto keys = std::exchange(pressedKeys, {});
    const auto buttons = std::exchange(pressedButtons, {});
    if (!isInputDesktopAvailable())
        return;
    std::vector<INPUT> records;
    for (const auto &[identity, key] : keys)
        records.push_back(InputRecords::released(key));
    for (MouseButton button : buttons)
        records.push_back(InputRecords::buttonOnly(button, false));
    if (!records.empty())
        send(std::move(records));
}

bool SendInputInjector::send(std::vector<INPUT> records)
{
    const UINT count = UINT(records.size());
    if (SendInput(count, records.data(), sizeof(INPUT)) == count)
        return true;
    errorText = QStringLiteral("SendInput failed with error %1.").arg(GetLastError());
    ClientLog::warning(QStringLiteral("input"), errorText);
    return false;
}

} // namespace mirel::input
