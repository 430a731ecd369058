#pragma once

#include "setupresult.h"

#include <QList>
#include <QString>

namespace mirel::serverload {

// The benchmark's report: one row per setup, then what each row needs said.
class ResultTable
{
public:
    static QString render(const QList<SetupResult> &results);

private:
    static QStringList cells(const SetupResult &result);
    static QStringList details(const SetupResult &result);
};

} // namespace mirel::serverload
