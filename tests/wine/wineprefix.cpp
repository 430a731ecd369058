/*
 * Makes per-test Wine prefixes from one shared template prefix. ensureTemplate holds a lock file,
 * boots a template with wineboot into a ".new" folder and waits for its wineserver to finish. It
 * then renames the folder into place and stamps it with the output of wine --version, rebuilding
 * only when that output changes. The constructor copies the template into a temporary folder
 * beside it and adds a home folder. environment() gives WINEPREFIX and that HOME to every program
 * started through start or run, and the destructor kills the prefix's wineserver only when
 * construction succeeded.
 */
#include "wineprefix.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <filesystem>
#include <system_error>

namespace mirel::testsupport {

namespace {

namespace fs = std::filesystem;

const QString wine = QStringLiteral("/usr/lib/wine/wine64");
const QString wineServer = QStringLiteral("/usr/lib/wine/wineserver");
const QString templatePath = QStringLiteral(CORVANE_WINE_TEMPLATE_DIR);

// The base that every Wine process here gets: the system environment, with this prefix and home
// put in its place.
QProcessEnvironment wineEnvironment(const QString &prefix, const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No prompts for Wine's Mono or Gecko, and no menu entries on the host
    // for the shortcuts an installer makes.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    // The programs must find their DLLs beside themselves, nowhere else.
    environment.remove(QStringLiteral("WINEPATH"));
    return environment;
}

QByteArray wineVersion()
{
    QProcess process;
    process.start(wine, {QStringLiteral("--version")});
    process.waitForFinished(10000);
    // Trimmed, so the stamp written later compares equal to the next run's output despite the
    // trailing newline.
    return process.readAllStandardOutput().trimmed();
}

// Makes the template once, and again when Wine changed; a made template is
// renamed into place, so an interrupted run leaves none half made.
bool ensureTemplate(QString *error)
{
    QLockFile lock(templatePath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    // lock() blocks until another process checking or building the template lets go, so only one
    // builds it at a time.
    if (!lock.lock()) {
        *error = QStringLiteral("cannot lock the template prefix");
        return false;
    }
    const QString stampPath = templatePath + QStringLiteral(".version");
    const QByteArray version = wineVersion();
    QFile stamp(stampPath);
    // The stamp is opened only when the template folder exists. A stamp left behind after the
    // folder was removed still leads to a rebuild.
    if (QDir(templatePath).exists() && stamp.open(QIODevice::ReadOnly) && stamp.readAll() == version)
        return true;
    // Closed so that the same QFile can be reopened for writing once the new template is in place.
    stamp.close();

    const QString fresh = templatePath + QStringLiteral(".new");
    // Clears a half-made template from an interrupted run, then the outdated template.
    QDir(fresh).removeRecursively();
    QDir(templatePath).removeRecursively();
    // The booting Wine gets a throwaway HOME; the folder goes when this function returns.
    QTemporaryDir home;
    QProcess boot;
    boot.setProcessEnvironment(wineEnvironment(fresh, home.path()));
    boot.start(wine, {QStringLiteral("wineboot"), QStringLiteral("-i")});
    // A timeout and a non-zero exit are both failures, and wineboot's stderr goes into the error.
    if (!boot.waitForFinished(180000) || boot.exitCode() != 0) {
        *error = QStringLiteral("wineboot -i failed: ") + QString::fromLocal8Bit(boot.readAllStandardError());
        return false;
    }
    QProcess wait;
    wait.setProcessEnvironment(wineEnvironment(fresh, home.path()));
    // wineserver -w waits until the server has exited, so no Wine process still writes into the
    // folder when it is renamed.
    wait.start(wineServer, {QStringLiteral("-w")});
    wait.waitForFinished(60000);
    // The stamp is written only after the rename succeeds, so a matching stamp never stands beside
    // a missing template.
    if (!QDir().rename(fresh, templatePath) || !stamp.open(QIODevice::WriteOnly) || stamp.write(version) < 0) {
        *error = QStringLiteral("cannot put the template prefix in place");
        return false;
    }
    return true;
}

// Program images are never rewritten in place: they are shared with the
// template. Everything else (registry, ini files, folders) is copied.
bool isProgramImage(const fs::path &path)
{
    const auto extension = path.extension();
    // The comparison is case-sensitive: a file ending in ".DLL" is copied, not linked.
    return extension == ".dll" || extension == ".exe" || extension == ".drv" || extension == ".sys";
}

bool copyPrefix(const fs::path &from, const fs::path &to, QString *error)
{
    std::error_code failed;
    fs::create_directories(to, failed);
    // The error_code is shared by every call in the loop, and the loop stops at the first failure.
    for (auto it = fs::recursive_directory_iterator(from, failed); !failed && it != fs::recursive_directory_iterator();
         it.increment(failed)) {
        // Maps, for example, <template>/drive_c/windows/x.dll to <prefix>/drive_c/windows/x.dll.
        const fs::path target = to / it->path().lexically_relative(from);
        // Symlinks are tested before directories, so a link to a folder is recreated as a link
        // rather than a real folder.
        if (it->is_symlink())
            fs::copy_symlink(it->path(), target, failed);
        else if (it->is_directory())
            fs::create_directory(target, failed);
        else if (isProgramImage(it->path()))
            fs::create_hard_link(it->path(), target, failed);
        else
            fs::copy_file(it->path(), target, failed);
    }
    if (failed)
        *error = QStringLiteral("copying the template prefix failed: ") + QString::fromStdString(failed.message());
    return !failed;
}

} // namespace

WinePrefix::WinePrefix()
    // Beside the template, so that hard links to it are possible.
    : directory(QFileInfo(templatePath).absolutePath() + QStringLiteral("/wine-prefix-XXXXXX"))
{
    // Each step runs only after the one before it succeeded, and writes failure only when it
    // fails. The home folder is made only for a prefix that is complete.
    if (!directory.isValid())
        failure = QStringLiteral("cannot make a temporary folder");
    else if (ensureTemplate(&failure) && copyPrefix(templatePath.toStdString(), path().toStdString(), &failure))
        QDir().mkpath(directory.filePath(QStringLiteral("home")));
}

WinePrefix::~WinePrefix()
{
    killServer();
}

bool WinePrefix::isValid() const
{
    return failure.isEmpty();
}

QString WinePrefix::error() const
{
    return failure;
}

QString WinePrefix::path() const
{
    // "prefix" and "home" are siblings inside the one temporary folder, which goes when the object
    // is destroyed.
    return directory.filePath(QStringLiteral("prefix"));
}

QString WinePrefix::userFolder() const
{
    const QDir users(path() + QStringLiteral("/drive_c/users"));
    // Takes the first folder that is not Public, and gives an empty string when there is none.
    for (const QString &name : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name != QLatin1String("Public"))
            return users.filePath(name);
    }
    return {};
}

QString WinePrefix::roamingAppData() const
{
    return userFolder() + QStringLiteral("/AppData/Roaming");
}

QString WinePrefix::localAppData() const
{
    return userFolder() + QStringLiteral("/AppData/Local");
}

QProcessEnvironment WinePrefix::environment() const
{
    return wineEnvironment(path(), directory.filePath(QStringLiteral("home")));
}

void WinePrefix::start(QProcess &process, const QString &program, const QStringList &arguments) const
{
    process.setProcessEnvironment(environment());
    // wine64 gets the program as its first argument, followed by the caller's arguments.
    process.start(wine, QStringList{program} + arguments);
}

int WinePrefix::run(const QString &program, const QStringList &arguments, int timeoutMs, QByteArray *output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    start(process, program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    // Read before any kill, so on a timeout output holds what arrived so far.
    if (output)
        *output = process.readAll();
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // A crash also gives -1, as a timeout does.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString WinePrefix::windowsPath(const QString &unixPath)
{
    // A relative path is made absolute first; /tmp/a/b.txt becomes Z:\tmp\a\b.txt.
    return QStringLiteral("Z:") + QFileInfo(unixPath).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void WinePrefix::killServer() const
{
    // A prefix that failed to build has no server of its own to kill.
    if (!isValid())
        return;
    QProcess kill;
    kill.setProcessEnvironment(environment());
    // wineserver -k ends the programs of this prefix's server, waiting up to 10 s for it.
    kill.start(wineServer, {QStringLiteral("-k")});
    kill.waitForFinished(10000);
}

} // namespace mirel::testsupport
