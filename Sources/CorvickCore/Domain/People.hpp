// The owner's world: projects with their places, people and playbook rules, and the look-ups over
// the project index (projects.json).
#pragma once

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/MemoryScope.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace Corvick {

struct Relationship
{
    enum class Role { owner, tenant, vendor, lead, customer, family, partner };

    std::optional<QString> personID;
    std::optional<QString> projectID;
    Role role = Role::owner;
    // The place the role concerns. Written under "place"; a file that names it "placeID" instead
    // is read as well.
    std::optional<QString> place;
    // Absent and empty differ.
    std::optional<QStringList> facts;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Relationship fromJson(const QJsonObject &object);

    friend bool operator==(const Relationship &, const Relationship &) = default;
};

[[nodiscard]] QString toWord(Relationship::Role role);
[[nodiscard]] std::optional<Relationship::Role> roleFromWord(QStringView word);

struct Place
{
    std::optional<QString> projectID;
    QString id;
    QString address;
    QStringList aliases;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Place fromJson(const QJsonObject &object);

    friend bool operator==(const Place &, const Place &) = default;
};

struct PlaybookRule
{
    std::optional<MemoryScope> scope;
    QString id;
    QString trigger;
    std::optional<QString> when;
    QString action;
    std::optional<Relationship::Role> sendTo;
    std::optional<QString> notes; // "Hard floor" marks a rule the project page cannot edit

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static PlaybookRule fromJson(const QJsonObject &object);

    friend bool operator==(const PlaybookRule &, const PlaybookRule &) = default;
};

struct Playbook
{
    QString projectID;
    QList<PlaybookRule> rules;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Playbook fromJson(const QJsonObject &object);
};

struct Person
{
    QString id;
    QString name;
    QList<Endpoint> endpoints;
    QList<Relationship> relationships;

    [[nodiscard]] QJsonObject toJson() const;
    // Ties every endpoint to this person: adds the id once and turns "unresolved" into "resolved".
    [[nodiscard]] static Person fromJson(const QJsonObject &object);

    friend bool operator==(const Person &, const Person &) = default;
};

struct Project
{
    QString id;
    QString name;
    QList<PlaybookRule> playbook;
    QList<Place> places;
    QList<Person> people;

    [[nodiscard]] QJsonObject toJson() const;
    // Stamps the project's id on its places and relationships, and each person's id on theirs.
    [[nodiscard]] static Project fromJson(const QJsonObject &object);

    friend bool operator==(const Project &, const Project &) = default;
};

struct ProjectIndex
{
    QList<Project> projects;

    // The first project and place whose address or alias occurs in `text`, ignoring letter case.
    [[nodiscard]] std::optional<std::pair<Project, Place>> place(const QString &text) const;
    // The endpoints of every person with an "owner" relationship to the place, project by project.
    [[nodiscard]] QList<Endpoint> owner(const QString &placeID) const;
    // The first matching project's rules whose trigger is exactly `trigger`.
    [[nodiscard]] QList<PlaybookRule> rules(const QString &projectID, const QString &trigger) const;
    // The project (its people narrowed to `person` when given) as the store's JSON text; empty
    // when the project is unknown.
    [[nodiscard]] QString context(const std::optional<QString> &person, const QString &project) const;
    // The one person holding an address equal to `handle` (lower-cased e-mail, or phone key, or
    // numeric characters); none when nobody or several people hold it, or when the handle has no
    // digits and no "@".
    [[nodiscard]] std::optional<QString> personID(const QString &handle, const std::optional<QString> &project) const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ProjectIndex fromJson(const QJsonObject &object);
};

} // namespace Corvick
