// What a browser (or anything else on this machine) sends to the loopback
// sign-in listener, read against the state of a sign-in under way and
// against none. With no sign-in under way nothing may be taken as an answer,
// and an answer with a code has a non-empty one; anything else aborts.
#include "core/googleoauth.h"

#include <cstdio>
#include <cstdlib>

using mirel::core::LoopbackCallback;

namespace {

const QString expectedState = QStringLiteral("Zm9vYmFyLXN0YXRlLTAxMjM0NTY3ODk_-AB");

void require(bool holds, const char *rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "Sign-in callback rule broken: %s\n", rule);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray request(reinterpret_cast<const char *>(data), qsizetype(size));
    const LoopbackCallback answer = mirel::core::parseLoopbackCallback(request, expectedState);
    if (answer.outcome == LoopbackCallback::Outcome::Code)
        require(!answer.code.isEmpty() && answer.code == answer.code.trimmed(), "an empty or untrimmed code");
    else
        require(answer.code.isEmpty(), "a code with an answer that has none");

    const LoopbackCallback unasked = mirel::core::parseLoopbackCallback(request, QString());
    require(unasked.outcome == LoopbackCallback::Outcome::Incomplete
                || unasked.outcome == LoopbackCallback::Outcome::Unreadable
                || unasked.outcome == LoopbackCallback::Outcome::ForeignState,
            "a callback taken as an answer with no sign-in under way");
    return 0;
}
