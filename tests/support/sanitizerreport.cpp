#include "sanitizerreport.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace mirel::testsupport {

QByteArray sanitizerReport(const QByteArray &output)
{
    // Every sanitizer ends its report with "SUMMARY: <Name>Sanitizer: ...".
    static const QRegularExpression summary(QStringLiteral("SUMMARY: \\w+Sanitizer:[^\\n]*"));
    const QString text = QString::fromUtf8(output);
    const QRegularExpressionMatch match = summary.match(text);
    if (!match.hasMatch())
        return {};
    // UndefinedBehaviorSanitizer starts its report with "runtime error:" in
    // the line naming the source position, the others with "==PID==ERROR:".
    const qsizetype end = match.capturedEnd();
    qsizetype start = text.lastIndexOf(QStringLiteral("ERROR: "), match.capturedStart());
    const qsizetype runtimeError = text.lastIndexOf(QStringLiteral("runtime error: "), match.capturedStart());
    start = qMax(start, runtimeError);
    start = start < 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), start) + 1;
    return text.mid(start, end - start).toUtf8();
}

void failOnSanitizerReport(const QString &program, const QByteArray &output)
{
    const QByteArray report = sanitizerReport(output);
    if (report.isEmpty())
        return;
    std::fprintf(stderr, "\n--- sanitizer report of %s ---\n%s\n---\n", qPrintable(program), report.constData());
    std::fflush(stderr);
    const QByteArray message = program.toUtf8() + " reported a sanitizer error (see above)";
    if (QTest::currentTestFunction()) {
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        return;
    }
    // No test to attach the failure to any more: the program's exit code says it.
    std::fprintf(stderr, "FAIL!  : %s\n", message.constData());
    std::_Exit(EXIT_FAILURE);
}

} // namespace mirel::testsupport
