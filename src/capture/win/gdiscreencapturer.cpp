/*
 * Captures the primary screen by BitBlt from the screen DC into a 32-bit DIB section selected into
 * a memory DC, and reads the DIB's bits directly. initialize opens the two DCs. captureFrame
 * resizes the bitmap to the current screen metrics when needed, copies the screen, forces alpha
 * opaque and drops frames identical to the last one. release undoes everything and is shared by
 * initialize, its failures and the destructor.
 */
#include "capture/win/gdiscreencapturer.h"

#include "storage/clientlog.h"

#include <cstring>

namespace mirel::capture {

GdiScreenCapturer::~GdiScreenCapturer()
{
    release();
}

void GdiScreenCapturer::release()
{
    // The original bitmap goes back into the memory DC first, since a bitmap still selected into a
    // DC must not be deleted.
    if (memory && previousBitmap)
        SelectObject(memory, previousBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    if (screen)
        ReleaseDC(nullptr, screen);
    screen = memory = nullptr;
    bitmap = nullptr;
    previousBitmap = nullptr;
    bits = nullptr;
    bitmapWidth = bitmapHeight = 0;
    // Clearing lastPixels makes the first frame after a new initialize always count as changed.
    lastPixels.clear();
}

QString GdiScreenCapturer::lastWindowsError()
{
    return QStringLiteral("0x%1").arg(quint32(GetLastError()), 8, 16, QLatin1Char('0'));
}

bool GdiScreenCapturer::initialize()
{
    release();
    screen = GetDC(nullptr);
    memory = screen ? CreateCompatibleDC(screen) : nullptr;
    if (!memory) {
        errorText = QStringLiteral("Unable to open the screen for GDI capture: %1").arg(lastWindowsError());
        release();
        return false;
    }
    ClientLog::info(QStringLiteral("capture"), QStringLiteral("GDI screen capture initialized."));
    return true;
}

bool GdiScreenCapturer::makeBitmap(int width, int height)
{
    if (bitmap && width == bitmapWidth && height == bitmapHeight)
        return true;
    if (previousBitmap)
        SelectObject(memory, previousBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    previousBitmap = nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        errorText = QStringLiteral("Unable to create the GDI capture bitmap: %1").arg(lastWindowsError());
        return false;
    }
    previousBitmap = SelectObject(memory, bitmap);
    bitmapWidth = width;
    bitmapHeight = height;
    return true;
}

std::optional<CapturedFrame> GdiScreenCapturer::captureFrame()
{
    if (!memory) {
        errorText = QStringLiteral("GDI screen capture is not initialized.");
        return std::nullopt;
    }
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width < 1 || height < 1 || !makeBitmap(width, height))
        return std::nullopt;
    if (!BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY | CAPTUREBLT)) {
        errorText = QStringLiteral("BitBlt failed: %1").arg(lastWindowsError());
        return std::nullopt;
    }
    // Batched GDI drawing is flushed so the DIB bits hold the finished copy before they are read.
    GdiFlush();
    // Example: 1920 by 1080 gives 8,294,400 bytes. Each position holds one tightly packed 4-byte
    // pixel, since 32-bit rows need no padding.
    const qsizetype size = qsizetype(width) * height * 4;
    QByteArray pixels(static_cast<const char *>(bits), size);
    // GDI leaves alpha at 0; frames are opaque.
    for (qsizetype i = 3; i < size; i += 4)
        pixels[i] = char(0xFF);
    // The whole buffer is compared on every call. An unchanged screen yields no frame and records
    // no error.
    if (pixels == lastPixels)
        return std::nullopt;
    lastPixels = pixels;
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = pixels;
    frame.sequence = ++frameCounter;
    frame.capturedAt = QDateTime::currentDateTimeUtc();
    return frame;
}

QString GdiScreenCapturer::lastError() const
{
    return errorText;
}

} // namespace mirel::capture
