/*
 * Forwards each duplication step to the real D3D11 or DXGI call and passes that call's HRESULT
 * back unchanged. New objects are made in local typed ComPtrs and stored into the caller's
 * DuplicationObject only on success, so a failed call leaves the caller's reference as it was.
 * Objects handed back are cast to the interface they were made as. The capturer drives the order:
 * device, then output, then duplication, and for each frame acquire, query, copy, map, unmap and
 * release.
 */
#include "capture/win/d3dduplicationbackend.h"

#include <dxgi1_2.h>

#include <iterator>

namespace mirel::capture {

using Microsoft::WRL::ComPtr;

namespace {

// Every object this backend receives was made by it, as the interface it is
// cast back to, so the downcast from IUnknown is exact.
template <typename Interface>
Interface *as(IUnknown *object)
{
    return static_cast<Interface *>(object);
}

} // namespace

HRESULT D3dDuplicationBackend::createDevice(DuplicationObject &device, DuplicationObject &context,
                                            D3D_FEATURE_LEVEL &featureLevel)
{
    // The levels are tried in this order, so the device gets the highest of them that the hardware
    // offers. The level reached comes back through featureLevel.
    static constexpr D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                   D3D_FEATURE_LEVEL_10_1};
    ComPtr<ID3D11Device> d3dDevice;
    ComPtr<ID3D11DeviceContext> d3dContext;
    // A null adapter with the hardware driver type means the default adapter. BGRA support is
    // asked for to match the blue, green, red, alpha frames the capturer produces.
    const HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                             D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, UINT(std::size(levels)),
                                             D3D11_SDK_VERSION, &d3dDevice, &featureLevel, &d3dContext);
    if (SUCCEEDED(result)) {
        device = d3dDevice;
        context = d3dContext;
    }
    return result;
}

HRESULT D3dDuplicationBackend::openOutput(IUnknown *device, DuplicationObject &output)
{
    ComPtr<IDXGIDevice> dxgiDevice;
    // DuplicateOutput is reached from the device only through DXGI: first the device's adapter,
    // then that adapter's first output.
    HRESULT result = as<ID3D11Device>(device)->QueryInterface(IID_PPV_ARGS(&dxgiDevice));
    if (FAILED(result))
        return result;
    ComPtr<IDXGIAdapter> adapter;
    result = dxgiDevice->GetAdapter(&adapter);
    if (FAILED(result))
        return result;
    ComPtr<IDXGIOutput> firstOutput;
    result = adapter->EnumOutputs(0, &firstOutput);
    if (FAILED(result))
        return result;
    ComPtr<IDXGIOutput1> duplicableOutput;
    // DuplicateOutput is a method of IDXGIOutput1, so the output must offer that interface.
    result = firstOutput.As(&duplicableOutput);
    if (SUCCEEDED(result))
        output = duplicableOutput;
    return result;
}

HRESULT D3dDuplicationBackend::duplicateOutput(IUnknown *output, IUnknown *device, DuplicationObject &duplication)
{
    ComPtr<IDXGIOutputDuplication> made;
    const HRESULT result = as<IDXGIOutput1>(output)->DuplicateOutput(as<ID3D11Device>(device), &made);
    if (SUCCEEDED(result))
        duplication = made;
    return result;
}

HRESULT D3dDuplicationBackend::acquireNextFrame(IUnknown *duplication, UINT timeoutMs, DuplicationObject &resource)
{
    DXGI_OUTDUPL_FRAME_INFO frameInfo{};
    ComPtr<IDXGIResource> desktop;
    // The frame info filled in here is thrown away; only the desktop resource is handed back.
    const HRESULT result = as<IDXGIOutputDuplication>(duplication)->AcquireNextFrame(timeoutMs, &frameInfo, &desktop);
    if (SUCCEEDED(result))
        resource = desktop;
    return result;
}

HRESULT D3dDuplicationBackend::releaseFrame(IUnknown *duplication)
{
    return as<IDXGIOutputDuplication>(duplication)->ReleaseFrame();
}

HRESULT D3dDuplicationBackend::queryTexture(IUnknown *resource, DuplicationObject &texture)
{
    ComPtr<ID3D11Texture2D> desktopTexture;
    const HRESULT result = as<IDXGIResource>(resource)->QueryInterface(IID_PPV_ARGS(&desktopTexture));
    if (SUCCEEDED(result))
        texture = desktopTexture;
    return result;
}

D3D11_TEXTURE2D_DESC D3dDuplicationBackend::describeTexture(IUnknown *texture)
{
    D3D11_TEXTURE2D_DESC description{};
    as<ID3D11Texture2D>(texture)->GetDesc(&description);
    return description;
}

HRESULT D3dDuplicationBackend::createTexture(IUnknown *device, const D3D11_TEXTURE2D_DESC &description,
                                             DuplicationObject &texture)
{
    ComPtr<ID3D11Texture2D> made;
    const HRESULT result = as<ID3D11Device>(device)->CreateTexture2D(&description, nullptr, &made);
    if (SUCCEEDED(result))
        texture = made;
    return result;
}

void D3dDuplicationBackend::copyResource(IUnknown *context, IUnknown *destination, IUnknown *source)
{
    as<ID3D11DeviceContext>(context)->CopyResource(as<ID3D11Texture2D>(destination), as<ID3D11Texture2D>(source));
}

HRESULT D3dDuplicationBackend::map(IUnknown *context, IUnknown *texture, D3D11_MAPPED_SUBRESOURCE &mapped)
{
    // With no map flags, Map waits until the copy queued on the context has finished before it
    // returns the pointer.
    return as<ID3D11DeviceContext>(context)->Map(as<ID3D11Texture2D>(texture), 0, D3D11_MAP_READ, 0, &mapped);
}

void D3dDuplicationBackend::unmap(IUnknown *context, IUnknown *texture)
{
    as<ID3D11DeviceContext>(context)->Unmap(as<ID3D11Texture2D>(texture), 0);
}

} // namespace mirel::capture
