// What both sides read off the wire: kind names and the permission object.
#include "protocol/permissionform.h"
#include "protocol/signalingkind.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace mirel::protocol;

class WireFormTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindReadsBackFromItsName()
    {
        // The count is pinned at 18, so adding a kind fails here until the test is updated; each
        // kind must then come back from its own name.
        QCOMPARE(allKinds().size(), 18);
        for (const SignalingMessageType kind : allKinds())
            QCOMPARE(kindFromWireName(wireName(kind)), kind);
    }

    // Names must match exactly: case, surrounding whitespace and an embedded NUL each make the
    // name unknown.
    void onlyExactNamesAreKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("capitalised") << QStringLiteral("Heartbeat");
        QTest::newRow("leading space") << QStringLiteral(" heartbeat");
        QTest::newRow("trailing NUL") << QStringLiteral("heartbeat") + QChar(0);
        QTest::newRow("empty") << QString();
        QTest::newRow("not ours") << QStringLiteral("clipboard_update");
    }

    void onlyExactNamesAreKinds()
    {
        QFETCH(QString, name);
        QVERIFY(!kindFromWireName(name));
    }

    void permissionObjectIsExactlyTheFiveBooleans_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("normalized");
        // Missing or non-boolean fields take these defaults, where only view_screen is true;
        // unknown keys are dropped, and the compact output lists keys in sorted order.
        const QByteArray defaults = R"({"clipboard":false,"control_input":false,"file_transfer":false,"system_audio":false,"view_screen":true})";
        QTest::newRow("nothing") << QByteArray("null") << defaults;
        QTest::newRow("not booleans") << QByteArray(R"({"view_screen":0,"control_input":"true","clipboard":null})") << defaults;
        QTest::newRow("all given, one extra")
            << QByteArray(R"({"view_screen":false,"control_input":true,"clipboard":true,"file_transfer":true,"system_audio":true,"admin":true})")
            << QByteArray(R"({"clipboard":true,"control_input":true,"file_transfer":true,"system_audio":true,"view_screen":false})");
    }

    void permissionObjectIsExactlyTheFiveBooleans()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, normalized);
        // Wrapping in an array lets fromJson take a bare null, which it refuses as a top-level
        // document.
        const QJsonValue value = QJsonDocument::fromJson("[" + given + "]").array().first();
        QCOMPARE(QJsonDocument(normalizePermissions(value)).toJson(QJsonDocument::Compact), normalized);
    }
};

QTEST_GUILESS_MAIN(WireFormTest)
#include "tst_protocol_wire.moc"
