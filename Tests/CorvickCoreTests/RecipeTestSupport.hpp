// Small pieces for tests that build recipe runners: a secret source and a sleeper that do nothing,
// and one GET step of a recipe.
#pragma once

#include "ConnectorKit/Runtime/RecipeRunner.hpp"

#include <QByteArray>
#include <QString>

namespace RecipeTest {

class NoSecrets : public ConnectorKit::SecretProvider
{
public:
    QCoro::Task<QString> secret(QString) override { co_return QStringLiteral("token"); }
};

class NoSleep : public ConnectorKit::Sleeper
{
public:
    QCoro::Task<void> sleep(double, ConnectorKit::CancelToken) override { co_return; }
};

// One GET step without paging over "$.data[*]" with the given field map.
inline QByteArray step(const char *id, const char *path, const char *map)
{
    return QByteArray("{\"id\": \"") + id + "\", \"method\": \"GET\", \"path\": \"" + path +
           "\", \"query\": {}, \"pagination\": {\"style\": \"none\", \"maxPages\": 1}, \"items\": \"$.data[*]\", "
           "\"requestVerified\": true, \"map\": " +
           map + "}";
}

} // namespace RecipeTest
