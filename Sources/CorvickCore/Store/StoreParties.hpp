// The parties of a job over the store's records: the lookups other parts make (conversations,
// names, versions, activity, allowed recipients), linking people from the job's context and
// messages, and the owner's edits, which save (StoreParties.cpp).
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace Corvick::StoreParties {

[[nodiscard]] QList<Conversation> partyConversations(const Store &store, const Loop &loop);
[[nodiscard]] QMap<QString, QString> partyNames(const Store &store);
[[nodiscard]] QMap<QString, qint64> partyVersions(const Store &store, const Loop &loop);
[[nodiscard]] QMap<QString, QDateTime> partyActivity(const Store &store, const Loop &loop);
[[nodiscard]] bool recipientAllowed(const Store &store, const QString &recipient, const Loop &loop);
void linkParties(Store &store, const QString &loopID, const ContextFrame &frame);
void confirmParty(Store &store, const QString &loopID, const QString &partyID);
// Confirms the job's parties that take part in the conversation: the owner chose it for a draft,
// which names them as its recipients. Saves when any changed.
void confirmPartiesIn(Store &store, const QString &loopID, const QString &conversationID);

// Why a recipient the owner named was not taken, with the name the owner knows them by (for
// `removed` and `unreachable`); the screens word it.
struct RecipientRefusal
{
    enum class Reason {
        readOnly,    // the store saves nothing
        jobGone,     // no job of that identifier
        removed,     // the owner took them off the job before
        unreachable, // no configured line reaches the address
    };
    Reason reason;
    QString name;

    friend bool operator==(const RecipientRefusal &, const RecipientRefusal &) = default;
};
// The owner names whom the job's drafts go to: `address`, a phone number in its international form
// or an e-mail address (Parties::namedAddress). They become a confirmed party of the job, their
// endpoint found or made as for any address read; a job with nobody of its own yet (a typed task)
// is with them from now on, and its context is resolved again with them in it. When they take part
// in no conversation, one is opened on a line that can reach them (for a number the phone line,
// else Messages, as configured), named as its reader will name it, so that a draft has a
// conversation and a sender. Saves. Returns why nothing was done, if so.
[[nodiscard]] std::optional<RecipientRefusal> nameRecipient(Store &store, const QString &loopID,
                                                            const QString &address);
void setPartyRole(Store &store, const QString &loopID, const QString &partyID, Relationship::Role role);
void removeParty(Store &store, const QString &loopID, const QString &partyID);

} // namespace Corvick::StoreParties
