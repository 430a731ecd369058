// The signaling hub's dispatch with any kind and any payload, on the proven
// links of an active session's two parties and on links that have not proven
// their device, through the hub's own handlers and without sockets. The hub
// and its SQLite store (in a temporary folder) live for the whole process.
//
// An input is lines, each one operation on a link: h (host), v (viewer),
// u (a device with no link yet), w (a second link claiming the host's ID).
//   t<link> TEXT           a text message
//   f<link><n> TEXT        the same in frames of 2^n characters
//   B<link><k>:<bytes>     a message of kind k ('a' + index) padded to bytes (up to 80 KiB)
//   n<link><count>         a permission_update of count numbers that grow when rewritten
//   b<link> BYTES          a binary message
//   q<link><bytes>         the other side stops reading with that much unread
//   d<link>                the other side reads everything
//   x<link>                the other side goes away
//   s<link><k> JSON        the server sends kind k to the link's device, as the HTTP API does
//   k                      device signatures off (the earlier protocol) for the rest of the input
//   e                      the event loop's posted work runs (closes complete, objects go)
#include "recordingsignalingchannel.h"

#include "protocol/devicesignature.h"
#include "deviceid.h"
#include "signalinghub.h"
#include "signalingkinds.h"
#include "sqlitestore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>

using mirel::fuzz::RecordingSignalingChannel;
using mirel::protocol::DeviceSignature;
using namespace mirel::server;

namespace {

constexpr qsizetype maxSyntheticBytes = 80 * 1024;
constexpr int maxSyntheticNumbers = 8000;
// Bounds on the work one input causes, so that the target stays fast.
constexpr int maxOperations = 24;
constexpr int maxSyntheticPerInput = 2;
constexpr qint64 maxBacklogBytes = 64 * 1024 * 1024;
const QString kActiveSession = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kPendingSession = QStringLiteral("22222222-2222-4222-8222-222222222222");

// Fixed keys, so that seeds can name the devices and carry their public keys.
struct Device {
    QByteArray publicBlob;
    QByteArray privateBlob;
    QString id;

    static Device fromHex(const char *x, const char *y, const char *d)
    {
        const QByteArray point = QByteArray::fromHex(x) + QByteArray::fromHex(y);
        Device device;
        device.publicBlob = QByteArray::fromHex("4543533120000000") + point;
        device.privateBlob = QByteArray::fromHex("4543533220000000") + point + QByteArray::fromHex(d);
        device.id = derivePublicId(device.publicBlob);
        return device;
    }
};

const Device kHost = Device::fromHex("fa93744c846912d1fe4a201c41b88f429857ebb1aa16e388336c8d335ca5bb41",
                                     "f6bcf2cb2452e90619c03864da0f9f92d06d308062dd85174698eebc6709acbe",
                                     "e05a3e2869f45f997d9d9cdc10013c448ecac6d9deb9b4241056e69a34c4162e");
const Device kViewer = Device::fromHex("121d6cfdf828434883fbe752520fb6a3e156bc5463e7ee64ae054fdaa66de3ce",
                                       "cdc4badfd194970def2ab746e8c13160e73a7012654ad394acf62479c0a884e3",
                                       "1f7f8a6a2b3c327e39461a67d9ed2a6d4efef56cb3e7cd936433e904ecdd5d70");
// Known to nobody until a link of its own proves its key.
const Device kNewcomer = Device::fromHex("d0a410e0c96c1d1f8a29ee53e3400793ae05348710774e06883dc685007ff378",
                                         "8614a175b330b6e11bad0b88c9916a91a5d7a8a1157a66016625e8b0c0b3c6d1",
                                         "9fd881be65920cb625c27bc798671f64686d4811536c84a4a374769a098a40f5");

QString envelope(const QString &type, const QJsonObject &payload)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), type},
                                                       {QStringLiteral("payload"), payload}})
                                 .toJson(QJsonDocument::Compact));
}

