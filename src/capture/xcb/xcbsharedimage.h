#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <memory>

namespace mirel::capture {

// A System V shared-memory segment that the X server writes screen images
// into. The segment is private to this user (mode 0600) and marked for
// removal as soon as the server has attached it, so it disappears with the
// last of the two attachments even when this process dies.
class XcbSharedImage {
public:
    // Nothing when the segment cannot be made or the server refuses it.
    static std::unique_ptr<XcbSharedImage> create(xcb_connection_t *connection, std::size_t bytes);
    ~XcbSharedImage();

    XcbSharedImage(const XcbSharedImage &) = delete;
    XcbSharedImage &operator=(const XcbSharedImage &) = delete;

    // Copies the window's top-left width x height pixels into data().
    bool grab(xcb_window_t window, int width, int height);
    const unsigned char *data() const { return static_cast<const unsigned char *>(address); }
    std::size_t size() const { return byteCount; }

private:
    XcbSharedImage(xcb_connection_t *connection, xcb_shm_seg_t segment, void *address, std::size_t size);

    xcb_connection_t *connection;
    xcb_shm_seg_t segment;
    void *address;
    std::size_t byteCount;
};

} // namespace mirel::capture
