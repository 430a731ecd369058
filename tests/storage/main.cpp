#include "testsuites.h"

int runClientLogTest(int argc, char **argv);
int runConfigStoreTest(int argc, char **argv);
int runAuditLogTest(int argc, char **argv);
int runDeviceIdentityTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // The client log test runs first: it checks what happens before anything set the log base.
    return mirel::testsupport::runSuites(argc, argv, {runClientLogTest, runConfigStoreTest,
                                                      runAuditLogTest, runDeviceIdentityTest});
}