QString paddedMessage(const QString &type, qsizetype bytes)
{
    const QString head = QStringLiteral("{\"type\":\"%1\",\"payload\":{\"session_id\":\"%2\",\"pad\":\"")
                             .arg(type, kActiveSession);
    const QString tail = QStringLiteral("\"}}");
    return head + QString(qMax<qsizetype>(0, bytes - head.size() - tail.size()), QLatin1Char('x')) + tail;
}

// Each "1e15" is written back as sixteen digits.
QString growingMessage(int count)
{
    QStringList numbers(count, QStringLiteral("1e15"));
    return QStringLiteral("{\"type\":\"permission_update\",\"payload\":{\"session_id\":\"%1\",\"n\":[%2]}}")
        .arg(kActiveSession, numbers.join(QLatin1Char(',')));
}

class Harness
{
public:
    Harness()
        : store(folder.filePath(QStringLiteral("fuzz.sqlite")))
    {
        QString error;
        if (!folder.isValid() || !store.open(&error))
            qFatal("store: %s", qPrintable(error));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const Device *device : {&kHost, &kViewer})
            store.registerDevice({device->id, device->publicBlob, QStringLiteral("Fuzz"), QString(), now, now});
        SessionRecord session;
        session.hostDeviceId = kHost.id;
        session.viewerDeviceId = kViewer.id;
        session.state = QStringLiteral("pending");
        session.createdAt = now;
        for (const QString &id : {kActiveSession, kPendingSession}) {
            session.id = id;
            store.insertSession(session);
        }
        store.activateSession(kActiveSession, {}, now);
        bool failed = false;
        active = *store.session(kActiveSession, &failed);
        hub = std::make_unique<SignalingHub>(&store, settings);
    }

    void run(const QByteArray &input)
    {
        if (firstInput)
            restore();
        syntheticLeft = maxSyntheticPerInput;
        int operations = 0;
        for (const QByteArray &line : input.split('\n')) {
            if (!line.isEmpty() && ++operations <= maxOperations)
                apply(line);
        }
        finish();
    }

