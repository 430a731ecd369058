/*
 * Captures the X11 root window through xcb. initialize connects, checks the pixel layout,
 * subscribes to root size changes, starts DAMAGE tracking and sets up a shared-memory image when
 * that is allowed and available. Each captureFrame drains pending events, which set changed or
 * resize the capture. It then grabs pixels through the shared image or a GetImage request and
 * forces alpha opaque. A broken connection releases everything, and initialize must run again.
 */
#include "capture/xcb/xcbscreencapturer.h"

#include "capture/xcb/xcbsharedimage.h"
#include "storage/clientlog.h"

#include <xcb/shm.h>

#include <QJsonObject>
#include <cstdlib>
#include <cstring>

namespace mirel::capture {

namespace {

const QString notInitializedError = QStringLiteral("X11 screen capture is not initialized.");
const QString connectionLostError =
    QStringLiteral("The connection to the X display was lost. Reinitializing is required.");

template <typename T>
struct FreeDeleter {
    // xcb replies and events are allocated with malloc and must be freed by the caller, so
    // XcbReply frees them with free.
    void operator()(T *pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_screen_t *screenNumber(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Skips number screens. For example, number 1 advances once and returns the second screen, or
    // nullptr when the display has fewer screens.
    for (; it.rem > 0 && number > 0; --number)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

const xcb_visualtype_t *rootVisual(const xcb_screen_t *screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data;
    return nullptr;
}

// The copy below takes 4-byte pixels with blue in the lowest byte as they are.
bool hasBgrxPixels(xcb_connection_t *connection, const xcb_screen_t *screen)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // With LSB-first image byte order and the masks checked below, the blue byte of each pixel
    // comes first in memory.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool has32BitPixels = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats))
        if (formats.data->depth == screen->root_depth)
            has32BitPixels = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    const xcb_visualtype_t *visual = rootVisual(screen);
    return has32BitPixels && visual && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00
        && visual->blue_mask == 0xff;
}

bool extensionPresent(xcb_connection_t *connection, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

// The root window has depth 24: the fourth byte is undefined, so set it opaque.
QByteArray opaqueCopy(const unsigned char *source, int width, int height)
{
    const qsizetype count = qsizetype(width) * height;
    QByteArray pixels(count * 4, Qt::Uninitialized);
    auto *target = reinterpret_cast<quint32 *>(pixels.data());
    for (qsizetype i = 0; i < count; ++i) {
        quint32 pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        target[i] = pixel | 0xff000000u;
    }
    return pixels;
}

} // namespace

void XcbScreenCapturer::ConnectionDeleter::operator()(xcb_connection_t *connection) const
{
    xcb_disconnect(connection);
}

XcbScreenCapturer::XcbScreenCapturer(CopyMethod method, const QString &displayName)
    : method(method)
    , displayName(displayName.toLocal8Bit())
{
}

XcbScreenCapturer::~XcbScreenCapturer()
{
    release();
}

QString XcbScreenCapturer::lastError() const
{
    return errorText;
}

bool XcbScreenCapturer::initialize()
{
    release();
    if (!connectToScreen())
        return false;
    startDamageTracking();
    createSharedImage();
    ClientLog::info(QStringLiteral("capture"), QStringLiteral("X11 screen capture initialized."),
                    {{QStringLiteral("width"), screenWidth},
                     {QStringLiteral("height"), screenHeight},
                     {QStringLiteral("shared_memory"), usesSharedMemory()},
                     {QStringLiteral("damage"), usesDamage()}});
    return true;
}

bool XcbScreenCapturer::connectToScreen()
{
    int number = 0;
    // An empty name passes nullptr, which makes xcb use the DISPLAY environment variable. number
    // receives the screen to use.
    xcbConnection.reset(xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &number));
    // xcb_connect returns a connection object even when it fails, so the error state is checked
    // rather than a null pointer.
    if (xcb_connection_has_error(xcbConnection.get()))
        return fail(QStringLiteral("Unable to open the X display."));
    const xcb_screen_t *screen = screenNumber(xcbConnection.get(), number);
    if (!screen)
        return fail(QStringLiteral("The X display has no screen %1.").arg(number));
    if (!hasBgrxPixels(xcbConnection.get(), screen))
        return fail(QStringLiteral("The X display's pixel format is not supported."));
    root = screen->root;
    screenWidth = screen->width_in_pixels;
    screenHeight = screen->height_in_pixels;
    // Size changes of the screen arrive as ConfigureNotify on the root.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(xcbConnection.get(), root, XCB_CW_EVENT_MASK, &events);
    return true;
}

bool XcbScreenCapturer::fail(const QString &error)
{
    // Releasing first leaves a failed capturer with no connection, so captureFrame reports it as
    // not initialized.
    release();
    errorText = error;
    return false;
}

// Without DAMAGE every capture delivers a frame, so a failure here is not fatal.
void XcbScreenCapturer::startDamageTracking()
{
    xcb_connection_t *connection = xcbConnection.get();
    if (!extensionPresent(connection, &xcb_damage_id))
        return;
    // The server requires the version handshake before any other request.
    XcbReply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    if (!version)
        return;
    // The damage object is created with a checked request, so a server error shows up here and not
    // later in the event stream.
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_damage_create_checked(connection, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (error)
        return;
    damageHandle = damage;
    // DAMAGE event types are counted from the extension's first event code, and XCB_DAMAGE_NOTIFY
    // is the offset of DamageNotify.
    damageNotifyEvent = xcb_get_extension_data(connection, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
}

void XcbScreenCapturer::createSharedImage()
{
    sharedImage.reset();
    xcb_connection_t *connection = xcbConnection.get();
    // Shared memory is skipped unless the method asks for it and the server offers MIT-SHM.
    // sharedImage then stays null and grabPixels uses GetImage.
    if (method != CopyMethod::SharedMemoryWhenAvailable || !extensionPresent(connection, &xcb_shm_id))
        return;
    XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    if (version)
        sharedImage = XcbSharedImage::create(connection, std::size_t(screenWidth) * std::size_t(screenHeight) * 4);
}

std::optional<CapturedFrame> XcbScreenCapturer::captureFrame()
{
    if (!xcbConnection) {
        errorText = notInitializedError;
        return std::nullopt;
    }
    processEvents();
    // Polling for events is where a broken connection shows up, so the connection is checked right
    // after.
    if (xcb_connection_has_error(xcbConnection.get())) {
        loseConnection();
        return std::nullopt;
    }
    // An unchanged screen returns no frame and records no error.
    if (!changed)
        return std::nullopt;

    // Reset the damage before copying: a change during the copy then shows
    // up again next time instead of being lost.
    if (damageHandle)
        xcb_damage_subtract(xcbConnection.get(), damageHandle, XCB_NONE, XCB_NONE);
    QByteArray pixels = grabPixels();
    if (pixels.isEmpty()) {
        if (xcb_connection_has_error(xcbConnection.get()))
            loseConnection();
        else
            errorText = QStringLiteral("Unable to read the screen image.");
        return std::nullopt;
    }
    // changed is cleared only while DAMAGE is tracked. Without DAMAGE, the next call captures
    // again.
    changed = damageHandle == 0;
    ++frameCounter;
    CapturedFrame frame;
    frame.width = screenWidth;
    frame.height = screenHeight;
    frame.pixelFormat = pixelFormatBgra8;
    frame.pixels = std::move(pixels);
    frame.sequence = frameCounter;
    frame.capturedAt = QDateTime::currentDateTimeUtc();
    return frame;
}

// Reads what has arrived without waiting for more.
void XcbScreenCapturer::processEvents()
{
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(xcbConnection.get())}) {
        // The top bit of response_type only marks events sent by another client, so it is masked
        // off before the types are compared.
        const uint8_t type = event->response_type & 0x7f;
        if (damageHandle && type == damageNotifyEvent) {
            changed = true;
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event.get());
            if (configure->window == root && (configure->width != screenWidth || configure->height != screenHeight))
                resize(configure->width, configure->height);
        }
    }
}

void XcbScreenCapturer::resize(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
    changed = true;
    // The shared image is rebuilt at the new size only if one was in use; the GetImage path needs
    // no change.
    if (sharedImage)
        createSharedImage();
}

QByteArray XcbScreenCapturer::grabPixels()
{
    if (sharedImage) {
        if (!sharedImage->grab(root, screenWidth, screenHeight))
            return {};
        return opaqueCopy(sharedImage->data(), screenWidth, screenHeight);
    }
    xcb_connection_t *connection = xcbConnection.get();
    const xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0,
                                                        uint16_t(screenWidth), uint16_t(screenHeight), ~0u);
    xcb_generic_error_t *rawError = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection, cookie, &rawError));
    // Any error reply is owned and freed here; its details are not used.
    XcbReply<xcb_generic_error_t> error(rawError);
    // The reply must hold at least width times height times 4 bytes; for 1920 by 1080 that is
    // 8,294,400.
    if (!reply || xcb_get_image_data_length(reply.get()) < screenWidth * screenHeight * 4)
        return {};
    return opaqueCopy(xcb_get_image_data(reply.get()), screenWidth, screenHeight);
}

void XcbScreenCapturer::loseConnection()
{
    release();
    // After release, the next captureFrame finds no connection and reports that it is not
    // initialized until initialize runs again.
    errorText = connectionLostError;
}

void XcbScreenCapturer::release()
{
    sharedImage.reset();
    xcbConnection.reset();
    root = 0;
    screenWidth = 0;
    screenHeight = 0;
    damageHandle = 0;
    damageNotifyEvent = 0;
    // changed is left true so that the first capture after a new initialize delivers a frame.
    changed = true;
}

} // namespace mirel::capture
