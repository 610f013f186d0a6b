// Reading and writing config.json.
#include "CorvickCore/Domain/Config.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "Foundation/BoundedFile.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>

namespace Corvick {

using namespace Json;

QJsonObject SlackWorkspace::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("userID"), userID},
            {QStringLiteral("userName"), userName}};
}

SlackWorkspace SlackWorkspace::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"id"), requireString(object, u"name"), requireString(object, u"userID"),
            requireString(object, u"userName")};
}

QJsonObject BasecampAccount::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

BasecampAccount BasecampAccount::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"id"), requireString(object, u"name")};
}

QJsonObject WorkApps::toJson() const
{
    QJsonObject object{{QStringLiteral("slack"), Coding::toArray(slack)},
                       {QStringLiteral("basecamp"), Coding::toArray(basecamp)}};
    putOptional(object, QStringLiteral("basecampClientID"), basecampClientID);
    return object;
}

WorkApps WorkApps::fromJson(const QJsonObject &object)
{
    return {Coding::requireList<SlackWorkspace>(object, u"slack"),
            Coding::requireList<BasecampAccount>(object, u"basecamp"), optionalString(object, u"basecampClientID")};
}

QJsonObject VIP::toJson() const
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("note"), note},
            {QStringLiteral("handles"), Coding::stringArray(handles)}};
}

VIP VIP::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"name"), requireString(object, u"note"), requireStrings(object, u"handles")};
}

const QStringList &Config::defaultAgentTools()
{
    static const QStringList tools{
        QStringLiteral("Read"),
        QStringLiteral("Grep"),
        QStringLiteral("Glob"),
        QStringLiteral("WebSearch"),
        QStringLiteral("WebFetch"),
        QStringLiteral("mcp__claude_ai_Gmail__search_threads"),
        QStringLiteral("mcp__claude_ai_Gmail__get_thread"),
        QStringLiteral("mcp__claude_ai_Gmail__get_message"),
        QStringLiteral("mcp__claude_ai_Quo__fetch-messages"),
        QStringLiteral("mcp__claude_ai_Quo__fetch-call-transcripts"),
        QStringLiteral("mcp__claude_ai_Quo__fetch-missed-calls"),
        QStringLiteral("mcp__claude_ai_Quo__list-contacts"),
        QStringLiteral("mcp__claude_ai_Quo__get-contact"),
        QStringLiteral("mcp__claude_ai_Quo__list-contact-notes"),
        QStringLiteral("mcp__mac-messages__tool_get_recent_messages"),
        QStringLiteral("mcp__mac-messages__tool_fuzzy_search_messages"),
        QStringLiteral("mcp__mac-messages__tool_find_contact"),
        QStringLiteral("mcp__mac-messages__tool_get_chats"),
    };
    return tools;
}

QString Config::defaultQuoWebURL()
{
    return QStringLiteral("https://my.quo.com");
}

QString Config::vipKey(const QString &handle)
{
    if (handle.contains(QLatin1Char('@')))
        return handle.toLower();
    return phoneKey(handle).value_or(handle);
}

QMap<QString, QString> Config::vipIndex() const
{
    QMap<QString, QString> index;
    for (const VIP &vip : vips) {
        const QString shown = vip.note.isEmpty() ? vip.name : vip.name + QLatin1String(": ") + vip.note;
        for (const QString &handle : vip.handles)
            index.insert(vipKey(handle), shown);
    }
    return index;
}

namespace {

struct SourceSwitch
{
    Source source;
    Config::Switch field;
};

// In the order setup's pages list them.
constexpr std::array<SourceSwitch, 4> switches{{
    {Source::imessage, &Config::imessage},
    {Source::calendar, &Config::calendar},
    {Source::mail, &Config::mail},
    {Source::quo, &Config::quo},
}};

} // namespace

Config::Switch Config::switchOf(Source source)
{
    const auto found = std::find_if(switches.cbegin(), switches.cend(),
                                    [source](const SourceSwitch &row) { return row.source == source; });
    return found == switches.cend() ? nullptr : found->field;
}

const QList<Source> &Config::switchedSources()
{
    static const QList<Source> sources = [] {
        QList<Source> out;
        for (const SourceSwitch &row : switches)
            out.append(row.source);
        return out;
    }();
    return sources;
}

bool Config::reads(Source source) const
{
    const Switch field = switchOf(source);
    return !field || this->*field;
}

bool Config::reads(const QString &sourceID) const
{
    const std::optional<Source> source = sourceFromWord(sourceID.toLower());
    return !source || reads(*source);
}

