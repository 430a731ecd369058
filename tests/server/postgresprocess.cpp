/*
 * Runs a throwaway PostgreSQL server for tests. start picks the newest installed server, makes a
 * temporary folder, runs initdb, then launches postgres on a free loopback port, and retries only
 * when that port was taken in between. When the test runs as root, each child switches to the
 * postgres account before exec. Every child is tied to the test process, so it gets SIGINT if the
 * test dies. url and execute reach the server over TCP with the random superuser password written
 * during initialization, so they only work after start succeeds; stop, which the destructor also
 * runs, sends PostgreSQL's fast-shutdown signal and falls back to a kill.
 */
#include "postgresprocess.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace mirel::servertest {
namespace {

// initdb may take a minute, the server has 30 s to log that it is ready, and each shutdown wait
// gets 10 s.
constexpr int initdbTimeoutMs = 60000;
constexpr int readyTimeoutMs = 30000;
constexpr int stopTimeoutMs = 10000;
// Retrying only helps when another process took the probed port before postgres bound it.
constexpr int launchAttempts = 3;

// The newest installed server's bin folder, or empty.
QString findBinDir()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric collation sorts newest first, 16 before 9, where plain string order would put 9
    // first.
    std::sort(versions.begin(), versions.end(),
              [&numeric](const QString &a, const QString &b) { return numeric.compare(a, b) > 0; });
    for (const QString &version : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        // A version folder lacking either executable is skipped for the next older one.
        if (QFileInfo(bin + QStringLiteral("/postgres")).isExecutable()
            && QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    return {};
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port, which is released when probe goes out of scope, so
    // postgres may lose it to another process; 0 means none was found.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The first folder above path that others cannot pass through, or empty.
QString closedAncestor(const QString &path)
{
    for (QDir dir(path); !dir.isRoot(); ) {
        if (!dir.cdUp())
            break;
        // A folder without the others-execute bit stops the postgres user from reaching anything
        // below it.
        if (!(QFileInfo(dir.path()).permissions() & QFileDevice::ExeOther))
            return dir.path();
    }
    return {};
}

QString lastLines(const QByteArray &output)
{
    // Keeps the last four lines of merged output on one line, enough to show why initdb or
    // postgres stopped.
    return QString::fromLocal8Bit(output).trimmed().split(QLatin1Char('\n')).mid(-4).join(QStringLiteral(" / "));
}

} // namespace

PostgresProcess::~PostgresProcess()
{
    stop();
}

bool PostgresProcess::start(QString *whyNot)
{
    // A second start on a running server changes nothing and succeeds.
    if (isRunning())
        return true;
    binDir = findBinDir();
    if (binDir.isEmpty()) {
        *whyNot = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres; "
                                 "scripts/setup installs it)");
        return false;
    }
    switchUser = ::geteuid() == 0;
    if (switchUser) {
        const passwd *account = ::getpwnam("postgres");
        if (!account) {
            *whyNot = QStringLiteral("PostgreSQL refuses to run as root and there is no \"postgres\" user to run it as");
            return false;
        }
        runAsUid = account->pw_uid;
        runAsGid = account->pw_gid;
    }
    // QTemporaryDir removes the folder and all data in it when folder is reset or this object is
    // destroyed.
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvane-pg-XXXXXX"));
    if (!folder->isValid()) {
        *whyNot = QStringLiteral("cannot make a temporary folder: %1").arg(folder->errorString());
        return false;
    }
    if (switchUser) {
        if (const QString closed = closedAncestor(folder->path()); !closed.isEmpty()) {
            *whyNot = QStringLiteral("the postgres user cannot pass through %1 (set TMPDIR elsewhere)").arg(closed);
            return false;
        }
        // Only the top folder is handed over; initdb, running as postgres, creates data inside it.
        if (::chown(QFile::encodeName(folder->path()).constData(), runAsUid, runAsGid) != 0) {
            *whyNot = QStringLiteral("cannot hand %1 to the postgres user").arg(folder->path());
            return false;
        }
    }
    return initialize(whyNot) && launch(whyNot);
}

void PostgresProcess::prepareProcess(QProcess *process) const
{
    // Merged channels let launch search one stream for the readiness line.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setWorkingDirectory(folder->path());
    // Copied into locals so the lambda captures plain values and reads no member after fork.
    const uid_t uid = runAsUid;
    const gid_t gid = runAsGid;
    // The test's pid is taken before fork so the child can compare it with getppid.
    const pid_t test = ::getpid();
    // Between fork and exec: only async-signal-safe calls.
    process->setChildProcessModifier([switchUser = switchUser, uid, gid, test]() {
        // Supplementary groups go first and setgid comes before setuid, because once the user has
        // changed the group can no longer be changed; exit code 126 marks a failed switch.
        if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        // A test that dies (a crash, a fatal QFETCH) still stops its server:
        // SIGINT is PostgreSQL's fast shutdown. Set after setuid, which clears it.
        if (::prctl(PR_SET_PDEATHSIG, SIGINT) != 0 || ::getppid() != test)
            ::_exit(126);
    });
}

bool PostgresProcess::initialize(QString *whyNot)
{
    // Base-36 text of a random 64-bit number, passed to initdb through a file rather than on the
    // command line.
    superuserPassword = QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString passwordFile = folder->filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(superuserPassword.toLatin1()) < 0) {
        *whyNot = QStringLiteral("cannot write %1").arg(passwordFile);
        return false;
    }
    file.close();
    // Handed to postgres so initdb, running as that user, can read it.
    if (switchUser && ::chown(QFile::encodeName(passwordFile).constData(), runAsUid, runAsGid) != 0) {
        *whyNot = QStringLiteral("cannot hand %1 to the postgres user").arg(passwordFile);
        return false;
    }

