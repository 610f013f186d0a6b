// A temporary vault with an index in a sibling folder, shared by the VaultKit tests.
#pragma once

#include "TestSupport/TestSupport.hpp"
#include "VaultKit/VaultIndex.hpp"

#include <QFile>

#include <memory>

namespace VaultTest {

class VaultTest : public CorvickTest::TempDirTest
{
protected:
    void SetUp() override { QDir().mkpath(vault()); }

    [[nodiscard]] QString vault(const QString &relative = {}) const
    {
        return relative.isEmpty() ? path(QStringLiteral("vault")) : path(QStringLiteral("vault/") + relative);
    }
    // The real path of a vault file, as the index stores it.
    [[nodiscard]] QString real(const QString &relative) const
    {
        return QFileInfo(vault()).canonicalFilePath() + QLatin1Char('/') + relative;
    }
    void write(const QString &relative, const QByteArray &bytes) const
    {
        ASSERT_TRUE(CorvickTest::writeFile(vault(relative), bytes)) << relative.toStdString();
    }
    [[nodiscard]] VaultKit::VaultConfig config(QSet<QString> rules = {}) const
    {
        return VaultKit::VaultConfig(
            {vault()}, {QStringLiteral("**/*.md")},
            {QStringLiteral(".obsidian/**"), QStringLiteral(".trash/**"), QStringLiteral("templates/**")},
            std::move(rules));
    }
    [[nodiscard]] std::shared_ptr<VaultKit::VaultIndex> open(QSet<QString> rules = {}) const
    {
        return std::make_shared<VaultKit::VaultIndex>(config(std::move(rules)), path(QStringLiteral("index.sqlite")));
    }
};

} // namespace VaultTest
