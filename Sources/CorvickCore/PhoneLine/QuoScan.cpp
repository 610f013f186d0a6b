// One page of the history scan over the phone line: the message list first, newest first, back to
// the scan's start, then the call list the same way.
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick {

namespace {

// The kept items (not older than the start) and whether an older one was on the page.
template <typename T> std::pair<QList<T>, bool> keptSince(const QList<T> &items, const QString &start)
{
    QList<T> kept;
    bool older = false;
    for (const T &item : items) {
        if (Text::compareUtf8(item.createdAt, start) < 0)
            older = true;
        else
            kept.append(item);
    }
    return {kept, older};
}

} // namespace

QCoro::Task<ScanPage> QuoSource::scanPage(QDateTime since, std::optional<QString> cursor,
                                          std::shared_ptr<ContactNames> contacts, ConnectorKit::CancelToken cancel)
{
    const Cursor position = cursor ? Cursor::decode(cursor->toUtf8()) : Cursor{};
    if (m_lines.isEmpty()) {
        QCoro::Task<void> load = loadLines(cancel);
        co_await std::move(load);
    }
    QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("50")}};
    if (position.after)
        query.insert(QStringLiteral("after"), *position.after);
    const QString start = Fmt::iso(since);
    const bool messagesPage = position.kind == u"messages";

    History history;
    QList<Quo::Ref> refs;
    bool older = false;
    std::optional<QString> nextCursor;
    if (messagesPage) {
        QCoro::Task<Quo::Page<Quo::Msg>> read = get<Quo::Msg>(QStringLiteral("/messages"), query, cancel);
        const Quo::Page<Quo::Msg> page = co_await std::move(read);
        std::tie(history.messages, older) = keptSince(page.data, start);
        nextCursor = page.nextCursor;
        for (const Quo::Msg &message : history.messages) {
            if (const auto ref = refOf(message))
                refs.append(*ref);
        }
    } else {
        query.insert(QStringLiteral("include"), QStringLiteral("summary,voicemail"));
        QCoro::Task<Quo::Page<Quo::Call>> read = get<Quo::Call>(QStringLiteral("/calls"), query, cancel);
        const Quo::Page<Quo::Call> page = co_await std::move(read);
        std::tie(history.calls, older) = keptSince(page.data, start);
        nextCursor = page.nextCursor;
        for (const Quo::Call &call : history.calls) {
            if (const auto ref = refOf(call, m_lines))
                refs.append(*ref);
        }
    }
    // Duplicates collapse; conversations in order of line id, then number.
    std::sort(refs.begin(), refs.end(), [](const Quo::Ref &a, const Quo::Ref &b) {
        const int line = Text::compareUtf8(a.lineId, b.lineId);
        return line != 0 ? line < 0 : Text::lessUtf8(a.phone, b.phone);
    });
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());

    ScanPage page;
    for (const Quo::Ref &ref : refs) {
        cancel.throwIfCancelled();
        QCoro::Task<std::optional<ThreadCtx>> build = thread(ref, contacts, history, cancel);
        if (std::optional<ThreadCtx> built = co_await std::move(build))
            page.threads.append(std::move(*built));
    }

    const bool listEnds = older || !nextCursor;
    Cursor next;
    if (messagesPage) {
        next =
            listEnds ? Cursor{QStringLiteral("calls"), std::nullopt} : Cursor{QStringLiteral("messages"), nextCursor};
        page.done = false;
    } else {
        next = listEnds ? Cursor{QStringLiteral("calls"), std::nullopt} : Cursor{QStringLiteral("calls"), nextCursor};
        page.done = listEnds;
    }
    page.cursor = next.encode();
    co_return page;
}

} // namespace Corvick