private:
    // Each input starts from the same place: both parties proven, the
    // session active, no link unproven. The parties prove themselves by
    // their keys alone (the earlier protocol) to spare two signatures an
    // input; the signed proof is taken once, on the first.
    void restore()
    {
        settings.deviceAuthRequired = firstInput;
        if (!hub->isOnline(kHost.id) || !host)
            host = proveLink(kHost);
        if (!hub->isOnline(kViewer.id) || !viewer)
            viewer = proveLink(kViewer);
        hub->trackActiveSession(active);
        settings.deviceAuthRequired = true;
        firstInput = false;
    }

    // Back to where the input started, so that what it did is gone before the next.
    void finish()
    {
        for (QPointer<RecordingSignalingChannel> *link : {&newcomer, &impostor}) {
            if (*link)
                (*link)->drop();
            *link = nullptr;
        }
        for (RecordingSignalingChannel *link : {host.data(), viewer.data()}) {
            if (link) {
                link->drain();
                link->setBacklog(0);
            }
        }
        runPostedWork();
        restore();
        runPostedWork();
    }

    static void runPostedWork()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    RecordingSignalingChannel *openLink(const QString &deviceId)
    {
        QUrl url(QStringLiteral("ws://127.0.0.1/ws/signaling"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("device_id"), deviceId);
        url.setQuery(query);
        auto channel = std::make_unique<RecordingSignalingChannel>(url);
        RecordingSignalingChannel *link = channel.get();
        hub->attachChannel(std::move(channel));
        return link;
    }

    RecordingSignalingChannel *proveLink(const Device &device)
    {
        RecordingSignalingChannel *link = openLink(device.id);
        QJsonObject payload{{QStringLiteral("public_device_id"), device.id},
                            {QStringLiteral("public_key"), QString::fromLatin1(device.publicBlob.toBase64())}};
        if (settings.deviceAuthRequired) {
            const QJsonObject challenge = QJsonDocument::fromJson(link->lastSent()).object();
            const QString nonce = challenge.value(QStringLiteral("payload")).toObject().value(QStringLiteral("nonce")).toString();
            payload.insert(QStringLiteral("signature"),
                           DeviceSignature::signBase64(device.privateBlob,
                                                       DeviceSignature::signalingChallengeText(device.id, nonce)));
        }
        link->receiveText(envelope(QStringLiteral("register_device"), payload), 0);
        if (!hub->isOnline(device.id))
            qFatal("the harness could not prove %s", qPrintable(device.id));
        return link;
    }

    RecordingSignalingChannel *link(char name)
    {
        switch (name) {
        case 'h':
            return host;
        case 'v':
            return viewer;
        case 'w':
            if (!impostor)
                impostor = openLink(kHost.id);
            return impostor;
        case 'u':
            if (!newcomer)
                newcomer = openLink(kNewcomer.id);
            return newcomer;
        default:
            return nullptr;
        }
    }

    static QString deviceOf(char name)
    {
        return name == 'h' || name == 'w' ? kHost.id : name == 'v' ? kViewer.id : kNewcomer.id;
    }

    static QString kind(char index)
    {
        const QStringList &kinds = signalingkinds::all();
        const int i = (int(quint8(index)) - 'a') % int(kinds.size());
        return kinds.at(i < 0 ? i + kinds.size() : i);
    }

    void apply(const QByteArray &line)
    {
        if (line.size() < 2)
            return apply(line.at(0));
        const char op = line.at(0);
        const char name = line.at(1);
        const QByteArray rest = line.mid(2);
        const char operand = rest.isEmpty() ? 'a' : rest.at(0);
        // After the operand, a space starts the text.
        const QByteArray text = rest.mid(rest.indexOf(' ') + 1);
        RecordingSignalingChannel *channel = nullptr;
        if (op == 'B' || op == 'n') {
            if (syntheticLeft == 0)
                return;
            --syntheticLeft;
        }
        if (QByteArray("tfBnbqdx").contains(op)) {
            channel = link(name);
            if (!channel)
                return; // no such link, or gone earlier in this input
        }
        switch (op) {
        case 't':
            channel->receiveText(QString::fromUtf8(text), 0);
            break;
        case 'f':
            channel->receiveText(QString::fromUtf8(text), qsizetype(1) << qBound(0, rest.left(1).toInt(), 20));
            break;
        case 'B':
            channel->receiveText(paddedMessage(kind(operand), qBound<qsizetype>(0, rest.mid(2).toLongLong(), maxSyntheticBytes)), 0);
            break;
        case 'n':
            channel->receiveText(growingMessage(qBound(0, rest.toInt(), maxSyntheticNumbers)), 0);
            break;
        case 'b':
            channel->receiveBinary(text);
            break;
        case 'q':
            channel->setBacklog(qBound<qint64>(0, rest.toLongLong(), maxBacklogBytes));
            break;
        case 'd':
            channel->drain();
            break;
        case 'x':
            channel->drop();
            break;
        case 's':
            hub->sendToDevice(deviceOf(name), kind(operand), QJsonDocument::fromJson(text).object());
            break;
        default:
            break;
        }
    }

    void apply(char op)
    {
        if (op == 'k')
            settings.deviceAuthRequired = false;
        else if (op == 'e')
            runPostedWork();
    }

    QTemporaryDir folder;
    SqliteStore store;
    ServerSettings settings;
    std::unique_ptr<SignalingHub> hub;
    SessionRecord active;
    bool firstInput = true;
    int syntheticLeft = 0;
    QPointer<RecordingSignalingChannel> host;
    QPointer<RecordingSignalingChannel> viewer;
    QPointer<RecordingSignalingChannel> newcomer;
    QPointer<RecordingSignalingChannel> impostor;
};

void quiet(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // The hub's JSON log lines go to standard output; libFuzzer reports on standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness harness;
    harness.run(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
