#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace mirel::server {

// A statement run at once, prepared with its bound values when it has any;
// logs a failure. Values are only ever bound, never written into the text.
class SqlStatement
{
public:
    SqlStatement(const QString &connection, const QString &sql, const QVariantList &values = {});

    bool ok() const { return succeeded; }
    QSqlQuery &query() { return prepared; }
    int rowsAffected() const { return prepared.numRowsAffected(); }
    // The database's own code for the failure (SQLite result code, PostgreSQL SQLSTATE).
    QString errorCode() const;

private:
    QSqlQuery prepared;
    bool succeeded = false;
};

} // namespace mirel::server
