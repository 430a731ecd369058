#include <QGuiApplication>

int runInputRecordsTest(int argc, char **argv);
int runSendInputInjectorTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // The application object is created once, before either suite runs.
    QGuiApplication application(argc, argv);
    int failures = runInputRecordsTest(argc, argv);
    failures += runSendInputInjectorTest(argc, argv);
    // Returns the sum of the two suites' failure results.
    return failures;
}
