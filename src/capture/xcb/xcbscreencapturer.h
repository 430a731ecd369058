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

    bool usesSharedMemory() const { return m_sharedImage != nullptr; }
    bool usesDamage() const { return m_damage != 0; }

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

    CopyMethod m_method;
    QByteArray m_displayName;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> m_connection;
    std::unique_ptr<XcbSharedImage> m_sharedImage; // declared after the connection it uses
    xcb_window_t m_root = 0;
    int m_width = 0;
    int m_height = 0;
    xcb_damage_damage_t m_damage = 0;
    uint8_t m_damageNotifyEvent = 0;
    bool m_changed = true;
    QString m_lastError;
    quint64 m_frameCounter = 0;
};

} // namespace mirel::capture
