#pragma once

#include "capture/win/duplicationbackend.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <memory>

// Desktop duplication without a GPU: answers as scripted in its State and
// records what the capturer did. Its objects are real COM references that
// count themselves, so a reference the capturer forgets shows up as live.
class FakeDuplicationBackend final : public mirel::capture::DuplicationBackend {
public:
    struct State {
        enum class StartStep { Device, Output, Duplicate };

        // Answers.
        HRESULT createDeviceResult = S_OK;
        D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_1;
        HRESULT openOutputResult = S_OK;
        HRESULT duplicateResult = S_OK;
        QList<HRESULT> acquireResults; // one per call, then S_OK
        HRESULT queryTextureResult = S_OK;
        UINT desktopWidth = 3;
        UINT desktopHeight = 2;
        UINT rowPitch = 16; // a 3-pixel row is 12 bytes: 4 bytes of padding
        HRESULT createTextureResult = S_OK;
        HRESULT mapResult = S_OK;

        // What happened.
        int liveObjects = 0;
        QStringList releasedObjects; // names, in the order their last reference went
        int devicesCreated = 0;
        int acquireCalls = 0;
        int framesAcquired = 0;
        int framesReleased = 0;
        int acquiresWhileHeld = 0;
        int unmaps = 0;
        QList<D3D11_TEXTURE2D_DESC> stagingDescriptions;
        QStringList copyDestinations;
        QStringList mappedTextures;

        // The given step of starting fails with code, the others succeed.
        void failStart(StartStep step, HRESULT code);
        bool frameHeld() const { return framesAcquired > framesReleased; }
        // The bytes of a desktop row as the capturer must deliver them.
        QByteArray desktopRow(UINT row) const;
    };

    explicit FakeDuplicationBackend(std::shared_ptr<State> state);

    HRESULT createDevice(mirel::capture::DuplicationObject &device, mirel::capture::DuplicationObject &context,
                         D3D_FEATURE_LEVEL &featureLevel) override;
    HRESULT openOutput(IUnknown *device, mirel::capture::DuplicationObject &output) override;
    HRESULT duplicateOutput(IUnknown *output, IUnknown *device,
                            mirel::capture::DuplicationObject &duplication) override;
    HRESULT acquireNextFrame(IUnknown *duplication, UINT timeoutMs,
                             mirel::capture::DuplicationObject &resource) override;
    HRESULT releaseFrame(IUnknown *duplication) override;
    HRESULT queryTexture(IUnknown *resource, mirel::capture::DuplicationObject &texture) override;
    D3D11_TEXTURE2D_DESC describeTexture(IUnknown *texture) override;
    HRESULT createTexture(IUnknown *device, const D3D11_TEXTURE2D_DESC &description,
                          mirel::capture::DuplicationObject &texture) override;
    void copyResource(IUnknown *context, IUnknown *destination, IUnknown *source) override;
    HRESULT map(IUnknown *context, IUnknown *texture, D3D11_MAPPED_SUBRESOURCE &mapped) override;
    void unmap(IUnknown *context, IUnknown *texture) override;

private:
    void make(mirel::capture::DuplicationObject &object, const QString &kind);
    HRESULT makeUnlessFailing(HRESULT answer, mirel::capture::DuplicationObject &object, const QString &kind);

    std::shared_ptr<State> state;
    int objectsMade = 0;
    QByteArray mappedBytes; // what map hands out, alive until unmap
};

Q_DECLARE_METATYPE(FakeDuplicationBackend::State::StartStep)
