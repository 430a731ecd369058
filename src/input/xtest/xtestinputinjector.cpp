#include "input/xtest/xtestinputinjector.h"

#include "input/injectionrefusal.h"
#include "storage/clientlog.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace mirel::input {

namespace {

constexpr int wheelUnitsPerClick = 120;
// A hostile or broken viewer must not keep the host busy for minutes with one
// huge wheel delta; no real wheel turns this far between two events.
constexpr qint64 maxClicksPerEvent = 100;

constexpr quint8 wheelUpButton = 4;
constexpr quint8 wheelDownButton = 5;

quint8 xButtonOf(MouseButton button)
{
    switch (button) {
    case MouseButton::Left:
        return 1;
    case MouseButton::Middle:
        return 2;
    case MouseButton::Right:
        return 3;
    default:
        return 0;
    }
}

// Normalised position to a pixel index: 0 is the first pixel, 1 the last.
qint16 pixelAlong(double normalised, quint16 extent)
{
    if (std::isnan(normalised))
        normalised = 0;
    normalised = std::clamp(normalised, 0.0, 1.0);
    const auto pixel = static_cast<int>(std::floor(normalised * extent));
    return static_cast<qint16>(std::clamp(pixel, 0, std::max(0, extent - 1)));
}

} // namespace

void XTestInputInjector::ConnectionCloser::operator()(xcb_connection_t *connection) const
{
    xcb_disconnect(connection);
}

void XTestInputInjector::KeySymbolsFree::operator()(_XCBKeySymbols *symbols) const
{
    xcb_key_symbols_free(symbols);
}

XTestInputInjector::XTestInputInjector(const QString &displayName)
{
    int screenNumber = 0;
    const QByteArray name = displayName.toLocal8Bit();
    connection.reset(xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        rootWindow = screens.data->root;

    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
    xtestPresent = xtest && xtest->present && rootWindow != 0;
    keySymbols.reset(xcb_key_symbols_alloc(connection.get()));
}

XTestInputInjector::~XTestInputInjector()
{
    releaseAll();
}

void XTestInputInjector::setControlAllowed(bool allowed)
{
    controlAllowed = allowed;
    if (!allowed)
        releaseAll();
}

bool XTestInputInjector::isInputDesktopAvailable() const
{
    return xtestPresent && !xcb_connection_has_error(connection.get());
}

QString XTestInputInjector::lastError() const
{
    return errorText;
}

bool XTestInputInjector::inject(const InputEvent &event)
{
    if (const auto refusal = InjectionRefusal::reason(controlAllowed, *this)) {
        errorText = *refusal;
        return false;
    }
    switch (event.type) {
    case InputEventType::MouseButton:
        return injectButton(event);
    case InputEventType::MouseWheel:
        return injectWheel(event);
    case InputEventType::Key:
        return injectKey(event);
    default:
        return injectPointerMove(event);
    }
}

void XTestInputInjector::releaseAll()
{
    const auto keys = std::exchange(pressedKeys, {});
    const auto buttons = std::exchange(pressedButtons, {});
    wheelRemainder = 0;
    if (!isInputDesktopAvailable())
        return;
    for (const auto &[identity, keycode] : keys)
        sendFakeInput(XCB_KEY_RELEASE, keycode);
    for (quint8 button : buttons)
        sendFakeInput(XCB_BUTTON_RELEASE, button);
}

bool XTestInputInjector::injectPointerMove(const InputEvent &event)
{
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), rootWindow), nullptr);
    if (!geometry)
        return fail(QStringLiteral("XTest input injection failed: the root window size could not be read."));
    const qint16 x = pixelAlong(event.x, geometry->width);
    const qint16 y = pixelAlong(event.y, geometry->height);
    std::free(geometry);
    return sendFakeInput(XCB_MOTION_NOTIFY, 0, x, y);
}

