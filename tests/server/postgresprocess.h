#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace mirel::servertest {

// A private PostgreSQL server for a test: Debian's initdb and postgres
// (/usr/lib/postgresql/*/bin) on a data folder in a temporary directory,
// listening on a free 127.0.0.1 port with its unix socket in that directory,
// password-checked for TCP. PostgreSQL refuses to run as root, so under root
// it runs as the "postgres" system user the package creates. Every wait is
// bounded; stop() (and the destructor) shut it down and wait for it.
class PostgresProcess
{
public:
    PostgresProcess() = default;
    ~PostgresProcess();

    PostgresProcess(const PostgresProcess &) = delete;
    PostgresProcess &operator=(const PostgresProcess &) = delete;

    // False with a reason a person can act on when PostgreSQL cannot start here.
    bool start(QString *whyNot);
    void stop();
    bool isRunning() const;

    quint16 port() const { return listenPort; }
    static QString user() { return QStringLiteral("corvane"); }
    QString password() const { return superuserPassword; }
    // postgresql://corvane:PASSWORD@127.0.0.1:PORT/DATABASE
    QString url(const QString &database) const;
    // Creates an empty database. The name is the test's own (letters, digits, _).
    bool createDatabase(const QString &name, QString *whyNot);
    // Runs one statement as the superuser on the database.
    bool execute(const QString &database, const QString &sql, QString *whyNot);

private:
    bool initialize(QString *whyNot);
    bool launch(QString *whyNot);
    void prepareProcess(QProcess *process) const;

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> server;
    QString binDir;
    QString superuserPassword;
    quint16 listenPort = 0;
    // Under root: the account the server processes run as.
    uint runAsUid = 0;
    uint runAsGid = 0;
    bool switchUser = false;
};

} // namespace mirel::servertest
