/*
 * Runs the four session UI suites in one process under a single QApplication, and exits with 1 if
 * any suite reports a failure.
 */
#include <QApplication>

int runRemoteSurfaceTest(int argc, char **argv);
int runSessionWindowTest(int argc, char **argv);
int runSessionToolbarTest(int argc, char **argv);
int runSessionContrastTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // Widgets in every suite need this one application object, so it is made before any suite runs
    // and lives until main returns.
    QApplication app(argc, argv);
    int failures = 0;
    for (auto suite : {runRemoteSurfaceTest, runSessionWindowTest, runSessionToolbarTest, runSessionContrastTest})
        failures += suite(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
