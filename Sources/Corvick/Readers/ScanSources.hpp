// The history scan's sources of this application: one per local channel ("Messages", "Quo",
// "Mail", "Calendar"), each page read by that channel's reader in its scan mode, and "Vault", the
// passages of the owner's notes vault from its index.
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Event.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Scan/ScanSource.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class Contacts;
class VaultConnector;

// A numeric scan cursor: an optional sign, then ASCII digits. Absent, empty, anything else or a
// number outside 64 bits gives 0, which starts the source from its beginning.
[[nodiscard]] qint64 numericCursor(const std::optional<QString> &cursor);

class LocalScanSource : public ScanSource
{
public:
    // The readers a page calls; tests give the phone line a client of their own.
    struct Readers
    {
        // Makes a fresh phone-line client for a key and web address; by default the real one.
        std::function<std::shared_ptr<QuoSource>(const QString &key, const QString &webURL)> quo;
        const Clock *clock = &Clock::system();
    };

    // `config` is a copy taken when the scan starts; its "quoApiKey" must already hold the key
    // from the secret store (QuoKey::current).
    LocalScanSource(QString name, Config config, Readers readers);

    // The local sources the configuration switches on, in the order Messages, Quo, Mail, Calendar.
    [[nodiscard]] static QList<LocalScanSource> enabled(const Config &config, const Readers &readers);

    [[nodiscard]] QString name() const override { return m_name; }
    [[nodiscard]] const Config &config() const { return m_config; }
    QCoro::Task<ScanPage> collect(QDateTime since, std::optional<QString> cursor) override;

    // A calendar occurrence as a one-entry conversation.
    [[nodiscard]] static ThreadCtx eventThread(const Event &event);

private:
    QString m_name;
    Config m_config;
    Readers m_readers;
};

class VaultScanSource : public ScanSource
{
public:
    static constexpr int pageSize = 80;

    explicit VaultScanSource(std::shared_ptr<VaultConnector> connector);

    [[nodiscard]] QString name() const override { return QStringLiteral("Vault"); }
    // The passages after the cursor's id, 80 at most, whatever `since` says: the vault is scanned
    // whole. A passage whose note file is gone gives no conversation, but the cursor passes it.
    QCoro::Task<ScanPage> collect(QDateTime since, std::optional<QString> cursor) override;

private:
    std::shared_ptr<VaultConnector> m_connector;
};

} // namespace Corvick
