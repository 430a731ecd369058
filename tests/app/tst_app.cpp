/*
 * Tests the program at start-up in two ways. Some cases launch the built executable as child
 * processes, each on its own temporary profile, and read the JSON log and config it writes. Others
 * call run() on an Application built in this process, on a profile that main applies first. A
 * timer-driven helper answers the message boxes that run() raises and records their text and icon.
 * Qt runs the slots in declaration order, and the single-instance case leaves a stale guard behind
 * for the unreadable-config case.
 */
#include "app/application.h"
#include "tempprofile.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace mirel;
using namespace mirel::testsupport;

namespace {

// The log message of a finished start; the tests count it to know how many starts have completed.
const QString initializedLine = QStringLiteral("Session controller initialized.");

QString corvaneProgram()
{
    return builtProgram(QStringLiteral("src/corvane"));
}

// A running copy of the real program with a given profile.
class ClientProcess {
public:
    // The profile's environment points the child at the temporary folders, and forwarded channels
    // put its output into the test's own output.
    explicit ClientProcess(const TempProfile &profile, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(profile.environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(corvaneProgram(), arguments);
    }
    ~ClientProcess() { kill(); }
    // SIGKILL gives the program no chance to clean up, as in a crash. The wait of up to five
    // seconds lets the process be reaped, and a process that has already ended is left alone.
    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

// Answers the next message box of this process and remembers what it said.
class MessageBoxAnswerer : public QObject {
public:
    // Polls every 20 ms because run() blocks inside the box's own modal loop, which still fires
    // timers, so the lambda finds the box as the active modal widget and clicks Ok. Any later box
    // is answered as well and overwrites text and icon.
    MessageBoxAnswerer()
    {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
    }
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

private:
    QTimer poll;
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
public:
    ApplicationTest(Application *app, const TempProfile *profile) : app(app), ownProfile(profile) {}

private:
    Application *app;
    const TempProfile *ownProfile;

private Q_SLOTS:
    // Service mode needs the exact, case-sensitive switch anywhere among the arguments; an
    // upper-case spelling starts normally.
    void serviceSwitchIsExactAndCaseSensitive_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("serviceMode");
        QTest::newRow("alone") << QStringList{QStringLiteral("--service")} << true;
        QTest::newRow("among others") << QStringList{QStringLiteral("-x"), QStringLiteral("--service")} << true;
        QTest::newRow("other case") << QStringList{QStringLiteral("--SERVICE")} << false;
    }

    void serviceSwitchIsExactAndCaseSensitive()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, serviceMode);
        TempProfile profile;
        ClientProcess client(profile, arguments);
        const QString serviceLine = QStringLiteral("Service mode was requested, but the service host is still a scaffold.");
        // In service mode the program exits cleanly on its own, after writing one service record
        // and without creating a config file.
        if (serviceMode) {
            QVERIFY(client.process.waitForFinished(15000));
            QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(client.process.exitCode(), 0);
            const auto records = readJsonLines(profile.clientLogPath());
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().value(QStringLiteral("category")).toString(), QStringLiteral("service"));
            QCOMPARE(records.first().value(QStringLiteral("message")).toString(), serviceLine);
            QVERIFY(!QFile::exists(profile.configPath()));
        } else {
            // Otherwise it starts and keeps running, so the test waits for the initialized line;
            // the ClientProcess destructor kills it afterwards.
            QTRY_VERIFY_WITH_TIMEOUT(countMessages(profile.clientLogPath(), initializedLine) == 1, 15000);
            QCOMPARE(countMessages(profile.clientLogPath(), serviceLine), 0);
        }
    }

    void firstStartCreatesIdentityAndLaterStartsKeepIt()
    {
        TempProfile profile;
        QString firstId;
        // Both starts share one profile: the first creates the identity, and the second must load
        // the same public id instead of making a new one.
        for (int start = 1; start <= 2; ++start) {
            ClientProcess client(profile);
            // Each start adds one initialized line, so after start n the count is n.
            QTRY_VERIFY_WITH_TIMEOUT(countMessages(profile.clientLogPath(), initializedLine) == start, 15000);
            const QJsonObject config = QJsonDocument::fromJson(readFile(profile.configPath())).object();
            for (const char *key : {"device.public_id", "device.fingerprint", "device.public_key"})
                QVERIFY2(!config.value(QLatin1String(key)).toString().isEmpty(), key);
            // The private key sits under the nested secrets object, not among the top-level keys.
            QVERIFY(!config.value(QStringLiteral("secrets")).toObject().value(QStringLiteral("device.private_key")).toString().isEmpty());
            const QString id = config.value(QStringLiteral("device.public_id")).toString();
            if (start == 1)
                firstId = id;
            QCOMPARE(id, firstId);
        }
        const auto records = readJsonLines(profile.clientLogPath());
        QCOMPARE(records.first().value(QStringLiteral("message")).toString(), QStringLiteral("Application starting."));
        QCOMPARE(records.first().value(QStringLiteral("app")).toString(), QStringLiteral("Corvane"));
        QCOMPARE(countMessages(profile.clientLogPath(), QStringLiteral("Application starting.")), 2);
        // Both starts logged that they were starting, but the identity was created only once.
        QCOMPARE(countMessages(profile.clientLogPath(), QStringLiteral("Created device identity.")), 1);
        QVERIFY(QFile::exists(profile.keyFilePath()));
    }

    // Runs with this process's own profile: the guard key depends on the temporary folder.
    void secondCopyIsRefusedAndAKilledCopyDoesNotLockOut()
    {
        // The first copy runs as a child on this process's profile and holds the single-instance
        // guard once it is initialized.
        auto first = std::make_unique<ClientProcess>(*ownProfile);
        QTRY_VERIFY_WITH_TIMEOUT(countMessages(ownProfile->clientLogPath(), initializedLine) == 1, 15000);
        const QByteArray logBefore = readFile(ownProfile->clientLogPath());
        const QByteArray configBefore = readFile(ownProfile->configPath());

        MessageBoxAnswerer answerer;
        // The refused second start returns 0 after an information box and must not touch the log
        // or the config, which are checked byte for byte.
        QCOMPARE(app->run(), 0);
        QCOMPARE(answerer.text, QStringLiteral("Corvane is already running."));
        QCOMPARE(answerer.icon, QMessageBox::Information);
        QCOMPARE(readFile(ownProfile->clientLogPath()), logBefore);
        QCOMPARE(readFile(ownProfile->configPath()), configBefore);

        // A copy killed without clean-up must not lock out the next one: the guard it leaves is
        // stale, and a new child still reaches the second initialized line.
        first->kill();
        ClientProcess next(*ownProfile);
        QTRY_VERIFY_WITH_TIMEOUT(countMessages(ownProfile->clientLogPath(), initializedLine) == 2, 15000);
        next.kill(); // leaves a stale guard behind for the next case
    }

    void unreadableConfigEndsTheStart()
    {
        // A directory in place of the config file makes opening it for reading fail, and removing
        // the log leaves the two expected records as the only ones.
        QFile::remove(ownProfile->configPath());
        QVERIFY(QDir().mkpath(ownProfile->configPath()));
        QFile::remove(ownProfile->clientLogPath());

        MessageBoxAnswerer answerer;
        // The stale guard from the previous case does not count as a running copy, so the start
        // goes on to fail at the config with 1 and a critical box.
        QCOMPARE(app->run(), 1);
        QCOMPARE(answerer.text, QStringLiteral("Unable to start Corvane. See local logs for details."));
        QCOMPARE(answerer.icon, QMessageBox::Critical);
        const auto records = readJsonLines(ownProfile->clientLogPath());
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].value(QStringLiteral("message")).toString(), QStringLiteral("Application starting."));
        QCOMPARE(records[1].value(QStringLiteral("message")).toString(), QStringLiteral("Unable to open config store for reading."));
        QCOMPARE(records[1].value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    }
};

// The profile is applied before Application is constructed, so run() inside the tests uses it; the
// profile also outlives the test object.
int main(int argc, char **argv)
{
    TempProfile profile;
    profile.applyToThisProcess();
    Application app(argc, argv);
    ApplicationTest test(&app, &profile);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"
