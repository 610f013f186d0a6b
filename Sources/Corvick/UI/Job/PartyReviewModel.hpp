// The rail's first slot: who is involved and where. With active parties, the "Parties" panel (role
// line, the latest thing each wrote, open, confirm and remove); otherwise the "Place" or "People"
// panel of the people the job's project ties to its place, and the job's contact.
#pragma once

#include "Corvick/UI/Job/JobPart.hpp"
#include "Corvick/UI/Job/JobRowsModel.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"

namespace Corvick::Job {

class JobFacts;

class PartyReviewModel : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief "parties", "place", "people", or "" when the slot is not drawn.
    Q_PROPERTY(QString panel READ panel NOTIFY panelChanged)
    /// @brief "Parties", "Place" or "People".
    Q_PROPERTY(QString title READ title NOTIFY panelChanged)
    /// @brief The job's place's address; "" without a place.
    Q_PROPERTY(QString placeAddress READ placeAddress NOTIFY panelChanged)
    /// @brief True on the place panel when no listed person is the place's owner.
    Q_PROPERTY(bool ownerUnknown READ ownerUnknown NOTIFY panelChanged)
    /// @brief Active parties: partyID, name, roleLine, canOpen, confirmed, latest ("" for none),
    /// divider (a divider follows the row).
    Q_PROPERTY(Corvick::Job::JobRowsModel *parties READ parties CONSTANT)
    /// @brief The place's people, keyed by position (a name can repeat under two roles): name, role.
    Q_PROPERTY(Corvick::Job::JobRowsModel *related READ related CONSTANT)

public:
    explicit PartyReviewModel(QObject *parent = nullptr);

    [[nodiscard]] QString panel() const { return m_state.panel; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString placeAddress() const { return m_state.placeAddress; }
    [[nodiscard]] bool ownerUnknown() const { return m_state.ownerUnknown; }
    [[nodiscard]] JobRowsModel *parties() { return &m_parties; }
    [[nodiscard]] JobRowsModel *related() { return &m_related; }

    // The newest inbound message since the job was created from any conversation the party takes
    // part in; among equal times the first the index lists.
    [[nodiscard]] static std::optional<LedgerMessage> latestMessage(Store &store, const JobFacts &facts,
                                                                    const LoopParty &party);

    /// @brief Asks the window to open the party's person (or endpoint) page.
    Q_INVOKABLE void openProfile(const QString &partyID);
    /// @brief "Yes, they're part of this", then a forced re-evaluation.
    Q_INVOKABLE void confirm(const QString &partyID);
    /// @brief "Not part of this job", then a forced re-evaluation.
    Q_INVOKABLE void remove(const QString &partyID);

Q_SIGNALS:
    void panelChanged();
    // The person link's identifier: the party's person, else its endpoint.
    void openProfileRequested(const QString &personID);

protected:
    void rebuild() override;

private:
    struct State
    {
        QString panel;
        QString placeAddress;
        bool ownerUnknown = false;
        friend bool operator==(const State &, const State &) = default;
    };
    void reevaluate();

    JobRowsModel m_parties;
    JobRowsModel m_related;
    State m_state;
};

} // namespace Corvick::Job