QJsonObject Config::toJson() const
{
    QJsonObject object{
        {QStringLiteral("quoWebURL"), quoWebURL},
        {QStringLiteral("pollSeconds"), pollSeconds},
        {QStringLiteral("scanModel"), scanModel},
        {QStringLiteral("model"), model},
        {QStringLiteral("renotifyHighMinutes"), renotifyHighMinutes},
        {QStringLiteral("renotifyPriorityMinutes"), renotifyPriorityMinutes},
        {QStringLiteral("lookbackHours"), lookbackHours},
        {QStringLiteral("myEmails"), Coding::stringArray(myEmails)},
        {QStringLiteral("meetingLeadMinutes"), meetingLeadMinutes},
        {QStringLiteral("meetingRemindMinutes"), meetingRemindMinutes},
        {QStringLiteral("vips"), Coding::toArray(vips)},
        {QStringLiteral("agentAllowedTools"), Coding::stringArray(agentAllowedTools)},
    };
    for (const SourceSwitch &row : switches)
        object.insert(toWord(row.source), this->*row.field);
    if (workApps)
        object.insert(QStringLiteral("workApps"), workApps->toJson());
    putOptional(object, QStringLiteral("quoApiKey"), quoApiKey);
    putOptional(object, QStringLiteral("codexPath"), codexPath);
    putOptional(object, QStringLiteral("claudePath"), claudePath);
    putOptional(object, QStringLiteral("agentModel"), agentModel);
    return object;
}

namespace {

template <typename T> void take(T &field, std::optional<T> value)
{
    if (value)
        field = std::move(*value);
}

} // namespace

Config Config::fromJson(const QJsonObject &object)
{
    Config config;
    if (auto apps = optionalObject(object, u"workApps"))
        config.workApps = WorkApps::fromJson(*apps);
    config.quoApiKey = optionalString(object, u"quoApiKey");
    take(config.quoWebURL, optionalString(object, u"quoWebURL"));
    take(config.pollSeconds, optionalInt(object, u"pollSeconds"));
    take(config.scanModel, optionalString(object, u"scanModel"));
    take(config.model, optionalString(object, u"model"));
    config.codexPath = optionalString(object, u"codexPath");
    config.claudePath = optionalString(object, u"claudePath");
    take(config.renotifyHighMinutes, optionalInt(object, u"renotifyHighMinutes"));
    take(config.renotifyPriorityMinutes, optionalInt(object, u"renotifyPriorityMinutes"));
    take(config.lookbackHours, optionalInt(object, u"lookbackHours"));
    for (const SourceSwitch &row : switches)
        take(config.*row.field, optionalBool(object, toWord(row.source)));
    take(config.myEmails, optionalStrings(object, u"myEmails"));
    take(config.meetingLeadMinutes, optionalInt(object, u"meetingLeadMinutes"));
    take(config.meetingRemindMinutes, optionalInt(object, u"meetingRemindMinutes"));
    take(config.vips, Coding::optionalList<VIP>(object, u"vips"));
    config.agentModel = optionalString(object, u"agentModel");
    take(config.agentAllowedTools, optionalStrings(object, u"agentAllowedTools"));
    // Polling faster than every 30 seconds is never honoured.
    if (config.pollSeconds < 31)
        config.pollSeconds = 30;
    return config;
}

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two short texts.
qsizetype editDistance(const QString &a, const QString &b)
{
    QList<QList<qsizetype>> d(a.size() + 1, QList<qsizetype>(b.size() + 1, 0));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The setting an unknown key looks like a slip of: the same name in other letter case, or one or
// two edits away (one for short names, where two would match unrelated words).
std::optional<QString> meantSetting(const QString &key, const QStringList &known)
{
    if (key.size() > 64)
        return std::nullopt;
    const QString folded = key.toLower();
    for (const QString &name : known) {
        const qsizetype allowed = name.size() <= 5 ? 1 : 2;
        if (editDistance(folded, name.toLower()) <= allowed)
            return name;
    }
    return std::nullopt;
}

// What the owner should hear of the keys as written: nothing when each is a setting given once,
// or a key unlike any setting (kept for a newer program).
std::optional<QString> keyWarning(const QByteArray &bytes)
{
    static const QStringList known = [] {
        QStringList names = Config().toJson().keys();
        names << QStringLiteral("workApps") << QStringLiteral("quoApiKey") << QStringLiteral("codexPath")
              << QStringLiteral("claudePath") << QStringLiteral("agentModel");
        return names;
    }();
    const QStringList keys = writtenKeys(bytes);
    QStringList said;
    QSet<QString> seen;
    for (const QString &key : keys) {
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString quoted = u'"' + key + u'"';
        if (key.contains(QChar(0)))
            said.append(quoted + QStringLiteral(" holds a NUL character, so it is ignored"));
        else if (const qsizetype times = keys.count(key); times > 1)
            said.append(quoted + QStringLiteral(" is given %1 times, and only the last one counts").arg(times));
        else if (known.contains(key))
            continue;
        else if (const std::optional<QString> meant = meantSetting(key, known))
            said.append(quoted +
                        QStringLiteral(" isn't a setting, so it is ignored (did you mean \"%1\"?)").arg(*meant));
    }
    if (said.isEmpty())
        return std::nullopt;
    return said.join(QStringLiteral("; "));
}

} // namespace

ConfigReading Config::read(const QByteArray &bytes)
{
    try {
        return {fromJson(parseObject(bytes)), std::nullopt, keyWarning(bytes)};
    } catch (const JsonError &error) {
        return {Config(), error.message(), std::nullopt};
    }
}

ConfigReading Config::readFile(const QString &path)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {Config(), std::nullopt, std::nullopt};
    try {
        return read(Foundation::BoundedFile::read(path));
    } catch (const Error &error) {
        return {Config(), error.message(), std::nullopt};
    }
}

} // namespace Corvick
