#pragma once

#include "capture/iscreencapturer.h"
#include "capture/win/duplicationbackend.h"

#include <memory>

namespace mirel::capture {

// Captures output 0 of the default adapter with DXGI desktop duplication:
// frames arrive only when the desktop changed, copied out of the GPU through
// a CPU-readable staging texture. When the system takes the duplication away
// (desktop switch, mode change) it must be initialized again.
class DxgiScreenCapturer final : public IScreenCapturer {
public:
    DxgiScreenCapturer();
    explicit DxgiScreenCapturer(std::unique_ptr<DuplicationBackend> backend);
    ~DxgiScreenCapturer() override;

    bool initialize() override;
    std::optional<CapturedFrame> captureFrame() override;
    QString lastError() const override;

    // The HRESULT behind lastError(), S_OK when it names none.
    HRESULT lastFailure() const { return failureCode; }
    // False before a successful initialize, after a failed one and once
    // access to the desktop was lost.
    bool isDuplicating() const { return duplication != nullptr; }

    static QString hresultText(HRESULT result);

private:
    bool abandonInitialization(const QString &error, HRESULT result = S_OK);
    void fail(const QString &error, HRESULT result = S_OK);
    std::optional<CapturedFrame> copyAcquiredFrame(IUnknown *desktopResource);
    bool ensureStagingTexture(const D3D11_TEXTURE2D_DESC &desktop);
    CapturedFrame frameFromMapped(const D3D11_MAPPED_SUBRESOURCE &mapped, UINT width, UINT height);
    void release();

    std::unique_ptr<DuplicationBackend> backend; // outlives every object it made
    DuplicationObject device;
    DuplicationObject context;
    DuplicationObject duplication;
    DuplicationObject stagingTexture;
    QString errorText;
    quint64 frameCounter = 0;
    HRESULT failureCode = S_OK;
};

} // namespace mirel::capture
