/*
 * Checks the signaling envelope codec through messageTypeName, serializeSignalingMessage and
 * parseSignalingMessage. Each of the 18 type codes must map to its wire name and survive a
 * serialize-then-parse round trip. Codes outside the table must serialize as error. Output must be
 * compact UTF-8 with exactly a payload member and a type member. A payload that is not a JSON
 * object must parse as an empty one.
 */
#include "network/signalingmessage.h"

#include <QJsonDocument>
#include <QtTest>

using namespace mirel::network;

class SignalingMessageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindHasItsWireNameAndRoundTrips_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("wireName");
        // The array is in enum order: entry i must be the wire name of SignalingMessageType(i).
        const char *const names[] = {
            "register_device", "heartbeat", "generate_one_time_code", "connect_request",
            "incoming_request", "accept_request", "reject_request", "permission_update",
            "webrtc_offer", "webrtc_answer", "ice_candidate", "session_started",
            "session_ended", "screen_frame", "input_event", "quality_mode_update", "error",
            "auth_challenge",
        };
        // The 18 matches the array length, so adding a type means extending both.
        for (int code = 0; code < 18; ++code)
            QTest::addRow("%s", names[code]) << code << QString::fromLatin1(names[code]);
    }

    void everyKindHasItsWireNameAndRoundTrips()
    {
        QFETCH(int, code);
        QFETCH(QString, wireName);
        // The cast relies on the enum values running from 0 to 17 in the array's order.
        const auto type = static_cast<SignalingMessageType>(code);
        QCOMPARE(messageTypeName(type), wireName);

        const QJsonObject payload{{QStringLiteral("session_id"), QStringLiteral("s-1")}};
        // Parsing the serialized bytes must give back the same type and an equal payload.
        const auto parsed = parseSignalingMessage(serializeSignalingMessage({type, payload}));
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->type, type);
        QCOMPARE(parsed->payload, payload);
    }

    // Code 16 is Error itself, while 18 and -1 lie outside the table, yet all three must serialize
    // with type error and an empty payload.
    void codesOutsideTheTableTravelAsError_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("error's own code") << 16;
        QTest::newRow("one past the table") << 18;
        QTest::newRow("negative") << -1;
    }

    void codesOutsideTheTableTravelAsError()
    {
        QFETCH(int, code);
        const QByteArray wire = serializeSignalingMessage({static_cast<SignalingMessageType>(code), {}});
        // The output is compact, with payload written before type.
        QCOMPARE(wire, QByteArray(R"({"payload":{},"type":"error"})"));
    }

    void envelopeIsCompactUtf8WithExactlyTwoMembers()
    {
        // The non-ASCII value checks the UTF-8 encoding. The expected text lists region before
        // requester_name because QJsonObject keeps its keys sorted.
        const QJsonObject payload{{QStringLiteral("requester_name"), QStringLiteral("Zoë")},
                                  {QStringLiteral("region"), QStringLiteral("EU")}};
        const QByteArray wire = serializeSignalingMessage({SignalingMessageType::IncomingRequest, payload});
        QCOMPARE(wire, QStringLiteral(R"({"payload":{"region":"EU","requester_name":"Zoë"},"type":"incoming_request"})")
                           .toUtf8());
    }

    void payloadThatIsNotAnObjectReadsAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // A missing, array, string or null payload is still accepted, since only the type has to
        // be valid.
        QTest::newRow("missing") << QByteArray(R"({"type":"heartbeat"})");
        QTest::newRow("array") << QByteArray(R"({"type":"heartbeat","payload":[1,2]})");
        QTest::newRow("text") << QByteArray(R"({"type":"heartbeat","payload":"x"})");
        QTest::newRow("null") << QByteArray(R"({"type":"heartbeat","payload":null})");
    }

    void payloadThatIsNotAnObjectReadsAsEmpty()
    {
        QFETCH(QByteArray, frame);
        const auto parsed = parseSignalingMessage(frame);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->type, SignalingMessageType::Heartbeat);
        // The frame still parses as a Heartbeat, with the non-object payload replaced by an empty
        // object.
        QVERIFY(parsed->payload.isEmpty());
    }
};

int runSignalingMessageTest(int argc, char **argv)
{
    SignalingMessageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "signalingmessagetest.moc"
