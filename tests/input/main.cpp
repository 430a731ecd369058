/*
 * Runs the input event, Windows key map and XTest injector suites through runSuites, passing each
 * suite's entry function.
 */
#include "testsuites.h"

int runInputEventTest(int argc, char **argv);
int runWindowsKeyMapTest(int argc, char **argv);
int runXTestInjectorTest(int argc, char **argv);

int main(int argc, char **argv)
{
    return mirel::testsupport::runSuites(argc, argv,
                                         {runInputEventTest, runWindowsKeyMapTest, runXTestInjectorTest});
}
