#include <QApplication>

int runHomeScreenTest(int argc, char **argv);
int runHomeTabsTest(int argc, char **argv);
int runMainWindowTest(int argc, char **argv);
int runMainWindowSessionTest(int argc, char **argv);
int runMainWindowConsentTest(int argc, char **argv);

// The home screen's and the main window's test classes, one after another in
// one application.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("7.0.0"));
    int failures = 0;
    for (auto run : {runHomeScreenTest, runHomeTabsTest, runMainWindowTest, runMainWindowSessionTest,
                     runMainWindowConsentTest})
        failures += run(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
