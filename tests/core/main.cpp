/*
 * Runs the core test suites as one program. Each suite is a function that takes the command line
 * and returns its QTest result; it is declared here and defined in its own file. runSuites
 * receives all ten in a single list.
 */
#include "testsuites.h"

int runCoreRulesTest(int argc, char **argv);
int runControllerServerTest(int argc, char **argv);
int runControllerAccountTest(int argc, char **argv);
int runControllerSignalingTest(int argc, char **argv);
int runFramePipelineTest(int argc, char **argv);
int runControllerConsentTest(int argc, char **argv);
int runViewerSessionTest(int argc, char **argv);
int runHostSessionTest(int argc, char **argv);
int runSignalingLinkStateTest(int argc, char **argv);
int runSessionSecurityTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // The list order is the order runSuites receives them in, so a new suite needs both a
    // declaration above and an entry in this list.
    return mirel::testsupport::runSuites(argc, argv, {runCoreRulesTest, runControllerServerTest,
                                                      runControllerAccountTest, runControllerSignalingTest,
                                                      runFramePipelineTest, runControllerConsentTest,
                                                      runViewerSessionTest, runHostSessionTest,
                                                      runSignalingLinkStateTest, runSessionSecurityTest});
}
