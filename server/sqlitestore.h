#pragma once

#include "sqlstore.h"

namespace mirel::server {

// The store on a SQLite file: WAL journal, foreign keys on, files readable
// by their owner only, schema version in PRAGMA user_version.
class SqliteStore final : public SqlStore
{
public:
    explicit SqliteStore(QString path);
    ~SqliteStore() override;

    bool open(QString *errorText) override;
    void close() override;

protected:
    std::optional<int> lockedSchemaVersion() override;
    bool writeSchemaVersion(int version) override;

private:
    void restrictToOwner() const;

    QString path;
};

} // namespace mirel::server
