#include "apirequest.h"

namespace mirel::server {

QByteArray ApiRequest::pathAndQuery() const
{
    return query ? path + '?' + *query : path;
}

QUrlQuery ApiRequest::queryItems() const
{
    return query ? QUrlQuery(QString::fromLatin1(*query)) : QUrlQuery();
}

} // namespace mirel::server
