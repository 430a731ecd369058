#pragma once

#include <d3d11.h>
#include <wrl/client.h>

namespace mirel::capture {

// One counted reference to a D3D11 or DXGI object made by a DuplicationBackend.
// Only the backend that made it knows its interface; everyone else holds it
// and hands it back.
using DuplicationObject = Microsoft::WRL::ComPtr<IUnknown>;

// The D3D11 and DXGI calls desktop duplication needs, one method per call, so
// the capturer's own decisions can be checked without a GPU. Every object
// passed in was made by the same backend; results are the calls' own HRESULTs.
class DuplicationBackend {
public:
    virtual ~DuplicationBackend() = default;

    // A hardware device with BGRA support, its immediate context and the
    // feature level it reached.
    virtual HRESULT createDevice(DuplicationObject &device, DuplicationObject &context,
                                 D3D_FEATURE_LEVEL &featureLevel) = 0;
    // Output 0 of the device's adapter, as IDXGIOutput1.
    virtual HRESULT openOutput(IUnknown *device, DuplicationObject &output) = 0;
    virtual HRESULT duplicateOutput(IUnknown *output, IUnknown *device, DuplicationObject &duplication) = 0;

    // The desktop image resource of the next frame; while it is held, the
    // frame must be given back with releaseFrame.
    virtual HRESULT acquireNextFrame(IUnknown *duplication, UINT timeoutMs, DuplicationObject &resource) = 0;
    virtual HRESULT releaseFrame(IUnknown *duplication) = 0;

    // The acquired resource as an ID3D11Texture2D.
    virtual HRESULT queryTexture(IUnknown *resource, DuplicationObject &texture) = 0;
    virtual D3D11_TEXTURE2D_DESC describeTexture(IUnknown *texture) = 0;
    virtual HRESULT createTexture(IUnknown *device, const D3D11_TEXTURE2D_DESC &description,
                                  DuplicationObject &texture) = 0;
    virtual void copyResource(IUnknown *context, IUnknown *destination, IUnknown *source) = 0;
    // Subresource 0 of texture, for reading.
    virtual HRESULT map(IUnknown *context, IUnknown *texture, D3D11_MAPPED_SUBRESOURCE &mapped) = 0;
    virtual void unmap(IUnknown *context, IUnknown *texture) = 0;
};

} // namespace mirel::capture
