#pragma once

#include <initializer_list>

namespace mirel::testsupport {

using SuiteRunner = int (*)(int argc, char **argv);

// Runs several QtTest classes in one program, in order, inside a throw-away
// profile and under the application's names; 0 when all passed.
int runSuites(int argc, char **argv, std::initializer_list<SuiteRunner> suites);

} // namespace mirel::testsupport