    QProcess initdb;
    prepareProcess(&initdb);
    // Local socket connections are trusted while TCP needs the password; -U sets the superuser
    // name that user() returns.
    initdb.start(binDir + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), folder->filePath(QStringLiteral("data")), QStringLiteral("-U"), user(),
                  QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth-local=trust"),
                  QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")});
    const bool finished = initdb.waitForFinished(initdbTimeoutMs);
    if (finished && initdb.exitStatus() == QProcess::NormalExit && initdb.exitCode() == 0)
        return true;
    // A timed-out initdb is killed and reaped before its output is read.
    if (!finished) {
        initdb.kill();
        initdb.waitForFinished(stopTimeoutMs);
    }
    *whyNot = QStringLiteral("initdb failed: %1").arg(lastLines(initdb.readAll()));
    return false;
}

bool PostgresProcess::launch(QString *whyNot)
{
    for (int attempt = 0; attempt < launchAttempts; ++attempt) {
        listenPort = freeLoopbackPort();
        // Each attempt makes a new QProcess; stop on a failed attempt resets it.
        server = std::make_unique<QProcess>();
        prepareProcess(server.get());
        // -k puts the Unix socket in the temporary folder, not a system folder.
        server->start(binDir + QStringLiteral("/postgres"),
                      {QStringLiteral("-D"), folder->filePath(QStringLiteral("data")), QStringLiteral("-p"),
                       QString::number(listenPort), QStringLiteral("-k"), folder->path(),
                       QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                       // A throwaway database: durability only costs time.
                       QStringLiteral("-c"), QStringLiteral("fsync=off"),
                       QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
                       QStringLiteral("-c"), QStringLiteral("full_page_writes=off")});
        QByteArray output;
        const QDeadlineTimer deadline(readyTimeoutMs);
        // Waits at most 200 ms per step until the readiness line appears, the process exits or the
        // deadline passes; output accumulates so a line split across two reads is still found.
        while (!deadline.hasExpired() && server->state() != QProcess::NotRunning
               && !output.contains("ready to accept connections")) {
            server->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
            output += server->readAll();
        }
        if (output.contains("ready to accept connections"))
            return true;
        stop();
        *whyNot = QStringLiteral("postgres did not start: %1").arg(lastLines(output));
        if (!output.contains("could not bind"))
            return false; // only a port taken meanwhile is worth another try
    }
    return false;
}

void PostgresProcess::stop()
{
    if (!server)
        return;
    if (server->state() != QProcess::NotRunning) {
        // SIGINT is PostgreSQL's fast shutdown: clients are disconnected.
        ::kill(pid_t(server->processId()), SIGINT);
        // If fast shutdown takes over 10 s, a kill follows, with one more bounded wait to reap the
        // process.
        if (!server->waitForFinished(stopTimeoutMs)) {
            server->kill();
            server->waitForFinished(stopTimeoutMs);
        }
    }
    server.reset();
}

bool PostgresProcess::isRunning() const
{
    return server && server->state() == QProcess::Running;
}

QString PostgresProcess::url(const QString &database) const
{
    // The base-36 password holds only digits and lower-case letters, so it needs no escaping in
    // the URL.
    return QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4").arg(user(), superuserPassword).arg(listenPort).arg(database);
}

bool PostgresProcess::createDatabase(const QString &name, QString *whyNot)
{
    // Only lower-case letters, digits and underscores, not starting with a digit, so the name can
    // go into the statement unquoted.
    static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!plainName.match(name).hasMatch()) {
        *whyNot = QStringLiteral("not a plain database name: %1").arg(name);
        return false;
    }
    // CREATE DATABASE takes no bound name; it was checked above.
    return execute(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name, whyNot);
}

bool PostgresProcess::execute(const QString &database, const QString &sql, QString *whyNot)
{
    // A fresh connection name on each call, so calls never reuse or replace a registered
    // connection.
    const QString connection = QStringLiteral("postgres-direct-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(listenPort);
        db.setDatabaseName(database);
        db.setUserName(user());
        db.setPassword(superuserPassword);
        // connect_timeout bounds the wait when the server cannot be reached.
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (db.open()) {
            QSqlQuery query(db);
            done = query.exec(sql);
            if (!done)
                *whyNot = query.lastError().text();
        } else {
            *whyNot = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

} // namespace mirel::servertest
