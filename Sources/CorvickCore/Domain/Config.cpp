// Reading and writing config.json.
#include "CorvickCore/Domain/Config.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "Foundation/BoundedFile.hpp"

#include <QFile>
#include <QFileInfo>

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

ConfigReading Config::read(const QByteArray &bytes)
{
    try {
        return {fromJson(parseObject(bytes)), std::nullopt};
    } catch (const JsonError &error) {
        return {Config(), error.message()};
    }
}

ConfigReading Config::readFile(const QString &path)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {Config(), std::nullopt};
    try {
        return read(Foundation::BoundedFile::read(path));
    } catch (const Error &error) {
        return {Config(), error.message()};
    }
}

} // namespace Corvick
