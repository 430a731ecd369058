/*
 * Opens its own X connection, maps an override-redirect window and focuses it, so input injected
 * by the code under test lands there and can be read back as events. takeEvents() and
 * discardEvents() drain that connection's queue, while the query methods ask the server for
 * keyboard and pointer state. The keymap methods read and rewrite keysyms so a test can use a free
 * keycode. ready is set only if the connection survived window creation.
 */
#include "xtestwindow.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <poll.h>

namespace mirel::testsupport {

namespace {

bool isInputEvent(quint8 type)
{
    return type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_BUTTON_PRESS
           || type == XCB_BUTTON_RELEASE || type == XCB_MOTION_NOTIFY;
}

// Key, button and motion events share this layout.
ReceivedEvent received(const xcb_generic_event_t *event)
{
    // Reads the shared fields through the key-press layout; masking with 0x7F clears the flag X
    // sets on events delivered by SendEvent.
    const auto *input = reinterpret_cast<const xcb_key_press_event_t *>(event);
    return {static_cast<quint8>(event->response_type & 0x7F), input->detail, input->root_x, input->root_y,
            input->state};
}

} // namespace

void XTestWindow::Closer::operator()(xcb_connection_t *c) const
{
    xcb_disconnect(c);
}

void XTestWindow::Closer::operator()(_XCBKeySymbols *symbols) const
{
    xcb_key_symbols_free(symbols);
}

XTestWindow::XTestWindow(const QByteArray &displayName, const QRect &geometry, quint32 backgroundRgb)
{
    // An empty name means the display named by DISPLAY; on a failed connection the constructor
    // returns with ready false.
    connection.reset(xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    root = screen->root;
    width = screen->width_in_pixels;
    height = screen->height_in_pixels;
    keySymbols.reset(xcb_key_symbols_alloc(connection.get()));

    // An empty geometry covers the whole first screen.
    const QRect area = geometry.isEmpty() ? QRect(0, 0, width, height) : geometry;
    window = xcb_generate_id(connection.get());
    const quint32 eventMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS
                              | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // Values in the order of their mask bits.
    QList<quint32> values;
    // Override-redirect keeps a window manager from moving or decorating the window.
    quint32 valueMask = XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // The back-pixel bit is lower than both other bits, so its value must come first in the list.
    if (backgroundRgb != noBackground) {
        valueMask |= XCB_CW_BACK_PIXEL; // the root visual is 24-bit true colour: the pixel is the RGB value
        values << backgroundRgb;
    }
    // 1 turns override-redirect on.
    values << 1 << eventMask;
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, root, static_cast<qint16>(area.x()),
                      static_cast<qint16>(area.y()), static_cast<quint16>(area.width()),
                      static_cast<quint16>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      valueMask, values.constData());
    xcb_map_window(connection.get(), window);
    // Without a window manager the window is viewable as soon as it is mapped.
    takeFocus();
    ready = !xcb_connection_has_error(connection.get());
}

XTestWindow::~XTestWindow() = default;

bool XTestWindow::isReady() const
{
    return ready;
}

int XTestWindow::rootWidth() const
{
    return width;
}

int XTestWindow::rootHeight() const
{
    return height;
}

void XTestWindow::takeFocus()
{
    // If the window goes away, focus reverts to the pointer's root.
    xcb_set_input_focus(connection.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

void XTestWindow::sync()
{
    // A get-input-focus round trip makes the server finish all earlier requests; the reply itself
    // is discarded.
    std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
}

QList<ReceivedEvent> XTestWindow::takeEvents(int count, int timeoutMs)
{
    QList<ReceivedEvent> events;
    QElapsedTimer clock;
    clock.start();
    // The timeout covers the whole call, so fewer than count events are returned when it runs out;
    // each event is freed after its fields are copied.
    while (events.size() < count) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection.get());
        if (!event) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                break;
            // Short waits with the event loop running in between: the input
            // may still be on its way through this process's own sockets.
            pollfd descriptor{xcb_get_file_descriptor(connection.get()), POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(qMin<qint64>(left, 10)));
            // Lets this process's own code forward input that is still queued in its event loop.
            QCoreApplication::processEvents();
            continue;
        }
        if (isInputEvent(event->response_type & 0x7F))
            events.append(received(event));
        std::free(event);
    }
    return events;
}

void XTestWindow::discardEvents()
{
    // Sync first so events caused by earlier requests are queued before the queue is emptied.
    sync();
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection.get()))
        std::free(event);
}

bool XTestWindow::anyKeyDown()
{
    xcb_query_keymap_reply_t *keymap =
        xcb_query_keymap_reply(connection.get(), xcb_query_keymap(connection.get()), nullptr);
    bool down = false;
    // The reply holds one bit per keycode, so any nonzero byte means some key is held.
    for (quint8 byte : keymap->keys)
        down = down || byte != 0;
    std::free(keymap);
    return down;
}

quint16 XTestWindow::pointerButtonMask()
{
    xcb_query_pointer_reply_t *pointer =
        xcb_query_pointer_reply(connection.get(), xcb_query_pointer(connection.get(), root), nullptr);
    // Only buttons 1 to 3 are kept; modifier bits in the mask are dropped.
    const quint16 mask = pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(pointer);
    return mask;
}

quint32 XTestWindow::keysymOf(quint8 keycode, int column)
{
    return xcb_key_symbols_get_keysym(keySymbols.get(), keycode, column);
}

QList<quint32> XTestWindow::keysymsOf(quint8 keycode)
{
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection.get(), xcb_get_keyboard_mapping(connection.get(), keycode, 1), nullptr);
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    // Copies one row of keysyms, one per column of the mapping.
    const QList<quint32> result(keysyms, keysyms + mapping->keysyms_per_keycode);
    std::free(mapping);
    return result;
}

void XTestWindow::setKeysyms(quint8 keycode, const QList<quint32> &keysyms)
{
    // Rewrites one keycode; sync makes the server apply it before returning.
    xcb_change_keyboard_mapping(connection.get(), 1, keycode, static_cast<quint8>(keysyms.size()),
                                keysyms.constData());
    sync();
}

quint8 XTestWindow::unusedKeycode()
{
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    // Scans from the highest keycode down and returns the first with no keysym; 0 means none was
    // free, and it is never a real keycode since the protocol's minimum is 8.
    for (int keycode = setup->max_keycode; keycode >= setup->min_keycode; --keycode) {
        bool empty = true;
        for (quint32 keysym : keysymsOf(static_cast<quint8>(keycode)))
            empty = empty && keysym == XCB_NO_SYMBOL;
        if (empty)
            return static_cast<quint8>(keycode);
    }
    return 0;
}

} // namespace mirel::testsupport
