#pragma once

#include "answeringnetwork.h"
#include "core/sessioncontroller.h"
#include "recordinginjector.h"

#include <memory>
#include <optional>

namespace mirel::testsupport {
class RecordingChannel;
}

namespace mirel::fuzzsupport {

// Where a fuzzed controller stands when an input reaches it.
enum class Stage {
    HostControlled,  // hosting s-host, control granted
    HostViewOnly,    // hosting s-host, view only
    HostAsked,       // s-host's request shown to the user, not answered
    ViewerWaiting,   // asked for s-view, waiting for the host
    ViewerWatching,  // watching s-view
};
constexpr int stageCount = 5;

// One SessionController on fakes for everything outside the process: a
// recording signaling link, an HTTP transport that answers at once, a screen
// with no frames and a recording injector. Built once; before each input it
// is brought back to its stage if the last input moved it away. The
// process aborts if a host session starts, or control is allowed, while its
// user is not approving.
class FuzzedClient {
public:
    static FuzzedClient &at(Stage stage);

    // Call before each input.
    void prepare();
    // One text message as the signaling link receives it.
    void receive(const QByteArray &text);
    // Runs what the input set off: HTTP answers and zero-delay work.
    void settle();

    RecordingInjector &injector() { return *injection; }

    static const QString hostSessionId;
    static const QString viewerSessionId;
    static const QString peerDeviceId;

private:
    explicit FuzzedClient(Stage stage);
    void reset();
    void climb();
    core::SessionState stageState() const;
    bool hosting() const;

    Stage stage;
    AnsweringNetwork *network;
    testsupport::RecordingChannel *channel;
    RecordingInjector *injection;
    std::unique_ptr<core::SessionController> controller;
    std::optional<QString> shownRequest;
    bool moved = true;
};

} // namespace mirel::fuzzsupport
