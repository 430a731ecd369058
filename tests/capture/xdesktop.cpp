/*
 * Acts as an ordinary client of an X display for the capture tests, drawing onto the root window
 * and shrinking the screen through RandR. The constructor opens the connection and creates a
 * graphics context on the first screen's root; draw and shrinkScreen rely on that having
 * succeeded. Each draw ends with a round trip, so the server has processed it before the caller
 * captures.
 */
#include "xdesktop.h"

#include <xcb/randr.h>

#include <cstdlib>

XDesktop::XDesktop(const QByteArray &display)
{
    // An empty name lets xcb use the DISPLAY environment variable.
    connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (!isConnected())
        return;
    // Uses the first screen's root window.
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, root, 0, nullptr);
}

XDesktop::~XDesktop()
{
    xcb_disconnect(connection);
}

bool XDesktop::isConnected() const
{
    return xcb_connection_has_error(connection) == 0;
}

void XDesktop::draw(const QImage &image, QPoint at)
{
    const QImage rgb32 = image.convertToFormat(QImage::Format_RGB32);
    // One request per row keeps every request far below the size limit.
    for (int y = 0; y < rgb32.height(); ++y)
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, uint16_t(rgb32.width()), 1,
                      int16_t(at.x()), int16_t(at.y() + y), 0, 24, uint32_t(rgb32.width() * 4), rgb32.constScanLine(y));
    sync();
}

void XDesktop::sync()
{
    // The reply to GetInputFocus arrives only after every earlier request was processed, so
    // waiting for it makes the drawing complete.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The server refuses a screen smaller than its display controller's mode, so
// switch the controller off first.
bool XDesktop::shrinkScreen(int width, int height)
{
    // RandR expects the version to be agreed before its other requests.
    std::free(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    xcb_randr_get_screen_resources_reply_t *resources = xcb_randr_get_screen_resources_reply(
        connection, xcb_randr_get_screen_resources(connection, root), nullptr);
    if (!resources || resources->num_crtcs < 1) {
        std::free(resources);
        return false;
    }
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_crtcs(resources)[0];
    // Turns off the first CRTC by giving it no mode and no outputs.
    std::free(xcb_randr_set_crtc_config_reply(
        connection,
        xcb_randr_set_crtc_config(connection, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, XCB_NONE,
                                  XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
        nullptr));
    std::free(resources);
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_randr_set_screen_size_checked(connection, root, uint16_t(width), uint16_t(height),
                                                        uint32_t(width / 4), uint32_t(height / 4)));
    std::free(error);
    return error == nullptr;
}
