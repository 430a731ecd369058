/*
 * Creates the application, runs the window tests, and exits with 0 or 1.
 */
#include <QApplication>

int runSecondaryWindowsTest(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runSecondaryWindowsTest(argc, argv) != 0 ? 1 : 0;
}
