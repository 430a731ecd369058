/*
 * Builds one test executable that passes the command line and the three suite runners declared
 * below to runSuites.
 */
#include "testsuites.h"

int runSignalingMessageTest(int argc, char **argv);
int runSignalingClientTest(int argc, char **argv);
int runPlaceholderServicesTest(int argc, char **argv);

int main(int argc, char **argv)
{
    return mirel::testsupport::runSuites(argc, argv, {runSignalingMessageTest, runSignalingClientTest,
                                                      runPlaceholderServicesTest});
}
