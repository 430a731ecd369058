/*
 * Declares the suite entry points that main calls, each returning its Qt Test result.
 */
#pragma once

int runIncomingRequestDialogTest(int argc, char **argv);
int runConsentDialogTest(int argc, char **argv);
