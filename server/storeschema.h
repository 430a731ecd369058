#pragma once

#include "sqldialect.h"

#include <QList>
#include <QStringList>

namespace mirel::server {

// The store's schema as migrations, in order: entry i brings the schema from
// version i to i + 1. Both databases go through the same versions.
QList<QStringList> storeMigrations(const SqlDialect &dialect);

} // namespace mirel::server
