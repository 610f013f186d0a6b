// The store: the one owner of every record for the life of the process and the only writer of
// corvick.db. It lives on the main thread; screens watch its signals.
#pragma once

#include "CorvickCore/Clock.hpp"
#include "CorvickCore/SQLite.hpp"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Corvick {

struct VaultSettings;

class Store : public QObject
{
    Q_OBJECT

public:
    // Opens the data folder: `home` when given, else CORVICK_HOME, else ~/.corvick. Never fails:
    // whatever goes wrong leaves the store read-only with a reason.
    explicit Store(std::optional<QString> home = std::nullopt, Clock &clock = Clock::system(),
                   QObject *parent = nullptr);
    ~Store() override;

    // @brief The data folder, fixed at creation.
    [[nodiscard]] const QString &home() const { return m_home; }
    [[nodiscard]] bool readOnly() const { return m_readOnly; }
    [[nodiscard]] const std::optional<QString> &readOnlyReason() const { return m_readOnlyReason; }
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> value);

    // Turns the store read-only for good; the first reason stays and becomes the last error.
    void block(const QString &reason);
    // Appends "[time] text" to corvick.log (created 0600); never fails.
    void log(const QString &text) const;
    // The vault settings in vault.json, or nothing without the file; throws CorvickError when the
    // file does not read or decode. (Defined with the vault setup.)
    [[nodiscard]] std::optional<VaultSettings> savedVaultSettings() const;
    // Replaces vault.json; refused when read-only or when the existing file does not read.
    void saveVaultSettings(const VaultSettings &settings);
    // Whether demo-seed.json marks demo data; worked out once, on first read.
    [[nodiscard]] bool isDemoData();

    // The open database, absent when the folder is locked elsewhere or opening failed.
    [[nodiscard]] SQLite *database() { return m_db.get(); }
    [[nodiscard]] const Clock &clock() const { return m_clock; }
    [[nodiscard]] QString filePath(const QString &name) const { return m_home + QLatin1Char('/') + name; }

Q_SIGNALS:
    // Sent before any observable field takes its new value.
    void aboutToChange();
    void lastErrorChanged();

private:
    void open(const std::optional<QString> &home);

    Clock &m_clock;
    QString m_home;
    std::unique_ptr<SQLite> m_db;
    bool m_readOnly = false;
    std::optional<QString> m_readOnlyReason;
    std::optional<QString> m_lastError;
    std::optional<bool> m_isDemoData;
    int m_lockFD = -1;
};

} // namespace Corvick
