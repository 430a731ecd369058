#pragma once

#include "sqlstore.h"

#include <QUrl>

namespace mirel::server {

// The store on a PostgreSQL database that several server instances may
// share, given as postgresql://user[:password]@host[:port]/dbname. Without a
// password in the URL, libpq takes PGPASSWORD (or ~/.pgpass). The schema
// version lives in the table schema_version; migrations run under an
// advisory lock, so instances starting together migrate once.
class PostgresStore final : public SqlStore
{
public:
    explicit PostgresStore(const QString &url);
    ~PostgresStore() override;

    bool open(QString *errorText) override;

    // The URL without its password, for logs and error texts.
    static QString displayUrl(const QString &url);
    static bool isPostgresUrl(const QString &database);

protected:
    std::optional<int> lockedSchemaVersion() override;
    bool writeSchemaVersion(int version) override;

private:
    QUrl url;
};

} // namespace mirel::server
