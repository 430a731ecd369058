/*
 * Checks the placeholder network services. Four types must be creatable by name through the
 * meta-type system. WebRtcSession must move between its string states, emit its signals and write
 * a JSON log line when it makes an offer. A default NetworkQualityMonitor must report zeroed stats
 * and an automatic suggestion. Each data function feeds rows through QFETCH into the slot of the
 * same name, and each slot builds its own session or monitor, so no state carries over between
 * rows.
 */
#include "network/networkqualitymonitor.h"
#include "network/signalingmessage.h"
#include "network/webrtcsession.h"
#include "storage/clientlog.h"
#include "tempprofile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mirel;
using namespace mirel::network;
using namespace mirel::testsupport;

class PlaceholderServicesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typesAreCreatableByName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("message") << QByteArray("mirel::network::SignalingMessage");
        QTest::newRow("media session") << QByteArray("mirel::network::WebRtcSession");
        QTest::newRow("stats") << QByteArray("mirel::network::NetworkStats");
        QTest::newRow("monitor") << QByteArray("mirel::network::NetworkQualityMonitor");
    }

    void typesAreCreatableByName()
    {
        QFETCH(QByteArray, name);
        // fromName gives an invalid QMetaType when no type was registered under that exact
        // qualified name, so isValid catches a missing registration.
        const QMetaType type = QMetaType::fromName(name);
        QVERIFY(type.isValid());
        // create() default-constructs through the meta-type, so the type must also be
        // default-constructible; destroy releases the instance through the same meta-type.
        void *instance = type.create();
        QVERIFY(instance);
        type.destroy(instance);
    }

    void offerProducesThePlaceholderDescription()
    {
        // ClientLog is pointed at this fresh directory, and the test later reads logs/client.log
        // inside it.
        QTemporaryDir logDirectory;
        ClientLog::initialize(logDirectory.path());
        WebRtcSession session;
        // The spies are attached before createOffer so they count exactly the emissions that call
        // makes.
        QSignalSpy states(&session, &WebRtcSession::stateChanged);
        QSignalSpy descriptions(&session, &WebRtcSession::localDescriptionReady);

        QVERIFY(session.createOffer(QStringLiteral("s-42")));
        QCOMPARE(session.state(), QStringLiteral("offering"));
        QCOMPARE(session.sessionId(), QStringLiteral("s-42"));
        QCOMPARE(states.size(), 1);
        QCOMPARE(descriptions.size(), 1);
        // localDescriptionReady carries the description type first and the SDP text second.
        QCOMPARE(descriptions.first().at(0).toString(), QStringLiteral("offer"));
        QCOMPARE(descriptions.first().at(1).toString(),
                 QStringLiteral("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=CorvanePlaceholder\r\n"));

        // The newest line is taken because the offer's record is the last thing logged.
        const QJsonObject logged = readJsonLines(logDirectory.path() + QStringLiteral("/logs/client.log")).last();
        QCOMPARE(logged.value(QStringLiteral("category")).toString(), QStringLiteral("webrtc"));
        QCOMPARE(logged.value(QStringLiteral("message")).toString(), QStringLiteral("Created placeholder WebRTC offer."));
        QCOMPARE(logged.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-42"));
    }

    // The rows show the match is exact and case-sensitive: only "answer" leads to connected, while
    // "offer", "Answer" and an empty string all end in negotiating.
    void remoteDescriptionTypeDecidesTheState_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("state");
        QTest::newRow("answer") << QStringLiteral("answer") << QStringLiteral("connected");
        QTest::newRow("offer") << QStringLiteral("offer") << QStringLiteral("negotiating");
        QTest::newRow("capitalised answer") << QStringLiteral("Answer") << QStringLiteral("negotiating");
        QTest::newRow("empty") << QString() << QStringLiteral("negotiating");
    }

    void remoteDescriptionTypeDecidesTheState()
    {
        QFETCH(QString, type);
        QFETCH(QString, state);
        WebRtcSession session;
        QSignalSpy states(&session, &WebRtcSession::stateChanged);
        // applyRemoteDescription reports success even for the empty type, and it emits exactly one
        // state change.
        QVERIFY(session.applyRemoteDescription(type));
        QCOMPARE(session.state(), state);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().first().toString(), state);
    }

    void sessionCanBeClosedFromAnyStateAndEchoesCandidates()
    {
        WebRtcSession session;
        // A new session starts idle.
        QCOMPARE(session.state(), QStringLiteral("idle"));
        QSignalSpy candidates(&session, &WebRtcSession::localIceCandidateReady);
        // The candidate comes straight back, unchanged, through localIceCandidateReady.
        QVERIFY(session.addIceCandidate(QStringLiteral("candidate:1 1 udp 1 127.0.0.1 9 typ host")));
        QCOMPARE(candidates.first().first().toString(), QStringLiteral("candidate:1 1 udp 1 127.0.0.1 9 typ host"));

        session.close();
        QCOMPARE(session.state(), QStringLiteral("closed"));
        // createOffer still succeeds after close, so closed does not block a new offer.
        QVERIFY(session.createOffer(QStringLiteral("s-2")));
        QCOMPARE(session.state(), QStringLiteral("offering"));
    }

    void interfaceCastResolvesToTheInterfacePart()
    {
        WebRtcSession session;
        QObject *object = &session;
        // Comparing with static_cast checks that qobject_cast returns the address of the interface
        // subobject, not just the QObject address reinterpreted.
        IWebRtcSession *media = qobject_cast<IWebRtcSession *>(object);
        QCOMPARE(media, static_cast<IWebRtcSession *>(&session));
    }

    void defaultMonitorHoldsZeroStatsAndAutoAdvice()
    {
        // The monitor is default-constructed and has been given no samples.
        NetworkQualityMonitor monitor;
        const NetworkStats stats = monitor.stats();
        QCOMPARE(stats.roundTripMs, 0);
        QCOMPARE(stats.jitterMs, 0);
        QCOMPARE(stats.packetLossPermille, 0);
        QCOMPARE(stats.bitrateKbps, 0);
        QCOMPARE(monitor.suggestion(), QStringLiteral("Auto Recommended"));
    }
};

// Called from main; qExec returns zero only when every test in this object passes.
int runPlaceholderServicesTest(int argc, char **argv)
{
    PlaceholderServicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "placeholderservicestest.moc"
