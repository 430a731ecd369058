/*
 * Runs the consent dialog suites one after another under a single QApplication.
 */
#include "suites.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    // Every suite runs even after an earlier one fails; each failing suite adds one to the count,
    // and any failure makes main return 1.
    for (auto suite : {runIncomingRequestDialogTest, runConsentDialogTest})
        failures += suite(argc, argv) != 0;
    return failures == 0 ? 0 : 1;
}
