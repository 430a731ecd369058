#include <QCoreApplication>

int runDxgiScreenCapturerTest(int argc, char **argv);
int runFallbackScreenCapturerTest(int argc, char **argv);
int runGdiScreenCapturerTest(int argc, char **argv);

int main(int argc, char **argv)
{
    // Without a console (as under Wine) QtTest would report to the debugger
    // only; Wine does not pass QT_* variables through, so set it here.
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setOrganizationName(QStringLiteral("Corvane"));
    int failures = 0;
    for (auto suite : {runDxgiScreenCapturerTest, runFallbackScreenCapturerTest, runGdiScreenCapturerTest})
        failures += suite(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