bool XTestInputInjector::injectButton(const InputEvent &event)
{
    const quint8 button = xButtonOf(event.button);
    if (button == 0)
        return true;
    // The click lands where the viewer clicked, not wherever the pointer is.
    if (!injectPointerMove(event))
        return false;
    if (event.pressed)
        pressedButtons.insert(button);
    else
        pressedButtons.erase(button);
    return sendFakeInput(event.pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
}

bool XTestInputInjector::injectWheel(const InputEvent &event)
{
    if (!injectPointerMove(event))
        return false;
    // Smooth wheels report fractions of a notch; they add up across events.
    wheelRemainder += event.wheelDelta;
    const qint64 clicks = wheelRemainder / wheelUnitsPerClick;
    wheelRemainder -= clicks * wheelUnitsPerClick;
    const qint64 limited = std::clamp(clicks, -maxClicksPerEvent, maxClicksPerEvent);
    return injectClicks(limited > 0 ? wheelUpButton : wheelDownButton, std::abs(limited));
}

bool XTestInputInjector::injectClicks(quint8 button, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        if (!sendFakeInput(XCB_BUTTON_PRESS, button) || !sendFakeInput(XCB_BUTTON_RELEASE, button))
            return false;
    }
    return true;
}

bool XTestInputInjector::injectKey(const InputEvent &event)
{
    const KeyIdentity identity{event.keyCode, static_cast<quint8>(event.scanCode & 0xFF),
                               injectsAsExtended(event.keyCode, event.scanCode, event.extendedKey)};
    quint8 keycode = 0;
    const auto held = pressedKeys.find(identity);
    if (held != pressedKeys.end()) {
        // The key goes up (or repeats) where it went down, whatever the keymap says now.
        keycode = held->second;
    } else if (const KeyDefinition *key = keyForWindowsCodes(event.keyCode, event.scanCode, event.extendedKey)) {
        keycode = keycodeFor(*key);
    } else {
        errorText = QStringLiteral("No key on this desktop matches virtual key %1 with scan code %2.")
                        .arg(event.keyCode)
                        .arg(event.scanCode);
        return false;
    }

    if (event.pressed)
        pressedKeys.insert_or_assign(identity, keycode);
    else
        pressedKeys.erase(identity);
    return sendFakeInput(event.pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
}

quint8 XTestInputInjector::keycodeFor(const KeyDefinition &key)
{
    const auto keycode = static_cast<xcb_keycode_t>(xKeycodeOf(key));
    if (!keySymbols)
        return keycode;
    readKeymapChanges();
    for (int column = 0; column < 4; ++column) {
        if (xcb_key_symbols_get_keysym(keySymbols.get(), keycode, column) != XCB_NO_SYMBOL)
            return keycode;
    }
    // A server whose keycodes are not evdev's: find the key by its symbol.
    xcb_keycode_t *candidates = xcb_key_symbols_get_keycode(keySymbols.get(), key.keysym);
    const xcb_keycode_t found = candidates ? candidates[0] : XCB_NO_SYMBOL;
    std::free(candidates);
    return found != XCB_NO_SYMBOL ? found : keycode;
}

void XTestInputInjector::readKeymapChanges()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection.get())) {
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY)
            xcb_refresh_keyboard_mapping(keySymbols.get(), reinterpret_cast<xcb_mapping_notify_event_t *>(event));
        std::free(event);
    }
}

bool XTestInputInjector::sendFakeInput(quint8 type, quint8 detail, qint16 rootX, qint16 rootY)
{
    const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(connection.get(), type, detail, XCB_CURRENT_TIME,
                                                                 type == XCB_MOTION_NOTIFY ? rootWindow : XCB_NONE,
                                                                 rootX, rootY, XCB_NONE);
    if (xcb_generic_error_t *error = xcb_request_check(connection.get(), cookie)) {
        const int code = error->error_code;
        std::free(error);
        return fail(QStringLiteral("XTest input injection failed with X error %1.").arg(code));
    }
    if (xcb_connection_has_error(connection.get()))
        return fail(QStringLiteral("XTest input injection failed: the X connection is broken."));
    return true;
}

bool XTestInputInjector::fail(const QString &text)
{
    errorText = text;
    ClientLog::warning(QStringLiteral("input"), QStringLiteral("XTest input injection failed."));
    return false;
}

} // namespace mirel::input
