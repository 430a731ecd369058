#include "tempprofile.h"

#include <QCoreApplication>

int runSignalingMessageTest(int argc, char **argv);
int runSignalingClientTest(int argc, char **argv);
int runPlaceholderServicesTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // Nothing this process writes by default may land in the real profile.
    mirel::testsupport::TempProfile profile;
    profile.applyToThisProcess();
    QCoreApplication app(argc, argv);

    int failures = 0;
    failures += runSignalingMessageTest(argc, argv);
    failures += runSignalingClientTest(argc, argv);
    failures += runPlaceholderServicesTest(argc, argv);
    return failures == 0 ? 0 : 1;
}
