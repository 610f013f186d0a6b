// What travels when a job or a person is dragged onto the chat: a kind and an identifier, as a
// small JSON object under the application's own MIME type, and the rule that turns a drop into
// chat context.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Corvick::Kit {

struct CorvickDragRef
{
    QString kind; // "job" or "person"
    QString id;

    // The only representation on the clipboard and in drags.
    static constexpr const char *mimeType = "application/x-corvick-reference";
    // Any program can offer the type, so a payload beyond this size is refused unread.
    static constexpr qsizetype maxPayloadBytes = 64 * 1024;

    // Compact JSON with "kind" first, then "id".
    [[nodiscard]] QByteArray encode() const;
    // A JSON object with string members "kind" and "id" (others ignored); nullopt for anything
    // else, including a payload over the size limit and a kind or id holding a lone surrogate or a
    // control character.
    [[nodiscard]] static std::optional<CorvickDragRef> decode(const QByteArray &payload);

    friend bool operator==(const CorvickDragRef &, const CorvickDragRef &) = default;
};

// Turns dropped references into chat context: each "job" or "person" reference that exactly
// matches a choice the chat offers attaches that choice (its label comes from the chat, never from
// the drag) through the chat's own attaching rule; everything else is skipped. `Ref` is the chat's
// context reference (fields kind, id, label); `attaching(ref, context)` returns the new context.
template <typename Ref, typename Attaching>
[[nodiscard]] QList<Ref> attach(const QList<CorvickDragRef> &dropped, QList<Ref> context, const QList<Ref> &choices,
                                Attaching attaching)
{
    for (const CorvickDragRef &reference : dropped) {
        if (reference.kind != QLatin1String("job") && reference.kind != QLatin1String("person")) {
            continue;
        }
        for (const Ref &choice : choices) {
            if (choice.kind == reference.kind && choice.id == reference.id) {
                context = attaching(choice, context);
                break;
            }
        }
    }
    return context;
}

} // namespace Corvick::Kit
