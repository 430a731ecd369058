#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QtGlobal>
#include <memory>

struct xcb_connection_t;
struct _XCBKeySymbols; // xcb_key_symbols_t

namespace mirel::testsupport {

// What an X client saw of one key, button or pointer event.
struct ReceivedEvent {
    quint8 type;      // XCB_KEY_PRESS, XCB_BUTTON_RELEASE, XCB_MOTION_NOTIFY, ...
    quint8 detail;    // keycode or button
    qint16 rootX;
    qint16 rootY;
    quint16 state;    // modifier and button mask before the event
};

// A window covering the whole screen of $DISPLAY that holds the input focus
// and records the input events it receives, through its own X connection.
// It may instead cover only part of the screen of another display, filled
// with a solid colour so that it shows up in screenshots of that display.
class XTestWindow {
public:
    static constexpr quint32 noBackground = 0xFFFFFFFF;

    // An empty display name means $DISPLAY, an empty geometry the whole screen;
    // backgroundRgb is 0xRRGGBB.
    explicit XTestWindow(const QByteArray &displayName = {}, const QRect &geometry = {},
                         quint32 backgroundRgb = noBackground);
    ~XTestWindow();

    bool isReady() const;
    int rootWidth() const;
    int rootHeight() const;

    // Waits up to timeoutMs for count input events (fewer on timeout).
    QList<ReceivedEvent> takeEvents(int count, int timeoutMs = 2000);
    void discardEvents();

    // Takes the input focus back, as a click would under a window manager.
    void takeFocus();

    bool anyKeyDown();
    quint16 pointerButtonMask();

    quint32 keysymOf(quint8 keycode, int column);
    QList<quint32> keysymsOf(quint8 keycode);
    void setKeysyms(quint8 keycode, const QList<quint32> &keysyms);
    // A keycode the server's keymap leaves without symbols, 0 if none.
    quint8 unusedKeycode();

private:
    void sync();

    struct Closer {
        void operator()(xcb_connection_t *connection) const;
        void operator()(_XCBKeySymbols *symbols) const;
    };
    std::unique_ptr<xcb_connection_t, Closer> connection;
    std::unique_ptr<_XCBKeySymbols, Closer> keySymbols;
    quint32 window = 0;
    quint32 root = 0;
    int width = 0;
    int height = 0;
    bool ready = false;
};

} // namespace mirel::testsupport
