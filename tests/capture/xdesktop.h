#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QImage>
#include <QPoint>

// Another program on an X display: draws straight onto the root window and
// changes the screen size, through a connection of its own.
class XDesktop {
public:
    explicit XDesktop(const QByteArray &display = {});
    ~XDesktop();

    bool isConnected() const;
    // Puts an RGB32 image at the given point and waits until the server has drawn it.
    void draw(const QImage &image, QPoint at);
    // Only down from the size the server started with; true when it took.
    bool shrinkScreen(int width, int height);

private:
    void sync();

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
};
