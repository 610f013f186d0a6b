// The contents of config.json: the owner's switches and numbers, the VIP list and the work apps.
#pragma once

#include "CorvickCore/Domain/Source.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

struct SlackWorkspace
{
    QString id;
    QString name;
    QString userID;
    QString userName;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SlackWorkspace fromJson(const QJsonObject &object);
    friend bool operator==(const SlackWorkspace &, const SlackWorkspace &) = default;
};

struct BasecampAccount
{
    QString id;
    QString name;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static BasecampAccount fromJson(const QJsonObject &object);
    friend bool operator==(const BasecampAccount &, const BasecampAccount &) = default;
};

// The connected work apps under the configuration key "workApps"; both lists are required.
struct WorkApps
{
    QList<SlackWorkspace> slack;
    QList<BasecampAccount> basecamp;
    std::optional<QString> basecampClientID;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static WorkApps fromJson(const QJsonObject &object);
    // The engine rebuilds its readers only when this value changes.
    friend bool operator==(const WorkApps &, const WorkApps &) = default;
};

struct VIP
{
    QString name;
    QString note;
    QStringList handles;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static VIP fromJson(const QJsonObject &object);
};

struct ConfigReading;

struct Config
{
    std::optional<WorkApps> workApps;
    std::optional<QString> quoApiKey;
    QString quoWebURL = defaultQuoWebURL();
    qint64 pollSeconds = 120;
    QString scanModel = QStringLiteral("haiku");
    QString model = QStringLiteral("sonnet");
    std::optional<QString> codexPath;
    std::optional<QString> claudePath;
    qint64 renotifyHighMinutes = 30;
    qint64 renotifyPriorityMinutes = 15;
    qint64 lookbackHours = 48;
    // The sources' switches, each with its row in `switchOf`'s table. Messages, Calendar and Mail are
    // other applications' databases, absent on Linux: off unless the owner switches them on.
    bool imessage = false;
    bool quo = true;
    bool calendar = false;
    bool mail = false;
    QStringList myEmails;
    qint64 meetingLeadMinutes = 60;
    qint64 meetingRemindMinutes = 10;
    QList<VIP> vips;
    std::optional<QString> agentModel;
    QStringList agentAllowedTools = defaultAgentTools();

    // The read-only tools an agent run may use unless the owner says otherwise.
    [[nodiscard]] static const QStringList &defaultAgentTools();
    [[nodiscard]] static QString defaultQuoWebURL();

    // Normalised handle to "name: note" (or the name alone); a later VIP wins a shared handle.
    [[nodiscard]] QMap<QString, QString> vipIndex() const;
    // The key `vipIndex` files a handle under: lower case with "@", else its phone key, else as is.
    [[nodiscard]] static QString vipKey(const QString &handle);
    // A source's on/off field, stored in config.json under the source's word.
    using Switch = bool Config::*;
    // The field switching `source`; none for a source switched elsewhere (a work app is read while
    // it is connected).
    [[nodiscard]] static Switch switchOf(Source source);
    // The sources with a switch, in the order setup's pages list them.
    [[nodiscard]] static const QList<Source> &switchedSources();
    // Whether `source` is read: its switch, or on when it has none.
    [[nodiscard]] bool reads(Source source) const;
    // The same for a freshness id (a source's word in any letter case); an id naming no source
    // (projects) has no switch and counts as on.
    [[nodiscard]] bool reads(const QString &sourceID) const;

    [[nodiscard]] QJsonObject toJson() const;
    // Throws Json::JsonError on a present value of the wrong type or an incomplete VIP or work-app
    // record; missing and null keys keep their defaults.
    [[nodiscard]] static Config fromJson(const QJsonObject &object);

    // Reads config.json's bytes: the defaults with the reason when the text cannot be read.
    [[nodiscard]] static ConfigReading read(const QByteArray &bytes);
    // Reads the file at `path`; a missing file gives the defaults and no error.
    [[nodiscard]] static ConfigReading readFile(const QString &path);
};

// The configuration to use, and why the file was set aside when it could not be read; or, for a
// file that was read, the keys in it that did not do what they look meant to: a repeated key (one
// value counts), an unknown key close to a setting's name, a key holding a NUL character.
struct ConfigReading
{
    Config config;
    std::optional<QString> error;
    std::optional<QString> warning;
};

} // namespace Corvick
