#include <QApplication>

int runHostConsentTest(int argc, char **argv);
int runLocalWindowGuardTest(int argc, char **argv);

// The host's side with real X windows: the consent dialog against a real
// viewer, and the viewer's hand kept off this program's own windows.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (auto run : {runHostConsentTest, runLocalWindowGuardTest})
        failures += run(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
