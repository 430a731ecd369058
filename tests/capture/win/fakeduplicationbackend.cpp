/*
 * Stands in for desktop duplication: each creating call either returns the HRESULT scripted in the
 * shared State or hands out a new FakeObject, a bare IUnknown that only counts its references.
 * Each FakeObject raises State::liveObjects when built, and when its last reference goes it lowers
 * the count and appends its name to releasedObjects, so a test can check for leaks and release
 * order. Names join a kind with the backend's running counter, for example "device 1" then
 * "context 2". map builds mappedBytes from the State's desktop rows padded to rowPitch, and unmap
 * overwrites them with padding.
 */
#include "fakeduplicationbackend.h"

#include <dxgi1_2.h>

using mirel::capture::DuplicationObject;

namespace {

// A named COM object that implements nothing but its reference count.
class FakeObject final : public IUnknown {
public:
    // The object starts with one reference, so it counts as live from the moment it is built.
    FakeObject(std::shared_ptr<FakeDuplicationBackend::State> state, QString name)
        : name(std::move(name))
        , state(std::move(state))
    {
        ++this->state->liveObjects;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        // Only IUnknown is answered; asking for any real Direct3D interface yields null and
        // E_NOINTERFACE.
        if (iid != __uuidof(IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        *object = static_cast<IUnknown *>(this);
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        // The name is recorded before delete because it is a member; the shared_ptr keeps State
        // alive after the backend is gone.
        if (left == 0) {
            --state->liveObjects;
            state->releasedObjects << name;
            delete this;
        }
        return left;
    }

    const QString name;

private:
    // A private destructor leaves Release as the only way to destroy the object.
    ~FakeObject() = default;

    // This is the creator's reference, which make hands to the DuplicationObject without adding
    // another.
    ULONG references = 1;
    std::shared_ptr<FakeDuplicationBackend::State> state;
};

QString nameOf(IUnknown *object)
{
    // Every IUnknown passed here must be a FakeObject made by this backend, because the cast is
    // not checked.
    return static_cast<FakeObject *>(object)->name;
}

// Pixels that differ in every byte of a row, so a shifted or padded copy shows.
char pixelByte(UINT row, UINT column)
{
    // For example, row 1, column 2 gives 67; with the default width, row 0 holds bytes 1 to 12 and
    // row 1 holds bytes 65 to 76.
    return char(row * 64 + column + 1);
}

// This byte fills each row past its pixels and, after unmap, the whole buffer.
constexpr char paddingByte = char(0xEE);

} // namespace

QByteArray FakeDuplicationBackend::State::desktopRow(UINT row) const
{
    QByteArray bytes;
    // There are four bytes per BGRA pixel, so the default width of 3 gives 12 bytes.
    for (UINT column = 0; column < desktopWidth * 4; ++column)
        bytes.append(pixelByte(row, column));
    return bytes;
}

void FakeDuplicationBackend::State::failStart(StartStep step, HRESULT code)
{
    // Every step is reset, so each call replaces earlier scripting; failStart(Duplicate, S_OK)
    // makes all three steps succeed.
    createDeviceResult = step == StartStep::Device ? code : S_OK;
    openOutputResult = step == StartStep::Output ? code : S_OK;
    duplicateResult = step == StartStep::Duplicate ? code : S_OK;
}

FakeDuplicationBackend::FakeDuplicationBackend(std::shared_ptr<State> state)
    : state(std::move(state))
{
}

void FakeDuplicationBackend::make(DuplicationObject &object, const QString &kind)
{
    // Adopts the new object's one reference (mingw's ComPtr::Attach would add another).
    *object.ReleaseAndGetAddressOf() = new FakeObject(state, QStringLiteral("%1 %2").arg(kind).arg(++objectsMade));
}

HRESULT FakeDuplicationBackend::makeUnlessFailing(HRESULT answer, DuplicationObject &object, const QString &kind)
{
    // On failure the DuplicationObject is left untouched.
    if (SUCCEEDED(answer))
        make(object, kind);
    return answer;
}

HRESULT FakeDuplicationBackend::createDevice(DuplicationObject &device, DuplicationObject &context,
                                             D3D_FEATURE_LEVEL &featureLevel)
{
    // Attempts are counted before the failure check, so tests can see whether a start was tried at
    // all.
    ++state->devicesCreated;
    if (FAILED(state->createDeviceResult))
        return state->createDeviceResult;
    make(device, QStringLiteral("device"));
    make(context, QStringLiteral("context"));
    featureLevel = state->featureLevel;
    return S_OK;
}

HRESULT FakeDuplicationBackend::openOutput(IUnknown *, DuplicationObject &output)
{
    return makeUnlessFailing(state->openOutputResult, output, QStringLiteral("output"));
}

HRESULT FakeDuplicationBackend::duplicateOutput(IUnknown *, IUnknown *, DuplicationObject &duplication)
{
    return makeUnlessFailing(state->duplicateResult, duplication, QStringLiteral("duplication"));
}

HRESULT FakeDuplicationBackend::acquireNextFrame(IUnknown *, UINT, DuplicationObject &resource)
{
    ++state->acquireCalls;
    if (state->frameHeld())
        ++state->acquiresWhileHeld;
    // Each call consumes one scripted answer, and an empty list means success.
    const HRESULT result = state->acquireResults.isEmpty() ? S_OK : state->acquireResults.takeFirst();
    if (FAILED(result)) // the timeout too
        return result;
    ++state->framesAcquired;
    make(resource, QStringLiteral("desktop resource"));
    return S_OK;
}

HRESULT FakeDuplicationBackend::releaseFrame(IUnknown *)
{
    // The call is counted and succeeds even when no frame is held.
    ++state->framesReleased;
    return S_OK;
}

HRESULT FakeDuplicationBackend::queryTexture(IUnknown *, DuplicationObject &texture)
{
    return makeUnlessFailing(state->queryTextureResult, texture, QStringLiteral("desktop texture"));
}

D3D11_TEXTURE2D_DESC FakeDuplicationBackend::describeTexture(IUnknown *)
{
    D3D11_TEXTURE2D_DESC description{};
    description.Width = state->desktopWidth;
    description.Height = state->desktopHeight;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    description.SampleDesc = {4, 2}; // the desktop's own, which a staging texture must not copy
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    description.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
    return description;
}

HRESULT FakeDuplicationBackend::createTexture(IUnknown *, const D3D11_TEXTURE2D_DESC &description,
                                              DuplicationObject &texture)
{
    // The description is recorded even when creation then fails, so tests can inspect the staging
    // texture's fields.
    state->stagingDescriptions << description;
    return makeUnlessFailing(state->createTextureResult, texture, QStringLiteral("staging"));
}

void FakeDuplicationBackend::copyResource(IUnknown *, IUnknown *destination, IUnknown *)
{
    state->copyDestinations << nameOf(destination);
}

HRESULT FakeDuplicationBackend::map(IUnknown *, IUnknown *texture, D3D11_MAPPED_SUBRESOURCE &mapped)
{
    // The texture is recorded before mapResult is checked, so failed maps are listed too.
    state->mappedTextures << nameOf(texture);
    if (FAILED(state->mapResult))
        return state->mapResult;
    mappedBytes.clear();
    for (UINT row = 0; row < state->desktopHeight; ++row) {
        const QByteArray bytes = state->desktopRow(row);
        mappedBytes.append(bytes);
        // With the defaults this is 16 − 12 = 4 padding bytes per row.
        mappedBytes.append(QByteArray(qsizetype(state->rowPitch) - bytes.size(), paddingByte));
    }
    // This pointer stays usable until the next map clears and rebuilds mappedBytes.
    mapped.pData = mappedBytes.data();
    mapped.RowPitch = state->rowPitch;
    // With the defaults this is 16 × 2 = 32.
    mapped.DepthPitch = state->rowPitch * state->desktopHeight;
    return S_OK;
}

void FakeDuplicationBackend::unmap(IUnknown *, IUnknown *)
{
    ++state->unmaps;
    mappedBytes.fill(paddingByte); // a copy taken after unmap would show it
}
