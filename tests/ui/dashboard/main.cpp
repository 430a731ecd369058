#include <QApplication>

int runConnectionBarTests(int argc, char **argv);
int runCardsTests(int argc, char **argv);
int runTileToastTests(int argc, char **argv);

// The dashboard widgets' test classes, one after another in one application.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    int failures = 0;
    for (auto run : {runConnectionBarTests, runCardsTests, runTileToastTests})
        failures += run(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
