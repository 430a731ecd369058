#pragma once

#include "capture/iscreencapturer.h"

#include <windows.h>

namespace mirel::capture {

// Copies the primary screen with GDI (BitBlt into a top-down 32-bit DIB).
// Slower than desktop duplication and blind to changes, but it works where
// duplication cannot start: remote sessions, virtual machines without a
// display driver, older systems. A frame equal to the last one is not
// delivered again.
class GdiScreenCapturer final : public IScreenCapturer {
public:
    ~GdiScreenCapturer() override;

    bool initialize() override;
    std::optional<CapturedFrame> captureFrame() override;
    QString lastError() const override;

private:
    bool makeBitmap(int width, int height);
    void release();
    static QString lastWindowsError();

    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    void *bits = nullptr;
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    QByteArray lastPixels;
    quint64 frameCounter = 0;
    QString errorText;
};

} // namespace mirel::capture
