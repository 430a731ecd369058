#include "formquery.h"

#include <QUrl>

namespace mirel::server {

QString formQueryItemValue(const QUrlQuery &query, const QString &key)
{
    QByteArray encoded = query.queryItemValue(key, QUrl::FullyEncoded).toUtf8();
    encoded.replace('+', ' ');
    return QUrl::fromPercentEncoding(encoded);
}

} // namespace mirel::server
