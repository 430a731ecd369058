/*
 * Keeps one SessionController per Stage on fake services, brings it to that stage with signaling
 * messages and approvals, and puts it back after any input that moved it. The constructor wires
 * the fakes, then connects controller signals that set moved or record the shown request, and
 * aborts if a host session activates while the injector is not marked as approving. Before each
 * input prepare() runs reset() and climb() only when moved is set; receive() feeds one text
 * message; settle() turns the event loop until no HTTP reply is pending.
 */
#include "fuzzedclient.h"

#include "core/serverapi.h"
#include "fuzzprocess.h"
#include "scriptedservices.h"
#include "ui/shell/localwindowguard.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace mirel::fuzzsupport {

using core::SessionController;
using core::SessionState;
using network::SignalingMessageType;

const QString FuzzedClient::hostSessionId = QStringLiteral("s-host");
const QString FuzzedClient::viewerSessionId = QStringLiteral("s-view");
// The peer is the viewer in climb's incoming request and the host in the outgoing one.
const QString FuzzedClient::peerDeviceId = QStringLiteral("555 000 111");

namespace {

// The desktop the injector spans and one of the program's windows on it.
const QRect desktop(0, 0, 1920, 1080);
// Pointer events that land in this top-left 480x270 part of the desktop count as being on the
// program's own window.
const QRect ownWindow(0, 0, 480, 270);

bool onOwnWindow(const input::InputEvent &event)
{
    // Key events never count as on the window.
    return event.type != input::InputEventType::Key && ownWindow.contains(ui::injectedPixel(event.x, event.y, desktop));
}

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "Session rule broken: %s\n", what);
    std::abort();
}

} // namespace

FuzzedClient &FuzzedClient::at(Stage stage)
{
    // Made first, so that it goes last at exit.
    FuzzProcess::get();
    // Built on first use per stage and never reset, so each client lives until exit; a stage
    // outside stageCount makes at() throw.
    static std::array<std::unique_ptr<FuzzedClient>, stageCount> clients;
    auto &client = clients.at(size_t(stage));
    if (!client)
        client.reset(new FuzzedClient(stage));
    return *client;
}

FuzzedClient::FuzzedClient(Stage stage) : stage(stage)
{
    FuzzProcess &process = FuzzProcess::get();
    core::SessionServices services;
    auto link = std::make_unique<testsupport::RecordingChannel>();
    // Raw pointers are taken before ownership moves into services, since the fakes cannot be
    // reached from here afterwards.
    channel = link.get();
    services.signaling = std::move(link);
    services.capturer = std::make_unique<testsupport::ScriptedCapturer>();
    auto injector = std::make_unique<RecordingInjector>(hosting(), onOwnWindow);
    injection = injector.get();
    services.injector = std::move(injector);
    auto transport = std::make_unique<AnsweringNetwork>();
    network = transport.get();
    // Only the session request path gets a special answer, naming s-view and the peer as host;
    // every other path gets 200 "{}".
    network->answer(QStringLiteral("/api/sessions/request"), 200,
                    QJsonDocument(QJsonObject{{QStringLiteral("session_id"), viewerSessionId},
                                              {QStringLiteral("host_device_id"), peerDeviceId}})
                        .toJson(QJsonDocument::Compact));
    services.network = std::move(transport);

    controller = std::make_unique<SessionController>(process.config.get(), process.identity.get(), process.audit.get(),
                                                     std::move(services));
    // The answering transport checks no signatures, and signing every request
    // would cost more than the rest of a run; the device key still signs
    // what the signaling link asks it to.
    controller->findChild<core::ServerApi *>()->setDeviceSigner(
        [id = process.identity->publicId()] { return id; },
        [](const QByteArray &) { return QStringLiteral("unchecked"); });
    controller->setLocalWindowGuard(onOwnWindow);
    // userApproving is set only around climb's approval, so a host session started by fuzzed input
    // aborts.
    QObject::connect(controller.get(), &SessionController::hostSessionActivated, [this] {
        if (!injection->userApproving)
            broken("a host session started that its user did not approve");
    });
    QObject::connect(controller.get(), &SessionController::incomingRequestAvailable,
                     [this](const core::IncomingRequest &request) {
                         // A request for s-host is the one the stage itself shows; a request for
                         // any other session counts as a move.
                         moved = moved || request.sessionId != hostSessionId;
                         shownRequest = request.sessionId;
                     });
    QObject::connect(controller.get(), &SessionController::incomingRequestClosed, [this] {
        moved = true;
        shownRequest.reset();
    });
    QObject::connect(controller.get(), &SessionController::sessionDisconnected, [this] { moved = true; });
    QObject::connect(controller.get(), &SessionController::stateChanged, [this](SessionState state) {
        moved = moved || state != stageState();
    });
    // Settling here answers the startup HTTP requests before the first input arrives.
    controller->initialize();
    settle();
}

