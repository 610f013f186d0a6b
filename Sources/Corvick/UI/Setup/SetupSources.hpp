// The sources the setup pages show: each database's probed status, the switches in config.json,
// Mail's account count, and the phone line's checked key with its lines. The local-databases,
// accounts and Ready pages read them alike, and the flow's rail counts the probed ones.
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Setup/SetupProbe.hpp"

#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace Corvick {
class Store;
} // namespace Corvick

namespace Corvick::Setup {

class SetupSources
{
public:
    SetupSources(Store &store, bool demo);

    // The databases probed: Messages, Calendar, Contacts and Mail.
    [[nodiscard]] static const QStringList &probed();
    // The sources with a switch: Messages, Calendar, Mail and the phone line.
    [[nodiscard]] static const QStringList &switched();

    // Reads config.json once for the rows that follow.
    void readConfig();
    [[nodiscard]] const Config &config() const { return m_config; }
    // Probes every database again; Mail's accounts are counted once, when it turns readable.
    void probe(const std::function<SetupPaths()> &paths, const SetupProbe &probe,
               const std::function<int()> &mailAccountCount);

    // The status shown for a source on the `current` page.
    [[nodiscard]] SourceSetupStatus status(const QString &source, SetupStep current) const;
    // {key, title, detail, ready} for a source on the `current` page.
    [[nodiscard]] QVariantMap statusCard(const QString &source, SetupStep current) const;
    // A database of another application that isn't on this computer (Messages, Calendar and Mail
    // while switched off, Contacts always): nothing for the owner to set up.
    [[nodiscard]] bool unavailable(const QString &source) const;
    // The source's switch in config.json; on for one without a switch (Contacts).
    [[nodiscard]] bool sourceSwitch(const QString &source) const;
    // Whether any of the four databases was found here (always in a demo, and before the first
    // probe, so nothing is denied on a guess): setup's pages say what this computer can read.
    [[nodiscard]] bool databasesHere() const;

    [[nodiscard]] const QMap<QString, SourceSetupStatus> &statuses() const { return m_statuses; }
    [[nodiscard]] int mailAccountCount() const { return m_mailAccountCount; }

    // The phone line's key check: passed, with the lines it named.
    [[nodiscard]] bool quoChecked() const { return m_quoChecked; }
    [[nodiscard]] const QStringList &lines() const { return m_lines; }
    void setQuoChecked(bool checked) { m_quoChecked = checked; }
    void setLines(QStringList lines) { m_lines = std::move(lines); }

private:
    Store &m_store;
    bool m_demo;
    Config m_config;
    QMap<QString, SourceSetupStatus> m_statuses;
    int m_mailAccountCount = 0;
    bool m_quoChecked = false;
    QStringList m_lines;
};

} // namespace Corvick::Setup
