#pragma once

#include "capture/iscreencapturer.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace mirel::capture {

class XcbSharedImage;

// Captures the root window of an X display. Copies through MIT-SHM when the
// server offers it, otherwise with plain GetImage; with the DAMAGE extension
// a frame is only delivered when the screen changed since the last one.
class XcbScreenCapturer : public IScreenCapturer {
public:
    enum class CopyMethod { SharedMemoryWhenAvailable, GetImage };

    // An empty display name means $DISPLAY.
    explicit XcbScreenCapturer(CopyMethod method = CopyMethod::SharedMemoryWhenAvailable,
                               const QString &displayName = {});
    ~XcbScreenCapturer() override;

    bool initialize() override;
    std::optional<CapturedFrame> captureFrame() override;
    QString lastError() const override;

    bool usesSharedMemory() const { return sharedImage != nullptr; }
    bool usesDamage() const { return damageHandle != 0; }

private:
    struct ConnectionDeleter {
        void operator()(xcb_connection_t *connection) const;
    };

    bool connectToScreen();
    void startDamageTracking();
    void createSharedImage();
    void processEvents();
    void resize(int width, int height);
    QByteArray grabPixels();
    void loseConnection();
    void release();
    bool fail(const QString &error);

    CopyMethod method;
    QByteArray displayName;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> xcbConnection;
    std::unique_ptr<XcbSharedImage> sharedImage; // declared after the connection it uses
    xcb_window_t root = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    xcb_damage_damage_t damageHandle = 0;
    uint8_t damageNotifyEvent = 0;
    bool changed = true;
    QString errorText;
    quint64 frameCounter = 0;
};

} // namespace mirel::capture
