#pragma once

#include "postgresprocess.h"
#include "store.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace mirel::servertest {

// The databases the store tests run on, one data row each: "sqlite" (files
// in a temporary folder) and "postgresql" (databases on a private
// PostgreSQL server, started on first use). When PostgreSQL cannot run
// here, its rows are skipped with the reason and the SQLite rows still run.
class StoreBackends
{
public:
    // Adds the column "backend" and a row per backend.
    static void addRows();
    static void addPostgresRow();

    // A new empty database for the current row's backend: a file path or a
    // postgresql:// URL. Empty when the row was skipped or failed (the test
    // function then returns).
    QString freshDatabase();
    // Opens a store on database; null when the test failed.
    std::unique_ptr<server::IStore> open(const QString &database);
    // Runs one statement directly on database, past the store; false when
    // the test failed.
    bool execute(const QString &database, const QString &sql);
    // Both of the above; database (when given) tells where the store is.
    std::unique_ptr<server::IStore> freshStore(QString *database = nullptr);

    void stop() { postgres.stop(); }

private:
    QTemporaryDir files;
    PostgresProcess postgres;
    bool postgresTried = false;
    bool postgresStarted = false;
    QString postgresMissing;
    int created = 0;
};

} // namespace mirel::servertest
