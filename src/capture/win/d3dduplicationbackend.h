/*
 * Declares the backend that does every duplication step on a real hardware D3D11 device and the
 * first DXGI output of its adapter. The HRESULT results are the calls' own, and out parameters are
 * filled only on success.
 */
#pragma once

#include "capture/win/duplicationbackend.h"

namespace mirel::capture {

// The duplication calls made on the real D3D11 device and DXGI output.
class D3dDuplicationBackend final : public DuplicationBackend {
public:
    HRESULT createDevice(DuplicationObject &device, DuplicationObject &context,
                         D3D_FEATURE_LEVEL &featureLevel) override;
    HRESULT openOutput(IUnknown *device, DuplicationObject &output) override;
    HRESULT duplicateOutput(IUnknown *output, IUnknown *device, DuplicationObject &duplication) override;
    // The capturer passes 0 as the timeout, so this never blocks waiting for the desktop to
    // change.
    HRESULT acquireNextFrame(IUnknown *duplication, UINT timeoutMs, DuplicationObject &resource) override;
    HRESULT releaseFrame(IUnknown *duplication) override;
    HRESULT queryTexture(IUnknown *resource, DuplicationObject &texture) override;
    D3D11_TEXTURE2D_DESC describeTexture(IUnknown *texture) override;
    HRESULT createTexture(IUnknown *device, const D3D11_TEXTURE2D_DESC &description,
                          DuplicationObject &texture) override;
    void copyResource(IUnknown *context, IUnknown *destination, IUnknown *source) override;
    HRESULT map(IUnknown *context, IUnknown *texture, D3D11_MAPPED_SUBRESOURCE &mapped) override;
    void unmap(IUnknown *context, IUnknown *texture) override;
};

} // namespace mirel::capture
