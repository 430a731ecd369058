/*
 * Builds a throw-away home inside one temporary directory and points the user-profile variables at
 * it, either in this process or in a child's environment. Both ways walk the same table of names
 * and suffixes appended to root(), so they agree. The path getters derive the client's data,
 * config, log and key files from that root. Free helpers read JSON-lines files and locate built
 * programs.
 */
#include "tempprofile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace mirel::testsupport {

namespace {

// Each row pairs a variable with a suffix under the root; HOME's empty suffix is the root itself,
// so root "/tmp/x" gives XDG_CONFIG_HOME "/tmp/x/.config".
const char *const profileVariables[][2] = {
    {"HOME", ""},
    {"XDG_DATA_HOME", "/.local/share"},
    {"XDG_CONFIG_HOME", "/.config"},
    {"XDG_CACHE_HOME", "/.cache"},
    {"XDG_STATE_HOME", "/.local/state"},
    {"TMPDIR", "/tmp"},
    {"XDG_RUNTIME_DIR", "/runtime"},
};

} // namespace

TempProfile::TempProfile()
{
    // Every folder in the table is created up front, so a client finds them existing.
    for (const auto &variable : profileVariables)
        QDir().mkpath(directory.path() + QString::fromLatin1(variable[1]));
    // Owner-only access (0700), the mode expected of a runtime directory.
    QFile::setPermissions(directory.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TempProfile::isValid() const
{
    return directory.isValid();
}

QString TempProfile::root() const
{
    return directory.path();
}

void TempProfile::applyToThisProcess() const
{
    for (const auto &variable : profileVariables)
        qputenv(variable[0], QFile::encodeName(root() + QString::fromLatin1(variable[1])));
}

QProcessEnvironment TempProfile::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &variable : profileVariables)
        env.insert(QString::fromLatin1(variable[0]), root() + QString::fromLatin1(variable[1]));
    return env;
}

QString TempProfile::dataDirectory() const
{
    return root() + QStringLiteral("/.local/share/Corvane/Corvane");
}

QString TempProfile::configPath() const
{
    return dataDirectory() + QStringLiteral("/config.json");
}

QString TempProfile::clientLogPath() const
{
    return dataDirectory() + QStringLiteral("/logs/client.log");
}

QString TempProfile::auditLogPath() const
{
    return dataDirectory() + QStringLiteral("/logs/audit.log");
}

QString TempProfile::keyFilePath() const
{
    return root() + QStringLiteral("/.config/Corvane/secret.key");
}

QList<QJsonObject> readJsonLines(const QString &path)
{
    QList<QJsonObject> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    while (!file.atEnd()) {
        // Lines are trimmed and blank ones skipped; a line that is not a JSON object still adds an
        // empty record.
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

int countMessages(const QString &path, const QString &message)
{
    int count = 0;
    for (const QJsonObject &record : readJsonLines(path))
        count += record.value(QStringLiteral("message")).toString() == message;
    return count;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString builtProgram(const QString &relativePath)
{
    // With the variable unset the result is "/" followed by the relative path.
    return qEnvironmentVariable("CORVANE_BIN_DIR") + QLatin1Char('/') + relativePath;
}

} // namespace mirel::testsupport
