#pragma once

#include "input/iinputinjector.h"
#include "input/windowskeymap.h"

#include <compare>
#include <map>
#include <memory>
#include <set>

struct xcb_connection_t;
struct _XCBKeySymbols; // xcb_key_symbols_t

namespace mirel::input {

// Injects the viewer's input into an X server through the XTEST extension.
// Pointer positions cover the whole root window, which is what the host
// captures: pixel = floor(x * width), so 0 is the first pixel, 1 the last, and
// a viewer pointer on frame pixel c (sent as c / width) lands on pixel c.
// Unlike a stateless injector it remembers what it holds down, so it can let
// go of it when control ends.
class XTestInputInjector final : public IInputInjector {
public:
    // An empty name means $DISPLAY.
    explicit XTestInputInjector(const QString &displayName = {});
    ~XTestInputInjector() override;

    void setControlAllowed(bool allowed) override;
    // True while the X connection is open and the server offers XTEST.
    bool isInputDesktopAvailable() const override;
    bool inject(const InputEvent &event) override;
    QString lastError() const override;
    void releaseAll() override;

private:
    // A key as the viewer names it; its release must name it the same way.
    struct KeyIdentity {
        qint32 virtualKey;
        quint8 scanCode;
        bool extended;
        auto operator<=>(const KeyIdentity &) const = default;
    };

    bool injectPointerMove(const InputEvent &event);
    bool injectButton(const InputEvent &event);
    bool injectWheel(const InputEvent &event);
    bool injectKey(const InputEvent &event);
    bool injectClicks(quint8 button, qint64 count);

    // One XTEST request, waited for so that it takes effect at once and a
    // failure is reported here.
    bool sendFakeInput(quint8 type, quint8 detail, qint16 rootX = 0, qint16 rootY = 0);
    bool fail(const QString &text);
    quint8 keycodeFor(const KeyDefinition &key);
    void readKeymapChanges();

    struct ConnectionCloser {
        void operator()(xcb_connection_t *connection) const;
    };
    struct KeySymbolsFree {
        void operator()(_XCBKeySymbols *symbols) const;
    };

    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection;
    std::unique_ptr<_XCBKeySymbols, KeySymbolsFree> keySymbols;
    quint32 rootWindow = 0;
    bool xtestPresent = false;
    bool controlAllowed = false;
    QString errorText;
    std::map<KeyIdentity, quint8> pressedKeys;
    std::set<quint8> pressedButtons;
    qint64 wheelRemainder = 0;
};

} // namespace mirel::input
