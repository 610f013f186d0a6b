// The two providers that bring the owner's notes into a job's context: the project's topic note
// read for a standing instruction on the kind of request (source vault), and notes named like the
// project's entities reported as unverified links (source provisional).
#pragma once

#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Vault/Vault.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace Corvick {

// One suggested link between a note and a project, person or place.
struct VaultMappingObservation
{
    QString note;      // the note's path
    QString projectID; // the project the entity belongs to
    QString kind;      // "project", "person" or "place"
    QString entityID;
    QString label; // the name or address that was looked up as a note title or alias

    [[nodiscard]] QJsonObject toJson() const;
    // All five keys are required.
    [[nodiscard]] static VaultMappingObservation fromJson(const QJsonObject &object);

    friend bool operator==(const VaultMappingObservation &, const VaultMappingObservation &) = default;
};

// Every note-to-entity link for the projects, project by project: the project's name, then each
// person's name, then each place's address, looked up as a note title or alias. Blocking: one
// index query per entity; the index's error ends it.
[[nodiscard]] QList<VaultMappingObservation> suggestMappings(const VaultConnector &connector,
                                                             const ProjectIndex &projects);

class VaultProvider : public ContextProvider
{
public:
    explicit VaultProvider(std::shared_ptr<VaultConnector> connector)
        : m_connector(std::move(connector))
    {
    }
    [[nodiscard]] SlotSource source() const override { return SlotSource::vault; }
    // The decision owner and a one-rule playbook from the last passage of the project's topic note
    // that mentions the owner and reads as the thread's kind of request (0.8 from a rules note,
    // else 0.4). Each index query runs off the main thread; the index's error passes on.
    QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) override;

private:
    std::shared_ptr<VaultConnector> m_connector;
};

class VaultMappingProvider : public ContextProvider
{
public:
    explicit VaultMappingProvider(std::shared_ptr<VaultConnector> connector)
        : m_connector(std::move(connector))
    {
    }
    [[nodiscard]] SlotSource source() const override { return SlotSource::provisional; }
    // The subject, at 0.4 and provisional, with the notes mapped to its project listed as detail.
    QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) override;

private:
    std::shared_ptr<VaultConnector> m_connector;
};

} // namespace Corvick