bool FuzzedClient::hosting() const
{
    return stage == Stage::HostControlled || stage == Stage::HostViewOnly || stage == Stage::HostAsked;
}

SessionState FuzzedClient::stageState() const
{
    // HostAsked and ViewerWaiting expect WaitingForApproval; the other three stages expect
    // Connected.
    return stage == Stage::HostAsked || stage == Stage::ViewerWaiting ? SessionState::WaitingForApproval
                                                                      : SessionState::Connected;
}

void FuzzedClient::prepare()
{
    FuzzProcess::get().trimLogs();
    // Input can take control away without changing the state, so lost control also forces a
    // rebuild.
    if (stage == Stage::HostControlled && !injection->controlAllowed)
        moved = true;
    // An unmoved client is left as it is, which spares the rebuild on most inputs.
    if (!moved)
        return;
    reset();
    climb();
    if (controller->state() != stageState())
        broken("the fuzzed controller could not be brought to its stage");
    moved = false;
}

void FuzzedClient::reset()
{
    // A request still shown is rejected first so it does not stay pending after the disconnect.
    if (shownRequest) {
        controller->rejectIncomingRequest(*shownRequest);
        shownRequest.reset();
        settle();
    }
    controller->disconnectSession();
    settle();
}

void FuzzedClient::climb()
{
    if (hosting()) {
        channel->deliver(SignalingMessageType::IncomingRequest,
                         {{QStringLiteral("session_id"), hostSessionId},
                          {QStringLiteral("viewer_device_id"), peerDeviceId},
                          {QStringLiteral("requester_name"), QStringLiteral("Fuzz Desk")}});
        // HostAsked stops here, with s-host's request shown and unanswered.
        if (stage == Stage::HostAsked)
            return;
        core::PermissionSet permissions;
        permissions.controlInput = stage == Stage::HostControlled;
        injection->userApproving = true;
        controller->approveIncomingRequest(hostSessionId, permissions, 10);
        settle();
        injection->userApproving = false;
        // The request is answered now, so it is no longer one that reset() should reject.
        shownRequest.reset();
        return;
    }
    // The answering transport replies with s-view, and settle() lets that reply arrive.
    controller->requestOutgoingConnection(peerDeviceId);
    settle();
    if (stage == Stage::ViewerWaiting)
        return;
    channel->deliver(SignalingMessageType::AcceptRequest,
                     {{QStringLiteral("session_id"), viewerSessionId},
                      {QStringLiteral("host_device"), peerDeviceId},
                      {QStringLiteral("permissions"), core::permissionsToJson(core::defaultRequestedPermissions())}});
}

void FuzzedClient::receive(const QByteArray &text)
{
    // As the signaling client hands on a text frame.
    const std::optional<network::SignalingMessage> message = network::parseSignalingMessage(QString::fromUtf8(text).toUtf8());
    if (!message) {
        // A message that does not parse is reported as a link error and is not delivered.
        Q_EMIT channel->errorOccurred(QStringLiteral("Received invalid signaling message."));
        return;
    }
    channel->deliver(message->type, message->payload);
}

void FuzzedClient::settle()
{
    // Each answer may ask again (history, then presence); a few rounds end it.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::processEvents();
        // Objects released with deleteLater, such as finished replies, are destroyed in each
        // round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (network->unanswered() == 0)
            break;
    }
    // What the controller sent while settling is cleared, so sends do not build up across inputs.
    channel->sent.clear();
}

} // namespace mirel::fuzzsupport
