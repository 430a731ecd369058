#pragma once

#include <QString>
#include <QUrlQuery>

namespace mirel::server {

// A query item's value fully decoded, with "+" read as a space as forms and
// many HTTP clients write it ("%2B" stays a plus); empty when absent.
QString formQueryItemValue(const QUrlQuery &query, const QString &key);

} // namespace mirel::server
