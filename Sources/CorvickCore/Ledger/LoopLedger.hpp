// A job's ledger: which conversations belong to a job, the time-ordered messages of those
// conversations that are about the job (each labelled with its party), and the fenced block that
// hands such a list to a model.
#pragma once

#include "CorvickCore/Ledger/MessageIndex.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

namespace Corvick {

struct Loop;
struct LoopParty;
struct Conversation;
struct Endpoint;
struct ProjectIndex;
struct ThreadCtx;
struct ContextFrame;

// The messages of the given conversations (distinct identifiers) at or after the date, in ledger
// order, each with its text's facts and its conversation's position in the list. Called once per
// build; the answers are used before anything changes the messages.
using MessageLookup = std::function<QList<MessageIndex::Found>(const QStringList &, const QDateTime &)>;

namespace LoopLedger {

// Positions in a conversation list by identifier and by participant, so that a job's conversations
// are found without walking every conversation. Built from one list; valid for that list only.
struct ConversationIndex
{
    QHash<QString, QList<qsizetype>> byID;
    QHash<QString, QList<qsizetype>> byParticipant;

    [[nodiscard]] static ConversationIndex of(const QList<Conversation> &conversations);
};

// The job's own conversations and those shared with its active parties, in the given list's order.
// `index`, when given, must be built from `conversations`.
[[nodiscard]] QList<Conversation> conversations(const Loop &loop, const QList<Conversation> &conversations,
                                                const QList<Endpoint> &endpoints, const ProjectIndex &projects,
                                                const ConversationIndex *index = nullptr);

[[nodiscard]] QList<LedgerMessage> build(const Loop &loop, const QList<Conversation> &conversations,
                                         const MessageLookup &lookup, const QList<Endpoint> &endpoints,
                                         const ProjectIndex &projects, const ConversationIndex *index = nullptr);
// The messages `build` lists, in its order, read in place: each as the index holds it, beside the
// active party `build` would name on it (none when it names none). Stops when `each` returns false.
using Visitor = std::function<bool(const LedgerMessage &message, const LoopParty *party)>;
void visit(const Loop &loop, const QList<Conversation> &conversations, const MessageLookup &lookup,
           const QList<Endpoint> &endpoints, const ProjectIndex &projects, const ConversationIndex *index,
           const Visitor &each);
[[nodiscard]] QList<LedgerMessage> build(const Loop &loop, const QList<Conversation> &conversations,
                                         const QList<LedgerMessage> &messages, const QList<Endpoint> &endpoints,
                                         const ProjectIndex &projects);

// The ledger a collected conversation would have as a job of its own.
[[nodiscard]] QList<LedgerMessage> preview(const ThreadCtx &thread, const ContextFrame &frame,
                                           const QList<Conversation> &conversations, const MessageLookup &lookup,
                                           const QList<Endpoint> &endpoints, const ProjectIndex &projects);
[[nodiscard]] QList<LedgerMessage> preview(const ThreadCtx &thread, const ContextFrame &frame,
                                           const QList<Conversation> &conversations,
                                           const QList<LedgerMessage> &messages, const QList<Endpoint> &endpoints,
                                           const ProjectIndex &projects);

// The warning line, "<loop_ledger>", the messages as one JSON array in the store's form ("/" as
// "\/", so no message can close the fence) and "</loop_ledger>".
[[nodiscard]] QString render(const QList<LedgerMessage> &messages);

// Ledger order: time ascending, then identifier ascending.
[[nodiscard]] bool before(const LedgerMessage &a, const LedgerMessage &b);

// Whether the job's last evaluation is at or after the latest activity of every one of these
// conversations (its own conversations and those shared with its parties). A job without
// conversation identifiers is fresh; one never evaluated is not.
[[nodiscard]] bool isFresh(const Loop &loop, const QList<Conversation> &conversations);

// A lookup over a plain list of messages, which must outlive the answers.
[[nodiscard]] MessageLookup listLookup(const QList<LedgerMessage> &messages);

} // namespace LoopLedger
} // namespace Corvick
