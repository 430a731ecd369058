/*
 * Hands the frame differ, JPEG codec and XCB screen capturer suites to runSuites as one test
 * program.
 */
#include "testsuites.h"

int runFrameDifferTest(int argc, char **argv);
int runJpegCodecTest(int argc, char **argv);
int runXcbScreenCapturerTest(int argc, char **argv);

int main(int argc, char **argv)
{
    return mirel::testsupport::runSuites(argc, argv,
                                         {runFrameDifferTest, runJpegCodecTest, runXcbScreenCapturerTest});
}
