// The sources the setup pages show.
#include "Corvick/UI/Setup/SetupSources.hpp"

#include "CorvickCore/Setup/SetupChecks.hpp"
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <algorithm>

namespace Corvick::Setup {

SetupSources::SetupSources(Store &store, bool demo)
    : m_store(store)
    , m_demo(demo)
{
}

const QStringList &SetupSources::probed()
{
    static const QStringList sources{QStringLiteral("imessage"), QStringLiteral("calendar"), QStringLiteral("contacts"),
                                     QStringLiteral("mail")};
    return sources;
}

const QStringList &SetupSources::switched()
{
    static const QStringList sources = [] {
        QStringList words;
        for (const Source source : Config::switchedSources())
            words.append(toWord(source));
        return words;
    }();
    return sources;
}

void SetupSources::readConfig()
{
    m_config = m_store.config();
}

void SetupSources::probe(const std::function<SetupPaths()> &paths, const SetupProbe &probe,
                         const std::function<int()> &mailAccountCount)
{
    const bool mailWasReady = m_statuses.value(QStringLiteral("mail")) == SourceSetupStatus::ready;
    if (m_demo) {
        for (const QString &key : probed())
            m_statuses.insert(key,
                              key == QLatin1String("mail") ? SourceSetupStatus::notSetUp : SourceSetupStatus::ready);
        m_lines = {QStringLiteral("Office"), QStringLiteral("Property management")};
        return;
    }
    const SetupPaths where = paths();
    for (const QString &key : probed())
        m_statuses.insert(key, SetupChecks::status(key, true, where, probe));
    // Mail's database is opened once, when it turns readable.
    if (!mailWasReady && m_statuses.value(QStringLiteral("mail")) == SourceSetupStatus::ready)
        m_mailAccountCount = mailAccountCount ? mailAccountCount() : 0;
}

bool SetupSources::sourceSwitch(const QString &source) const
{
    return m_config.reads(source);
}

bool SetupSources::unavailable(const QString &source) const
{
    if (m_demo || !probed().contains(source) ||
        m_statuses.value(source, SourceSetupStatus::notSetUp) != SourceSetupStatus::notSetUp)
        return false;
    // Contacts has no switch of its own; the others count as unavailable only while switched off.
    return source == QLatin1String("contacts") || !sourceSwitch(source);
}

bool SetupSources::databasesHere() const
{
    if (m_demo || m_statuses.isEmpty())
        return true;
    return std::any_of(m_statuses.cbegin(), m_statuses.cend(),
                       [](SourceSetupStatus status) { return status != SourceSetupStatus::notSetUp; });
}

SourceSetupStatus SetupSources::status(const QString &source, SetupStep current) const
{
    if (!m_demo && current != SetupStep::access && !sourceSwitch(source))
        return SourceSetupStatus::off;
    if (source == QLatin1String("quo"))
        return m_demo || m_quoChecked ? SourceSetupStatus::ready : SourceSetupStatus::notSetUp;
    return m_statuses.value(source, SourceSetupStatus::notSetUp);
}

QVariantMap SetupSources::statusCard(const QString &source, SetupStep current) const
{
    const SourceSetupStatus shown = status(source, current);
    const bool readable = shown == SourceSetupStatus::ready;
    // The databases page shows what the probe found, but a source switched off is not read: its
    // card must not promise what the next pages call "Off".
    const bool switchedOff = !m_demo && switched().contains(source) && !sourceSwitch(source);
    const QString title = source == QLatin1String("mail") && readable ? SetupText::mailAccountLabel(m_mailAccountCount)
                                                                      : SetupText::name(source);
    QString detail = unavailable(source) ? QStringLiteral("Not available on this computer") : toWord(shown);
    if (readable && switchedOff)
        detail += QStringLiteral(" · Off in ") + SetupText::title(SetupStep::accounts);
    return {{QStringLiteral("key"), source},
            {QStringLiteral("title"), title},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("ready"), readable && !switchedOff}};
}

} // namespace Corvick::Setup
