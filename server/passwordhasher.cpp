#include "passwordhasher.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace mirel::server {

PasswordHasher::PasswordHasher(QObject *parent) : QObject(parent)
{
    setCost({});
}

// Jobs not yet started are dropped and the pool's destructor waits for the
// running ones; their answers go with the watchers, children of this object.
PasswordHasher::~PasswordHasher()
{
    pool.clear();
}

void PasswordHasher::setCost(const PasswordCost &cost)
{
    activeCost = cost;
    unknownAccountHash = hashPassword(QStringLiteral("corvane-timing-equaliser"), cost);
}

void PasswordHasher::verify(const QString &password, const QString &encodedHash, std::function<void(bool)> done)
{
    const bool known = !encodedHash.isEmpty();
    const QString hash = known ? encodedHash : unknownAccountHash;
    run<bool>([password, hash, known] { return verifyPassword(password, hash) && known; }, std::move(done));
}

void PasswordHasher::hash(const QString &password, std::function<void(const QString &)> done)
{
    run<QString>([password, cost = activeCost] { return hashPassword(password, cost); }, std::move(done));
}

template<typename Result, typename Job>
void PasswordHasher::run(Job job, std::function<void(const Result &)> done)
{
    ++jobs;
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        --jobs;
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&pool, std::move(job)));
}

} // namespace mirel::server
