#pragma once

#include "store.h"

#include <QString>

#include <memory>

namespace mirel::server {

// The store a --database value names: a postgresql:// URL is a PostgreSQL
// database, anything else the path of a SQLite file. The store is not opened.
std::unique_ptr<IStore> createStore(const QString &database);

// The --database value as logs may show it: a URL loses its password.
QString databaseForLog(const QString &database);

} // namespace mirel::server
