#pragma once

#include "credentials.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace mirel::server {

// Argon2id off the event loop: hashing and checking run on a pool of their
// own and the answer comes back on this object's thread. At most maxJobs
// wait or run at once, so a flood of sign-ins cannot queue without end; an
// answer whose owner is gone by then is dropped.
class PasswordHasher : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxJobs = 32;

    explicit PasswordHasher(QObject *parent = nullptr);
    ~PasswordHasher() override;

    // Cheaper hashing, for the fuzzer; the server keeps the default cost.
    void setCost(const PasswordCost &cost);
    // True while maxJobs are waiting or running: refuse more work.
    bool isFull() const { return jobs >= maxJobs; }

    // done(true) when password matches encodedHash. An empty encodedHash (an
    // unknown account) spends the same work and gives done(false), so the
    // answer's timing does not tell which e-mails have accounts.
    void verify(const QString &password, const QString &encodedHash, std::function<void(bool)> done);
    // done(the encoded hash), or done("") when hashing failed.
    void hash(const QString &password, std::function<void(const QString &)> done);

private:
    template<typename Result, typename Job>
    void run(Job job, std::function<void(const Result &)> done);

    QThreadPool pool;
    PasswordCost activeCost;
    QString unknownAccountHash;
    int jobs = 0;
};

} // namespace mirel::server
