// The People directory: one row per known person and one per address seen in conversations that
// belongs to nobody known, with the columns the People screen, the chat's "@" list and the
// palette read.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

class Store;

struct PersonRow
{
    Person person;
    bool isKnown = true;
    QStringList roles;
    QStringList businessIDs;
    QStringList businessNames;
    QStringList channels;
    QStringList conversationIDs;
    std::optional<QDateTime> lastContact;
    QList<Loop> openJobs;

    [[nodiscard]] const QString &id() const { return person.id; }
    [[nodiscard]] const QString &name() const { return person.name; }
    /// @brief The roles followed by the business names, joined with " · ".
    [[nodiscard]] QString roleLine() const;
    [[nodiscard]] QString channelLine() const;
    [[nodiscard]] qsizetype openJobCount() const { return openJobs.size(); }
    /// @brief The last contact, or the distant past when there was none.
    [[nodiscard]] QDateTime lastContactSort() const;
    [[nodiscard]] std::optional<QString> topJobTitle() const;
};

namespace PeopleDirectory {

struct Input
{
    ProjectIndex projects;
    // Every person of the project index, each id once.
    QList<Person> people;
    QList<Endpoint> endpoints;
    QList<Conversation> conversations;
    QList<Loop> loops;
    QHash<QString, LedgerMessage> latestInbound; // by conversation id
    QHash<QString, LedgerMessage> latest;        // by conversation id
    QMap<QString, QString> contactNames;         // by endpoint id (the endpoint key)
    QSet<QString> mine;
    // Names of the owner's phone lines by account; shown as the channel of those conversations.
    QMap<QString, QString> quoLineNames;
};

// Reads the store only; the latest messages come from the message index, one look-up per
// conversation.
[[nodiscard]] Input input(const Store &store, const QMap<QString, QString> &contactNames, const QSet<QString> &mine);

// Rows with open jobs first, then the most recent contact first, then by name (en_US collation,
// numbers by value, letter case ignored).
[[nodiscard]] QList<PersonRow> build(const Input &input);

// The first row with this id, or whose person has an endpoint with this id (a leading "seen:"
// dropped) or with the same address in normalised form.
[[nodiscard]] std::optional<PersonRow> row(const QString &id, const QList<PersonRow> &rows);

// An endpoint's value as people read it: phone numbers formatted, anything else as stored.
[[nodiscard]] QString formatted(const Endpoint &endpoint);

// An address with "@" trimmed and lower-cased, else its phone key, else lower-cased. Empty when
// nothing is left.
[[nodiscard]] QString normalizedAddress(const QString &address);

// The channel's name as the directory shows it.
[[nodiscard]] QString channelName(const Conversation &conversation, const QMap<QString, QString> &quoLineNames);

} // namespace PeopleDirectory
} // namespace Corvick
