#include "tempprofile.h"

#include <QCoreApplication>

int runClientLogTest(int argc, char **argv);
int runConfigStoreTest(int argc, char **argv);
int runAuditLogTest(int argc, char **argv);
int runDeviceIdentityTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // Everything this process resolves by default lands in a throw-away profile.
    mirel::testsupport::TempProfile profile;
    profile.applyToThisProcess();
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setOrganizationName(QStringLiteral("Corvane"));

    int failures = 0;
    // The client log test runs first: it checks what happens before anything set the log base.
    failures += runClientLogTest(argc, argv);
    failures += runConfigStoreTest(argc, argv);
    failures += runAuditLogTest(argc, argv);
    failures += runDeviceIdentityTest(argc, argv);
    return failures == 0 ? 0 : 1;
}
