// The channels conversations arrive on, their stored words, and what else differs from one source
// to the next: one row per source in Source.cpp, read by every place that treats sources apart.
#pragma once

#include "CorvickCore/Domain/Channel.hpp"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace Corvick {

enum class Source { imessage, quo, calendar, mail, slack, basecamp };

// One source's row. A new source is a value above and a row of the table.
struct SourceTraits
{
    // Which of a conversation's two account fields names the owner's own account on it (the
    // address it arrived at, or the identifier of the phone line or workspace); none: "imessage".
    enum class Account { none, line, lineId };

    const char16_t *word;        // stored in records and files
    const char16_t *name;        // as the screens name it ("Messages", "Mail")
    const char16_t *channelName; // as a person's page names the channel of a conversation ("Email")
    const char16_t *symbol;      // the kit's symbol for it
    Channel channel;             // what a step answering it sends on
    const char16_t *promptLabel; // how triage's prompt names where a conversation came from
    Account account;
    bool ownReply; // the owner can answer in the source's own app (a calendar event cannot)
};

[[nodiscard]] const SourceTraits &traits(Source source);
[[nodiscard]] QString toWord(Source source);
[[nodiscard]] std::optional<Source> sourceFromWord(QStringView word);
[[nodiscard]] Source requireSource(const QJsonObject &object, QStringView key);
// The owner's account a conversation of `source` runs through, from its `line` and `lineId` as the
// source's row says; `missing` when that field is empty, "imessage" for a source that names none.
[[nodiscard]] QString ownAccount(Source source, const std::optional<QString> &line,
                                 const std::optional<QString> &lineId, const QString &missing);

} // namespace Corvick
