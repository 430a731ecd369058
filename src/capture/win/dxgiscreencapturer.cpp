/*
 * Captures the desktop through a DuplicationBackend. initialize makes the device, context and
 * duplication. Each captureFrame acquires at most one changed frame, copies it into a staging
 * texture, maps it and packs its rows into a CapturedFrame. Failures record a message and an
 * HRESULT for lastError and lastFailure. Losing access drops the duplication and the staging
 * texture but keeps the device, and isDuplicating then reports false.
 */
#include "capture/win/dxgiscreencapturer.h"

#include "capture/win/d3dduplicationbackend.h"
#include "storage/clientlog.h"

#include <dxgi1_2.h>

#include <cstring>

namespace mirel::capture {

DxgiScreenCapturer::DxgiScreenCapturer()
    : DxgiScreenCapturer(std::make_unique<D3dDuplicationBackend>())
{
}

DxgiScreenCapturer::DxgiScreenCapturer(std::unique_ptr<DuplicationBackend> backend)
    : backend(std::move(backend))
{
}

DxgiScreenCapturer::~DxgiScreenCapturer()
{
    release();
}

QString DxgiScreenCapturer::hresultText(HRESULT result)
{
    // Gives eight zero-padded hex digits of the code's unsigned bit pattern; for example, 5
    // becomes 0x00000005.
    return QStringLiteral("0x%1").arg(quint32(result), 8, 16, QLatin1Char('0'));
}

void DxgiScreenCapturer::release()
{
    // Objects are reset from the last made to the first, so nothing outlives the device it came
    // from.
    stagingTexture.Reset();
    duplication.Reset();
    context.Reset();
    device.Reset();
}

void DxgiScreenCapturer::fail(const QString &error, HRESULT result)
{
    errorText = error;
    failureCode = result;
}

// A capturer that could not start holds nothing, not even the device: the
// caller usually falls back to another way of capturing for good.
bool DxgiScreenCapturer::abandonInitialization(const QString &error, HRESULT result)
{
    release();
    fail(error, result);
    return false;
}

bool DxgiScreenCapturer::initialize()
{
    // Starting from nothing lets initialize be called again after access was lost or after an
    // earlier start failed.
    release();
    D3D_FEATURE_LEVEL featureLevel{};
    HRESULT result = backend->createDevice(device, context, featureLevel);
    if (FAILED(result))
        return abandonInitialization(QStringLiteral("D3D11CreateDevice failed: %1").arg(hresultText(result)), result);
    // The output reference is local; only the duplication made from it is kept.
    DuplicationObject output;
    result = backend->openOutput(device.Get(), output);
    if (FAILED(result))
        return abandonInitialization(QStringLiteral("Unable to enumerate DXGI output for desktop duplication."),
                                     result);
    result = backend->duplicateOutput(output.Get(), device.Get(), duplication);
    if (FAILED(result))
        return abandonInitialization(QStringLiteral("DuplicateOutput failed: %1").arg(hresultText(result)), result);
    ClientLog::info(QStringLiteral("capture"), QStringLiteral("DXGI desktop duplication initialized."),
                    {{QStringLiteral("feature_level"), int(featureLevel)}});
    return true;
}

std::optional<CapturedFrame> DxgiScreenCapturer::captureFrame()
{
    if (!duplication) {
        fail(QStringLiteral("Desktop duplication is not initialized."));
        return std::nullopt;
    }
    DuplicationObject desktopResource;
    // A timeout of 0 polls. DXGI_ERROR_WAIT_TIMEOUT then just means the desktop has not changed,
    // and neither lastError nor lastFailure is touched.
    const HRESULT result = backend->acquireNextFrame(duplication.Get(), 0, desktopResource);
    if (result == DXGI_ERROR_WAIT_TIMEOUT)
        return std::nullopt;
    if (result == DXGI_ERROR_ACCESS_LOST) {
        // The staging texture goes with the duplication because it is made only when none exists,
        // and a new duplication may report another size. The device and context are kept.
        stagingTexture.Reset();
        duplication.Reset();
        fail(QStringLiteral("Desktop duplication access was lost. Reinitializing is required."), result);
        return std::nullopt;
    }
    if (FAILED(result)) {
        fail(QStringLiteral("AcquireNextFrame failed: %1").arg(hresultText(result)), result);
        return std::nullopt;
    }
    std::optional<CapturedFrame> frame = copyAcquiredFrame(desktopResource.Get());
    // The reference to the frame's resource is dropped before the frame is given back. The result
    // of releaseFrame is not checked.
    desktopResource.Reset();
    backend->releaseFrame(duplication.Get());
    return frame;
}

// Runs while the frame is held; the caller gives it back whatever happens here.
std::optional<CapturedFrame> DxgiScreenCapturer::copyAcquiredFrame(IUnknown *desktopResource)
{
    DuplicationObject desktopTexture;
    HRESULT result = backend->queryTexture(desktopResource, desktopTexture);
    if (FAILED(result)) {
        fail(QStringLiteral("Unable to read duplicated desktop texture."), result);
        return std::nullopt;
    }
    const D3D11_TEXTURE2D_DESC desktop = backend->describeTexture(desktopTexture.Get());
    // An empty desktop yields no frame and records no error.
    if (desktop.Width == 0 || desktop.Height == 0)
        return std::nullopt;
    if (!ensureStagingTexture(desktop))
        return std::nullopt;
    backend->copyResource(context.Get(), stagingTexture.Get(), desktopTexture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    result = backend->map(context.Get(), stagingTexture.Get(), mapped);
    if (FAILED(result)) {
        fail(QStringLiteral("Unable to map duplicated frame: %1").arg(hresultText(result)), result);
        return std::nullopt;
    }
    CapturedFrame frame = frameFromMapped(mapped, desktop.Width, desktop.Height);
    backend->unmap(context.Get(), stagingTexture.Get());
    return frame;
}

// The desktop texture lives on the GPU; a staging copy of it is what the CPU
// may read. Made for the first frame and kept until the duplication goes.
bool DxgiScreenCapturer::ensureStagingTexture(const D3D11_TEXTURE2D_DESC &desktop)
{
    if (stagingTexture)
        return true;
    D3D11_TEXTURE2D_DESC staging = desktop;
    // Staging textures must be single-sampled and have no bind flags; only CPU read access is
    // needed here.
    staging.SampleDesc.Count = 1;
    staging.SampleDesc.Quality = 0;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    staging.MiscFlags = 0;
    const HRESULT result = backend->createTexture(device.Get(), staging, stagingTexture);
    if (FAILED(result)) {
        stagingTexture.Reset();
        fail(QStringLiteral("Unable to create staging texture: %1").arg(hresultText(result)), result);
        return false;
    }
    return true;
}

// Mapped rows may be padded past width x 4 bytes; frames carry none of it.
CapturedFrame DxgiScreenCapturer::frameFromMapped(const D3D11_MAPPED_SUBRESOURCE &mapped, UINT width, UINT height)
{
    CapturedFrame frame;
    // The sequence advances only for frames that are actually built, so it counts delivered frames
    // starting at 1.
    frame.sequence = ++frameCounter;
    frame.capturedAt = QDateTime::currentDateTimeUtc();
    frame.width = qint32(width);
    frame.height = qint32(height);
    frame.pixelFormat = pixelFormatBgra8;
    // Example: a width of 1366 gives rowBytes of 5464. With a RowPitch of 5504, each row copies
    // 5464 bytes from offset row times 5504, and the 40 padding bytes are skipped.
    const qsizetype rowBytes = qsizetype(width) * 4;
    frame.pixels.resize(rowBytes * height);
    const auto *source = static_cast<const char *>(mapped.pData);
    for (UINT row = 0; row < height; ++row)
        std::memcpy(frame.pixels.data() + row * rowBytes, source + qsizetype(row) * mapped.RowPitch, rowBytes);
    return frame;
}

QString DxgiScreenCapturer::lastError() const
{
    return errorText;
}

} // namespace mirel::capture
