// Shared helpers of the ConnectorKit tests: the fixture recipe, a fake transport, a recording
// secret provider, and assertions on ConnectorError texts.
#pragma once

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Recipe/Recipe.hpp"
#include "ConnectorKit/Runtime/Services.hpp"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

#include "TestSupport/TestPaths.hpp"
#include "TestSupport/TestSupport.hpp"
#include <functional>

namespace ConnectorTest {

inline QByteArray fixture(const QString &name)
{
    QFile file(TestPaths::dataDir() + QStringLiteral("/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline ConnectorKit::Recipe fixtureRecipe()
{
    return ConnectorKit::Recipe::read(fixture(QStringLiteral("recipe.json")));
}

// The description of the ConnectorError `work` throws, or a marker when it throws none or another.
inline QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ConnectorKit::ConnectorError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QStringLiteral("<other: %1>").arg(QString::fromUtf8(error.what()));
    }
    return QStringLiteral("<no error>");
}

// Secrets from a map; records every slot asked for, in order; an unknown slot fails.
class MapSecrets : public ConnectorKit::SecretProvider
{
public:
    QMap<QString, QString> values;
    QStringList asked;
    QCoro::Task<QString> secret(QString slot) override
    {
        asked.append(slot);
        if (!values.contains(slot))
            throw std::runtime_error("Connector secret unavailable");
        co_return values.value(slot);
    }
};

} // namespace ConnectorTest
