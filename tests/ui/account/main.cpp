/*
 * Runs the account UI test suites in one process under a temporary profile, adds the server suite
 * only when built with CORVANE_WITH_SERVER, and exits with 1 if any suite failed.
 */
#include "tempprofile.h"

#include <QApplication>

int runAccountFormTest(int argc, char **argv);
int runAccountGoogleTest(int argc, char **argv);
int runAccountGallery(int argc, char **argv);
#ifdef CORVANE_WITH_SERVER
int runAccountServerTest(int argc, char **argv);
#endif

int main(int argc, char **argv)
{
    mirel::testsupport::TempProfile profile;
    // The profile is applied before QApplication is constructed.
    profile.applyToThisProcess();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setOrganizationName(QStringLiteral("Corvane"));
    int failures = 0;
    // Any nonzero suite result adds exactly one, so failures counts failed suites rather than
    // failed test functions.
    for (auto suite : {runAccountFormTest, runAccountGoogleTest, runAccountGallery})
        failures += suite(argc, argv) != 0;
#ifdef CORVANE_WITH_SERVER
    failures += runAccountServerTest(argc, argv) != 0;
#endif
    return failures == 0 ? 0 : 1;
}
