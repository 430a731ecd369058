// Every HTTP route of the server, called directly with any method, query,
// headers and body, unsigned or signed by a fixed device, device signatures
// required. One API on a real SQLite store and one signaling hub serve the
// whole run, as they serve a running server. Every request must be answered,
// a refusal with an "error" text, never with 500: with a healthy store that
// can only mean the request broke something.
#include "fuzzdevices.h"
#include "fuzzrequest.h"

#include "httpapi.h"
#include "serversettings.h"
#include "signalinghub.h"
#include "sqlitestore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using namespace mirel;
using server::ApiRequest;
using server::ApiResult;
using server::HttpApi;
using Status = QHttpServerResponder::StatusCode;

struct Server {
    std::unique_ptr<QTemporaryDir> folder;
    server::ServerSettings settings;
    std::unique_ptr<server::SqliteStore> store;
    std::unique_ptr<server::SignalingHub> hub;
    std::unique_ptr<HttpApi> api;
};

// Made once; removed at exit by a handler that runs while Qt's SQL driver
// is still there (a static destructor would run after it is gone).
Server *g_server = nullptr;

[[noreturn]] void fail(const char *problem, int route, const ApiResult &result)
{
    std::fprintf(stderr, "%s: %s answered %d %s\n", problem, qPrintable(HttpApi::routePath(route)),
                 int(result.status), QJsonDocument(result.body).toJson(QJsonDocument::Compact).constData());
    std::abort();
}

ApiResult call(int route, const ApiRequest &request)
{
    std::optional<ApiResult> answer;
    g_server->api->handle(route, request, [&answer](const ApiResult &result) { answer = result; });
    // Sign-ins and registrations answer from the event loop once a worker
    // thread has hashed the password.
    const QDeadlineTimer deadline(10000);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!answer)
        fail("No answer", route, {});
    // What the API let go of with deleteLater() waits for an event loop,
    // and none runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return *answer;
}

void check(int route, const ApiResult &result)
{
    if (result.status == Status::InternalServerError)
        fail("Internal error", route, result);
    if (int(result.status) < 200 || int(result.status) > 599)
        fail("Impossible status", route, result);
    if (int(result.status) >= 400 && result.body.value(QStringLiteral("error")).toString().isEmpty())
        fail("Refusal without an error text", route, result);
    const auto noStore = std::find(result.headers.begin(), result.headers.end(),
                                   qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    if (noStore == result.headers.end())
        fail("Answer may be cached", route, result);
}

// What every run starts from: devices 0 and 1 registered, one account.
void prepare()
{
    for (int index : {0, 1}) {
        const fuzz::FuzzDevice &device = fuzz::fuzzDevice(index);
        const QJsonObject registration{{QStringLiteral("public_device_id"), device.publicId},
                                       {QStringLiteral("public_key"), QString::fromLatin1(device.publicKeyBlob.toBase64())},
                                       {QStringLiteral("name"), QStringLiteral("Fuzz %1").arg(index)}};
        ApiRequest request{"POST", "/api/devices/register", {}, {},
                           QJsonDocument(registration).toJson(QJsonDocument::Compact), QHostAddress::LocalHost};
        fuzz::signRequest(&request, device, QDateTime::currentDateTimeUtc());
        if (call(HttpApi::routeOf(QString::fromLatin1(request.path)), request).status != Status::Ok)
            std::abort();
    }
    const ApiRequest account{"POST", "/api/auth/register", {}, {},
                             R"({"email":"fuzz@example.com","password":"fuzz password"})", QHostAddress::LocalHost};
    if (call(HttpApi::routeOf(QString::fromLatin1(account.path)), account).status != Status::Created)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The API logs every refusal on standard output; a run of millions
    // needs none of it (libFuzzer reports on standard error).
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    new QCoreApplication(*argc, *argv);
    g_server = new Server;
    // A memory-backed folder where there is one: the store writes often.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_server->folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/corvane-fuzz-http-XXXXXX"));
    g_server->settings.deviceAuthRequired = true;
    g_server->settings.latestVersion = QStringLiteral("1.0.0");
    // Failed sign-ins are forgotten quickly, so the run keeps reaching the
    // password check rather than the throttle alone.
    g_server->settings.loginFailureWindowSeconds = 2;
    g_server->store = std::make_unique<server::SqliteStore>(g_server->folder->filePath(QStringLiteral("fuzz.sqlite")));
    QString error;
    if (!g_server->folder->isValid() || !g_server->store->open(&error)) {
        std::fprintf(stderr, "Cannot open the store: %s\n", qPrintable(error));
        std::abort();
    }
    g_server->hub = std::make_unique<server::SignalingHub>(g_server->store.get(), g_server->settings);
    g_server->api = std::make_unique<HttpApi>(g_server->store.get(), g_server->hub.get(), g_server->settings);
    g_server->api->setPasswordCost({1, 8});
    std::atexit([] { delete g_server; });
    prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::FuzzRequest input = fuzz::decodeFuzzRequest(data, size);
    const int route = input.choice % HttpApi::routeCount();
    // The route decides the path; the query is the input's.
    input.request.path = HttpApi::routePath(route).toLatin1();
    if (input.signer >= 0)
        fuzz::signRequest(&input.request, fuzz::fuzzDevice(input.signer),
                          QDateTime::currentDateTimeUtc().addSecs(input.clockOffsetSeconds));
    check(route, call(route, input.request));
    return 0;
}
