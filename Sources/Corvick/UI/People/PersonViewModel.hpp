// The page of one known person: header, relationship cards, open and past jobs, the facts the
// system holds about them (review cards in fact mode) and the routines of their businesses.
// Derived afresh on the store's and the feature model's changes, once per event-loop turn.
#pragma once

#include "Corvick/UI/Learned/ReviewCardsModel.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick {
class FeatureModel;
class Store;
} // namespace Corvick

namespace Corvick::People {

class PersonViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the People view-model")
    Q_PROPERTY(QString personID READ personID NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    /// @brief The endpoint values joined with " · ".
    Q_PROPERTY(QString endpointLine READ endpointLine NOTIFY changed)
    /// @brief One card per relationship: {title, place, facts}.
    Q_PROPERTY(QVariantList relationships READ relationships NOTIFY changed)
    /// @brief The open jobs: {id, title, role}.
    Q_PROPERTY(QVariantList openJobs READ openJobs NOTIFY changed)
    /// @brief The done jobs: {id, title, state}.
    Q_PROPERTY(QVariantList pastJobs READ pastJobs NOTIFY changed)
    /// @brief What the history shows with no done job: "No finished jobs yet." beside open jobs,
    /// "No jobs here yet." for a person with none at all.
    Q_PROPERTY(QString historyEmptyText READ historyEmptyText NOTIFY changed)
    /// @brief The routines of the person's businesses: {id, title, state, evidence}.
    Q_PROPERTY(QVariantList routines READ routines NOTIFY changed)
    /// @brief True when the person has no fact: "No approved facts yet."
    Q_PROPERTY(bool noFacts READ noFacts NOTIFY changed)
    Q_PROPERTY(Corvick::Learned::ReviewCardsModel *facts READ facts CONSTANT)

public:
    PersonViewModel(Store &store, FeatureModel &features, QObject *parent = nullptr);

    // The person shown and, when the directory found them, their open jobs.
    void setPerson(const Person &person, std::optional<QList<Loop>> directoryJobs);

    [[nodiscard]] const QString &personID() const { return m_person.id; }
    [[nodiscard]] const QString &name() const { return m_person.name; }
    [[nodiscard]] QString endpointLine() const;
    [[nodiscard]] const QVariantList &relationships() const { return m_relationships; }
    [[nodiscard]] const QVariantList &openJobs() const { return m_openJobs; }
    [[nodiscard]] const QVariantList &pastJobs() const { return m_pastJobs; }
    [[nodiscard]] QString historyEmptyText() const;
    [[nodiscard]] const QVariantList &routines() const { return m_routines; }
    [[nodiscard]] bool noFacts() const { return m_facts->rowCount() == 0; }
    [[nodiscard]] Learned::ReviewCardsModel *facts() const { return m_facts; }

    /// @brief A job row or link: asks the window to open the job.
    Q_INVOKABLE void open(const QString &jobID) { Q_EMIT openRequested(jobID); }
    /// @brief "Hand off a task".
    Q_INVOKABLE void handOff() { Q_EMIT handOffRequested(m_person.name); }
    /// @brief Recomputes now.
    Q_INVOKABLE void refresh();

    // The person's jobs in store order: by `personID`, by a contact equal to the name (canonically
    // equivalent, letter case counting), or by an active party; one pass over the jobs.
    [[nodiscard]] static QList<Loop> jobsOf(const Person &person, const QList<Loop> &loops);
    // The raw role word of the first active party that is the person, "" for none.
    [[nodiscard]] static QString roleIn(const Loop &loop, const QString &personID);
    // The name of the project with the id, "Project" for none.
    [[nodiscard]] static QString projectName(const std::optional<QString> &projectID, const ProjectIndex &projects);
    // "Owner at Harbor Rentals".
    [[nodiscard]] static QString relationshipTitle(const Relationship &relationship, const ProjectIndex &projects);
    // The first place of any project with the id, "No place linked" for none.
    [[nodiscard]] static QString placeLine(const std::optional<QString> &placeID, const ProjectIndex &projects);

Q_SIGNALS:
    void changed();
    void openRequested(const QString &jobID);
    void handOffRequested(const QString &name);

private:
    Store &m_store;
    FeatureModel &m_features;
    Person m_person;
    std::optional<QList<Loop>> m_directoryJobs;
    Learned::ReviewCardsModel *m_facts;
    QTimer m_refreshTimer;
    QVariantList m_relationships;
    QVariantList m_openJobs;
    QVariantList m_pastJobs;
    QVariantList m_routines;
};

} // namespace Corvick::People
