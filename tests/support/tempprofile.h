#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace mirel::testsupport {

// A throw-away user profile: home, XDG folders and the temporary folder all
// inside one temporary directory, so a client started with it (in this
// process or as a child) sees an empty machine.
class TempProfile {
public:
    TempProfile();

    bool isValid() const;
    QString root() const;

    // Points this process's HOME, XDG_* and TMPDIR at the profile.
    void applyToThisProcess() const;
    // The environment for a child process that uses the profile.
    QProcessEnvironment environment() const;

    QString dataDirectory() const;
    QString configPath() const;
    QString clientLogPath() const;
    QString auditLogPath() const;
    QString keyFilePath() const;

private:
    QTemporaryDir directory;
};

// Lines of a JSON-lines file, each parsed; a missing file gives none.
QList<QJsonObject> readJsonLines(const QString &path);
// The records of a JSON-lines file whose "message" equals the text.
int countMessages(const QString &path, const QString &message);
QByteArray readFile(const QString &path);

// The path of a built program, from the build directory the tests were configured with.
QString builtProgram(const QString &relativePath);

} // namespace mirel::testsupport
