/*
 * Exercises the process-wide ClientLog, which writes one JSON object per line to logs/client.log
 * under the directory given to initialize, or under appDataDirectory() before any initialize call.
 * The class has no init slot, so state carries over between tests, and QtTest runs slots in
 * declaration order. The tests cover the pre-initialize path, fixed record members that caller
 * fields cannot replace, silent loss when the logs folder cannot be made, and concurrent writers
 * producing whole lines.
 */
#include "storage/clientlog.h"
#include "tempprofile.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

using namespace mirel;
using namespace mirel::testsupport;

class ClientLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Works only while no ClientLog::initialize call has run in the process; being the first slot
    // gives it that. A count of 1 also needs the file to start empty.
    void writeBeforeInitializeUsesDataDirectory()
    {
        ClientLog::info(QStringLiteral("app"), QStringLiteral("early"));
        const auto records = readJsonLines(appDataDirectory() + QStringLiteral("/logs/client.log"));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value(QStringLiteral("message")).toString(), QStringLiteral("early"));
    }

    void recordHasFixedMembersThatFieldsCannotOverride()
    {
        QTemporaryDir dir;
        ClientLog::initialize(dir.path());
        // The message holds a newline, and the fields try to replace message and level.
        // status_code is an ordinary field and passes through as a number.
        ClientLog::warning(QStringLiteral("network"), QStringLiteral("two\nlines"),
                           {{QStringLiteral("message"), QStringLiteral("forged")},
                            {QStringLiteral("level"), QStringLiteral("debug")},
                            {QStringLiteral("status_code"), 502}});

        const QByteArray content = readFile(dir.path() + QStringLiteral("/logs/client.log"));
        // One newline in the whole file shows the message's newline was escaped inside the JSON
        // string, so the record stays on one line.
        QCOMPARE(content.count('\n'), 1);
        const QJsonObject record = readJsonLines(dir.path() + QStringLiteral("/logs/client.log")).first();
        QCOMPARE(record.value(QStringLiteral("message")).toString(), QStringLiteral("two\nlines"));
        QCOMPARE(record.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
        QCOMPARE(record.value(QStringLiteral("category")).toString(), QStringLiteral("network"));
        QCOMPARE(record.value(QStringLiteral("app")).toString(), QStringLiteral("Corvane"));
        QCOMPARE(record.value(QStringLiteral("status_code")).toInt(), 502);
        const QString timestamp = record.value(QStringLiteral("timestamp")).toString();
        // The timestamp format is a four-digit year, a T separator, milliseconds, and a trailing Z
        // for UTC.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                    .match(timestamp).hasMatch());
    }

    void unwritableDirectoryIsSilent()
    {
        QTemporaryDir dir;
        const QString blocker = dir.path() + QStringLiteral("/file");
        QFile(blocker).open(QIODevice::WriteOnly);
        // A regular file stands in the path, so no logs folder can be made below it.
        ClientLog::initialize(blocker); // "logs" cannot be created below a file
        // The write must neither crash nor create anything; the error is simply dropped.
        ClientLog::error(QStringLiteral("app"), QStringLiteral("lost"));
        QVERIFY(!QFile::exists(blocker + QStringLiteral("/logs/client.log")));
    }

    // Four threads of 200 records give 800. Each record is padded past 500 bytes, which makes
    // overlapping writes likely to split lines if writes are not serialised.
    void concurrentWritersNeverInterleave()
    {
        QTemporaryDir dir;
        ClientLog::initialize(dir.path());
        constexpr int threads = 4;
        constexpr int perThread = 200;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    ClientLog::info(QStringLiteral("app"), QStringLiteral("record"),
                                    {{QStringLiteral("thread"), t}, {QStringLiteral("padding"), QString(500, u'x')}});
            });
        for (auto &writer : writers)
            writer.join();
        const auto records = readJsonLines(dir.path() + QStringLiteral("/logs/client.log"));
        // All 800 records come back whole, each with its own message intact.
        QCOMPARE(records.size(), threads * perThread);
        for (const QJsonObject &record : records)
            QCOMPARE(record.value(QStringLiteral("message")).toString(), QStringLiteral("record"));
    }
};

int runClientLogTest(int argc, char **argv)
{
    ClientLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "clientlogtest.moc"
