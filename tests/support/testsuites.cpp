/*
 * Runs several QtTest suites in one program inside a throw-away profile applied before the
 * application object exists, and turns any number of failing suites into exit code 1.
 */
#include "testsuites.h"

#include "tempprofile.h"

#include <QCoreApplication>

namespace mirel::testsupport {

int runSuites(int argc, char **argv, std::initializer_list<SuiteRunner> suites)
{
    TempProfile profile;
    profile.applyToThisProcess();
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setOrganizationName(QStringLiteral("Corvane"));
    app.setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    int failures = 0;
    for (SuiteRunner suite : suites)
        failures += suite(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}

} // namespace mirel::testsupport
