#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace mirel::testsupport {

// A Wine prefix of one test's own: a copy of a template prefix that is made
// once per build folder (wineboot takes 10 s and more, the copy well under
// one, as program images are hard-linked). Its Wine processes end with it.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    // False when the template or the copy could not be made; error() says why.
    bool isValid() const;
    QString error() const;

    QString path() const;
    // C:\users\<name> of the Unix user running Wine.
    QString userFolder() const;
    QString roamingAppData() const;
    QString localAppData() const;

    // Starts a program under wine64: a Unix path to an .exe, or a Windows
    // name such as msiexec.
    void start(QProcess &process, const QString &program, const QStringList &arguments = {}) const;
    // Runs it to its end; its exit code, or -1 when it failed or timed out
    // (then it is killed).
    int run(const QString &program, const QStringList &arguments = {}, int timeoutMs = 60000,
            QByteArray *output = nullptr) const;

    // The Windows path of a Unix path, through Wine's Z: drive.
    static QString windowsPath(const QString &unixPath);
    // What start() gives the program; for programs started some other way.
    QProcessEnvironment environment() const;

private:
    void killServer() const;

    QTemporaryDir directory;
    QString failure;
};

} // namespace mirel::testsupport
