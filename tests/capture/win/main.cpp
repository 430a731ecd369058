#include <QCoreApplication>

int runDxgiScreenCapturerTest(int argc, char **argv);
int runFallbackScreenCapturerTest(int argc, char **argv);
int runGdiScreenCapturerTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvane"));
    app.setOrganizationName(QStringLiteral("Corvane"));
    int failures = 0;
    for (auto suite : {runDxgiScreenCapturerTest, runFallbackScreenCapturerTest, runGdiScreenCapturerTest})
        failures += suite(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
