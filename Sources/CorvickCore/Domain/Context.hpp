// The context resolver's records as the store keeps them: frames, the structured reason on a job,
// approved memory, open questions and proposed rules. Their behaviour lives with the resolver.
#pragma once

#include "CorvickCore/Domain/MemoryScope.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/RequestType.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

enum class SlotSource { memory, systemOfRecord, vault, conversation, provisional };
enum class SlotName { who, about, requestType, decisionOwner, playbook, constraints, history };

[[nodiscard]] QString toWord(SlotSource source);
[[nodiscard]] std::optional<SlotSource> slotSourceFromWord(QStringView word);
[[nodiscard]] QString toWord(SlotName name);
[[nodiscard]] std::optional<SlotName> slotNameFromWord(QStringView word);

template <typename T> struct Slot
{
    T value{};
    SlotSource source = SlotSource::provisional;
    double confidence = 0;
    QString detail;
};

struct Participant
{
    std::optional<QString> personID;
    QString name;
    QString endpoint;
    std::optional<Relationship::Role> role;
    std::optional<QString> projectID;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Participant fromJson(const QJsonObject &object);
};

struct Subject
{
    std::optional<QString> projectID;
    std::optional<QString> placeID;
    QString label;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Subject fromJson(const QJsonObject &object);
};

struct DecisionOwner
{
    enum class Kind { owner, me, dependsOnJob };

    Kind kind = Kind::owner;
    std::optional<QString> personID;
    std::optional<double> threshold;
    QStringList endpoints;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static DecisionOwner fromJson(const QJsonObject &object);
};

struct ContextConstraint
{
    QString text;
    std::optional<QDateTime> due;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ContextConstraint fromJson(const QJsonObject &object);
};

struct ContextFrame
{
    std::optional<QList<Slot<Participant>>> placeParties;
    std::optional<Slot<QList<Participant>>> who;
    std::optional<Slot<Subject>> about;
    std::optional<Slot<RequestType>> requestType;
    std::optional<Slot<DecisionOwner>> decisionOwner;
    std::optional<Slot<QList<PlaybookRule>>> playbook;
    std::optional<Slot<QList<ContextConstraint>>> constraints;
    std::optional<Slot<QStringList>> history;
    std::optional<QStringList> providerIssues;
    bool firstContact = false;

    // The named slot's source; nothing when the slot is absent.
    [[nodiscard]] std::optional<SlotSource> source(SlotName name) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ContextFrame fromJson(const QJsonObject &object);
};

// The JSON of one slot's value on its own: the "value" of a stored slot, and the value of a
// memory fact. Readers throw Json::JsonError for a value of the wrong shape.
namespace SlotValue {
[[nodiscard]] QJsonValue write(const QList<Participant> &value);
[[nodiscard]] QJsonValue write(const Participant &value);
[[nodiscard]] QJsonValue write(const Subject &value);
[[nodiscard]] QJsonValue write(RequestType value);
[[nodiscard]] QJsonValue write(const DecisionOwner &value);
[[nodiscard]] QJsonValue write(const QList<PlaybookRule> &value);
[[nodiscard]] QJsonValue write(const QList<ContextConstraint> &value);
[[nodiscard]] QJsonValue write(const QStringList &value);
void read(const QJsonValue &json, QList<Participant> &out);
void read(const QJsonValue &json, Participant &out);
void read(const QJsonValue &json, Subject &out);
void read(const QJsonValue &json, RequestType &out);
void read(const QJsonValue &json, DecisionOwner &out);
void read(const QJsonValue &json, QList<PlaybookRule> &out);
void read(const QJsonValue &json, QList<ContextConstraint> &out);
void read(const QJsonValue &json, QStringList &out);
} // namespace SlotValue

// Why a job's action was chosen: the rule and where each context slot came from.
struct ActionReason
{
    QString rule;
    std::optional<SlotSource> ruleSource;
    QMap<QString, SlotSource> slotSources;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ActionReason fromJson(const QJsonObject &object);
};

// An approved, scoped answer to a context question.
struct MemoryFact
{
    QString id = newId();
    MemoryScope scope;
    RequestType requestType = RequestType::other;
    SlotName slot = SlotName::who;
    QByteArray value; // the JSON text of the slot's value; Base64 in JSON
    QDateTime approvedAt;
    std::optional<double> approvalOrder = nowSeconds();

    [[nodiscard]] QJsonObject toJson() const;
    // Refuses a value that is not strict Base64.
    [[nodiscard]] static MemoryFact fromJson(const QJsonObject &object);

private:
    static QString newId();
    static double nowSeconds();
};

struct ContextQuestion
{
    QString id;
    QString loopID;
    SlotName slot = SlotName::who;
    RequestType requestType = RequestType::other;
    Subject subject;
    QString text;
    QStringList suggestions;
    QList<MemoryScope> scopeChoices;
    bool answered = false;
    // The money limit the question asks above ("Who decides on repairs above $500 …"), when any.
    std::optional<double> threshold;
    // The owner's answer for the job that asked, as the JSON text of the slot's value: the job
    // holds it whatever memory later says, and is never asked the same again.
    std::optional<QByteArray> answer;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ContextQuestion fromJson(const QJsonObject &object);
};

struct ProposedRule
{
    std::optional<QList<MemoryScope>> scopeChoices;
    std::optional<QString> loopID;
    QString id;
    QString projectID;
    RequestType requestType = RequestType::other;
    QString action;
    QString text;
    QString status = QStringLiteral("proposed"); // "proposed", "approved", "kept", "dismissed"

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ProposedRule fromJson(const QJsonObject &object);
};

} // namespace Corvick
