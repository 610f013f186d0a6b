// Proposal card lines. Every text here may come from the model or from other people, so the QML
// shows all of it as plain text.
#include "Corvick/UI/Chat/ChatCard.hpp"

#include "Corvick/UI/Chat/ChatFieldLine.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::ChatUI {

// Builds the display form of a chat proposal from the action and the store as they are at the
// call. make() picks the lines by action type, then settles from the status whether undo is
// offered or a final word is shown. toVariant() flattens the result into the map QML reads. A card
// is a snapshot, so later store changes need a new make().
QString statusWord(const QString &status)
{
    // Splitting and joining on single spaces keeps runs of spaces, as the empty pieces pass
    // through untouched: "timed OUT" becomes "Timed Out".
    QStringList words = status.split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

ChatCard ChatCard::make(const ChatAction &action, const Store &store, const QMap<QString, QString> &personNames,
                        const QTimeZone &zone)
{
    ChatCard card;
    card.actionID = action.id;
    card.type = action.type;
    card.summary = action.summary;
    card.status = action.status;
    card.note = action.note;
    // The type decides what target identifies: a person here, otherwise a loop, and for a routine
    // also the routine looked up below.
    const bool addPerson = action.type == QLatin1String("addPerson");
    if (!addPerson)
        for (const Loop &loop : store.loops())
            if (loop.id == action.target) {
                card.jobLine = QStringLiteral("Job: ") + loop.title;
                break;
            }
    if (addPerson) {
        const auto name = personNames.constFind(action.target);
        // Without a known name the raw target is shown, so the card still says whom it concerns.
        card.personLine = QStringLiteral("Person: ") + (name != personNames.constEnd() ? *name : action.target);
    }
    card.replyLayout = action.type == QLatin1String("draft") || action.type == QLatin1String("scheduleReply");
    if (card.replyLayout) {
        card.recipientLine =
            QStringLiteral("To: ") + Display::address(action.fields.value(QStringLiteral("recipient")));
        card.body = action.fields.value(QStringLiteral("body"));
    } else {
        // The key list sets the order of the lines, and a missing or empty field gets none.
        for (const QString &key : fieldLineKeys()) {
            const QString value = action.fields.value(key);
            if (!value.isEmpty())
                card.fieldLines.append(chatFieldLine(key, value, store.projects(), zone));
        }
    }
    // The reply layout skips the field lines, so the send time of a scheduled reply needs its own
    // line.
    if (action.type == QLatin1String("scheduleReply") && action.fields.contains(QStringLiteral("at")))
        card.timeLine =
            chatFieldLine(QStringLiteral("at"), action.fields.value(QStringLiteral("at")), store.projects(), zone);
    if (action.status == QLatin1String("applied")) {
        card.canUndo = action.undoLoop.has_value();
        if (!card.canUndo && action.type == QLatin1String("routine"))
            for (const PolicyKit::Routine &routine : store.routines())
                if (routine.id() == action.target) {
                    // Without a kept loop, an applied routine can be undone only while the store
                    // still lists it as Proposed.
                    card.canUndo = routine.status == PolicyKit::Routine::Status::Proposed;
                    break;
                }
    } else if (action.status != QLatin1String("pending")) {
        // The qualifier is needed: inside ChatCard the plain name finds the data member, not the
        // function. Pending and applied cards keep an empty word.
        card.statusWord = ChatUI::statusWord(action.status);
    }
    return card;
}

QVariantMap ChatCard::toVariant() const
{
    return {
        {QStringLiteral("actionID"), actionID},
        {QStringLiteral("type"), type},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("jobLine"), jobLine.value_or(QString())},
        {QStringLiteral("personLine"), personLine.value_or(QString())},
        {QStringLiteral("replyLayout"), replyLayout},
        {QStringLiteral("recipientLine"), recipientLine},
        {QStringLiteral("body"), body},
        {QStringLiteral("fieldLines"), fieldLines},
        {QStringLiteral("timeLine"), timeLine.value_or(QString())},
        {QStringLiteral("note"), note.value_or(QString())},
        {QStringLiteral("status"), status},
        {QStringLiteral("canUndo"), canUndo},
        {QStringLiteral("statusWord"), statusWord},
    };
}

} // namespace Corvick::ChatUI
