#pragma once

#include <QByteArray>
#include <QString>

namespace mirel::testsupport {

// Programs that tests start (the server, the client) inherit the sanitizer
// options; a report in one of them must fail the test that started it.

// The first sanitizer report in a program's output (from its first "ERROR:"
// line up to its "SUMMARY:" line), or an empty array if there is none.
QByteArray sanitizerReport(const QByteArray &output);

// If output holds a report: writes it to stderr and fails the running test
// function, or, outside one (a fixture torn down after the run), ends this
// test program with a failure.
void failOnSanitizerReport(const QString &program, const QByteArray &output);

} // namespace mirel::testsupport
