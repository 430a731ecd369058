#include <QApplication>

int runBrandArtTests(int argc, char **argv);
int runIconButtonTests(int argc, char **argv);
int runGlyphTests(int argc, char **argv);
int runStyleSheetTests(int argc, char **argv);

// The brand art's test classes, one after another in one application.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    int failures = 0;
    for (auto run : {runBrandArtTests, runIconButtonTests, runGlyphTests, runStyleSheetTests})
        failures += run(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
