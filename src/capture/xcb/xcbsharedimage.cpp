#include "capture/xcb/xcbsharedimage.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace mirel::capture {

std::unique_ptr<XcbSharedImage> XcbSharedImage::create(xcb_connection_t *connection, std::size_t bytes)
{
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }

    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t *error = xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0));
    // The server has attached (or refused) by now; from here on the segment
    // lives only as long as the attachments do.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        return nullptr;
    }
    return std::unique_ptr<XcbSharedImage>(new XcbSharedImage(connection, segment, address, bytes));
}

XcbSharedImage::XcbSharedImage(xcb_connection_t *connection, xcb_shm_seg_t segment, void *address,
                               std::size_t size)
    : connection(connection)
    , segment(segment)
    , address(address)
    , byteCount(size)
{
}

XcbSharedImage::~XcbSharedImage()
{
    // Wait for the server's detach so the segment is gone when this returns;
    // a broken connection has already been detached by the server.
    if (!xcb_connection_has_error(connection))
        std::free(xcb_request_check(connection, xcb_shm_detach_checked(connection, segment)));
    shmdt(address);
}

bool XcbSharedImage::grab(xcb_window_t window, int width, int height)
{
    if (std::size_t(width) * std::size_t(height) * 4 > byteCount)
        return false;
    const xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(
        connection, window, 0, 0, uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
    xcb_generic_error_t *error = nullptr;
    xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(connection, cookie, &error);
    const bool grabbed = reply != nullptr;
    std::free(reply);
    std::free(error);
    return grabbed;
}

} // namespace mirel::capture
