#include "sqlstatement.h"

#include "logger.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace mirel::server {
namespace {

// PostgreSQL's DETAIL lines quote the offending values (a one-time code in
// use, say): only the message line is logged.
QString errorSummary(const QSqlError &error)
{
    return error.driverText() + QStringLiteral(": ") + error.databaseText().section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

SqlStatement::SqlStatement(const QString &connection, const QString &sql, const QVariantList &values)
    : prepared(QSqlDatabase::database(connection, false))
{
    if (values.isEmpty()) {
        // Nothing to bind: run as is. PostgreSQL cannot prepare schema
        // statements, and this code's own fixed text needs no preparing.
        succeeded = prepared.exec(sql);
    } else {
        succeeded = prepared.prepare(sql);
        for (const QVariant &value : values) {
            // A null QString would bind as NULL; texts are never NULL here.
            const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
            prepared.addBindValue(nullText ? QVariant(QStringLiteral("")) : value);
        }
        succeeded = succeeded && prepared.exec();
    }
    if (!succeeded)
        log::error(QStringLiteral("storage"), QStringLiteral("Database statement failed."),
                   {{QStringLiteral("error"), errorSummary(prepared.lastError())},
                    {QStringLiteral("code"), errorCode()}});
}

QString SqlStatement::errorCode() const
{
    return prepared.lastError().nativeErrorCode();
}

} // namespace mirel::server
