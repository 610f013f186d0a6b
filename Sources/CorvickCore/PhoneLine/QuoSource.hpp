// QuoSource: the one client of the business phone line's REST API for one API key. It reads the
// line's texts and calls (spaced, with back-off on HTTP 429), turns them into collected
// conversations for the check cycle and the history scan, sends an approved text under a gateway
// token and looks a send of unknown outcome up again.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Gateway/GatewayToken.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"
#include "CorvickCore/Gateway/SendTransport.hpp"
#include "CorvickCore/PhoneLine/QuoRecords.hpp"
#include "CorvickCore/Platform/ContactNames.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Scan/ScanSource.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/Runtime/Cancellation.hpp"
#include "ConnectorKit/Runtime/Services.hpp"
#include "ConnectorKit/Runtime/Transport.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

// One object per API key; its operations run one at a time (the spacing and the line cache assume
// a single caller) and the caller keeps the object alive until they finish. Network transfers run
// off the main thread; the object itself is used from the thread that awaits it.
class QuoSource
{
public:
    // The built-in API root: https, no path, no trailing slash.
    static inline const QString apiRoot = QStringLiteral("https://api.quo.com");
    static inline const QString apiVersion = QStringLiteral("2026-03-30");

    // A monotonic reading for the request spacing.
    using SteadyClock = std::function<std::chrono::milliseconds()>;

    // What the client reaches the world through; every member has a production default.
    struct Services
    {
        // The libcurl options of the reads and the send made here when none is given (the
        // program's, which the application reads from its environment).
        ConnectorKit::URLSessionTransport::Options transport = {};
        // The reads (libcurl, https only, no redirects, no cookies).
        std::shared_ptr<ConnectorKit::Transport> reads = nullptr;
        // The send: one request, never retried.
        std::shared_ptr<SendTransport> sends = nullptr;
        // The spacing and back-off waits: awaited, cancellable timers.
        std::shared_ptr<ConnectorKit::Sleeper> sleeper = nullptr;
        SteadyClock steady = nullptr;
        // Seconds per request.
        double timeout = 30;
    };

    // A line of the owner's, as cached: its display name and number (empty when unknown).
    struct LineInfo
    {
        QString name;
        QString number;
    };

    // The ids listed at the very second of each cursor, already read. The service's times are
    // whole seconds: an item of that second listed after a read is new although not later.
    struct Seen
    {
        QStringList messages;
        QStringList calls;
        friend bool operator==(const Seen &, const Seen &) = default;
    };

    // A call waiting for its voicemail or summary: its conversation is read again at later checks,
    // at doubling intervals from the call's own time, until the words are there or a day has passed.
    using Waiting = PhoneLine::Waiting;

    struct Result
    {
        // One per line and other party with something new, in ascending order of the number.
        QList<ThreadCtx> threads;
        std::optional<QString> msgCursor;
        std::optional<QString> callCursor;
        // The ids at the new cursors' seconds, for the next read.
        Seen seen;
        // The read stopped at its bound of ten pages with newer items left unread.
        bool skippedOlder = false;
        // The calls still waiting for their words, for the next read.
        QList<Waiting> waiting;
    };

    // A scan page's own items, handed to the thread builder instead of reading per conversation.
    struct History
    {
        QList<Quo::Msg> messages;
        QList<Quo::Call> calls;
    };

    // The items a paged read returned, newest first, and whether it stopped at its page bound.
    template <typename T> struct Newest
    {
        QList<T> items;
        bool skippedOlder = false;
        // The ids at `after`'s own second that were passed over as read already.
        QStringList readAtAfter;
    };

    using Cursor = Quo::Cursor;

    // `api` is an https root without a path (tests pass their own host).
    QuoSource(QString key, QString webURL, QString api, Services services);
    // The service itself, through transports made with `transport`.
    QuoSource(QString key, QString webURL, const ConnectorKit::URLSessionTransport::Options &transport);

    [[nodiscard]] const QString &key() const { return m_key; }
    [[nodiscard]] const QString &webURL() const { return m_webURL; }
    [[nodiscard]] const QString &api() const { return m_api; }
    [[nodiscard]] const QMap<QString, LineInfo> &lines() const { return m_lines; }

    // One read: GET `api` + `path` with the sorted, encoded query and the key and version headers.
    // Only 200 succeeds; 429 is retried after 1, 2 and 4 s, or after the reply's Retry-After when
    // that is longer and at most 30 s (a longer one fails the read at once, and no read is sent
    // before that wait has passed: each fails as the 429 did); 401 and 402 fail with a
    // PhoneLineRefusal; any other status fails with "Quo <path> returned HTTP <n>". Reads start at least 0.15 s apart.
    // Transport failures and the decoder's failure pass unchanged; a cancelled wait ends with ConnectorKit::Cancelled.
    template <typename T>
    QCoro::Task<Quo::Page<T>> get(QString path, QMap<QString, QString> query, ConnectorKit::CancelToken cancel = {})
    {
        QCoro::Task<QByteArray> read = fetch(std::move(path), std::move(query), std::move(cancel));
        const QByteArray body = co_await std::move(read);
        co_return Quo::decode<T>(body);
    }

    // The names of the owner's lines (first page of "/phone-numbers"), for the setup check. Neither
    // reads nor fills the line cache.
    QCoro::Task<QStringList> quoLineNames(ConnectorKit::CancelToken cancel = {});

    // What is new since the two cursors (or `since`, when there is no cursor), as conversations,
    // with the advanced cursors. Items at a cursor's own second count as new unless `seen` lists
    // them; without `seen` (cursors saved before it was kept) such items count as read. Fails
    // whole: no partial result.
    // Every new item is in its conversation, beside the latest 15 entries. The conversations of
    // `waiting` calls due at `now` are read again too.
    QCoro::Task<Result> collect(std::optional<QString> msgCursor, std::optional<QString> callCursor,
                                std::optional<QDateTime> since, std::shared_ptr<ContactNames> contacts,
                                std::optional<Seen> seen = std::nullopt, QList<Waiting> waiting = {},
                                QDateTime now = QDateTime::currentDateTimeUtc(), ConnectorKit::CancelToken cancel = {});
    // The conversation between one of the owner's lines and one number, read afresh; nothing when
    // it has no entries.
    QCoro::Task<std::optional<ThreadCtx>> refresh(QString lineId, QString phone, std::shared_ptr<ContactNames> contacts,
                                                  ConnectorKit::CancelToken cancel = {});
    // The conversation of `ref`: from `history` when given, else from three reads of at most 15
    // items each (keeping the latest 15 entries).
    QCoro::Task<std::optional<ThreadCtx>> thread(Quo::Ref ref, std::shared_ptr<ContactNames> contacts,
                                                 std::optional<History> history, ConnectorKit::CancelToken cancel = {});
    // The items of `path` newer than `after` (texts compared by UTF-8 bytes), newest first, at most
    // ten pages of 50; without `after`, the first page only. With `seen`, the items at `after`'s own
    // second are read too, except those it lists; without it they all count as read.
    template <typename T>
    QCoro::Task<Newest<T>> newest(QString path, std::optional<QString> after, QMap<QString, QString> extra,
                                  ConnectorKit::CancelToken cancel = {},
                                  std::optional<QStringList> seen = std::nullopt);

    // The call's other party: the first participant without an actor id whose number is not one of
    // the owner's lines (any participant without an actor id while the cache is empty).
    [[nodiscard]] std::optional<QString> otherParty(const Quo::Call &call) const { return otherParty(call, m_lines); }
    [[nodiscard]] static std::optional<QString> otherParty(const Quo::Call &call, const QMap<QString, LineInfo> &lines);

    // One page of the history scan from `cursor` (a `Cursor` text; nothing starts with the
    // messages). A cursor that does not decode fails the page.
    QCoro::Task<ScanPage> scanPage(QDateTime since, std::optional<QString> cursor,
                                   std::shared_ptr<ContactNames> contacts, ConnectorKit::CancelToken cancel = {});

    // Sends the request's text from the step's line to its one recipient: redeems `token` first,
    // then makes exactly one POST to "/v1/messages". Returns the service's message id, or nothing
    // when the service accepted the text without one. Throws SendFailure: "failed" only when the
    // text cannot have gone out (no connection made, or a 4xx refusal), "unknown" otherwise; a
    // token that does not redeem passes its own failure on and nothing is sent. For the
    // application senders.
    QCoro::Task<std::optional<QString>> send(SendRequest request, std::shared_ptr<GatewayToken> token);
    // Whether a send of unknown outcome went out: lists "/messages" back to the attempt's time less
    // 2 s and looks for the outgoing text from the step's line to its recipient with the exact
    // body. `accepted` with its id when that text is "sent" or "delivered", else `stillUnknown`;
    // never `notSent`. Read failures pass on. For the application senders.
    QCoro::Task<Reconciliation> reconcile(SendAttempt attempt, SendRequest request,
                                          ConnectorKit::CancelToken cancel = {});

    // The pieces of the conversation builder, pure and usable from any thread.
    // An entry of a text (its time already parsed).
    [[nodiscard]] static Entry messageEntry(const Quo::Msg &message, const QDateTime &at);
    // An entry of a call; `ownerFirst` names the owner in calls they made.
    [[nodiscard]] static Entry callEntry(const Quo::Call &call, const QDateTime &at, const QString &ownerFirst);
    // The conversation of `ref` from gathered items: those of its line whose time parses, sorted by
    // time (texts before calls at equal times), the latest 15 unless `keepAll`, and besides them
    // every entry whose key `kept` holds. Nothing without entries. `contactName` is the address
    // book's name for the number, if any.
    [[nodiscard]] static std::optional<ThreadCtx>
    buildThread(const Quo::Ref &ref, const QList<Quo::Msg> &messages, const QList<Quo::Call> &calls, bool keepAll,
                const QMap<QString, LineInfo> &lines, const QString &webURL, const std::optional<QString> &contactName,
                const QString &ownerFirst, const QSet<QString> &kept = {});
    // Whether a call's words may still come: an answered call without a completed summary, a call
    // not answered (incoming) without a voicemail transcript.
    [[nodiscard]] static bool awaitsWords(const Quo::Call &call);
    // The entry keys of a text and of a call.
    [[nodiscard]] static QString keyOf(const Quo::Msg &message);
    [[nodiscard]] static QString keyOf(const Quo::Call &call);
    // The items of a scan page's history that belong to `ref`'s conversation: texts from or to its
    // number, calls whose other party it is (exact strings), in page order.
    [[nodiscard]] static History historyFor(const Quo::Ref &ref, const History &history,
                                            const QMap<QString, LineInfo> &lines);
    // The conversation a listed item names, if any.
    [[nodiscard]] static std::optional<Quo::Ref> refOf(const Quo::Msg &message);
    [[nodiscard]] static std::optional<Quo::Ref> refOf(const Quo::Call &call, const QMap<QString, LineInfo> &lines);

    // Whether the key can travel in a header: no control character.
    [[nodiscard]] static bool usableKey(const QString &key);

private:
    QCoro::Task<QByteArray> fetch(QString path, QMap<QString, QString> query, ConnectorKit::CancelToken cancel);
    QCoro::Task<void> loadLines(ConnectorKit::CancelToken cancel);
    QCoro::Task<std::optional<ThreadCtx>> build(Quo::Ref ref, QList<Quo::Msg> messages, QList<Quo::Call> calls,
                                                bool keepAll, std::shared_ptr<ContactNames> contacts,
                                                QSet<QString> kept = {});
    // The three reads of one conversation: texts from and to the number, calls with it.
    QCoro::Task<History> conversationItems(Quo::Ref ref, ConnectorKit::CancelToken cancel);
    void requireUsableKey() const;

    QString m_key;
    QString m_webURL;
    QString m_api;
    Services m_services;
    QMap<QString, LineInfo> m_lines;
    // Start of the latest read attempt; none stands for the distant past.
    std::optional<std::chrono::milliseconds> m_lastRequest;
    // The end of the longest wait a 429 asked for, on the steady clock: no read is sent before it.
    std::optional<std::chrono::milliseconds> m_notBefore;
};

template <typename T>
QCoro::Task<QuoSource::Newest<T>> QuoSource::newest(QString path, std::optional<QString> after,
                                                    QMap<QString, QString> extra, ConnectorKit::CancelToken cancel,
                                                    std::optional<QStringList> seen)
{
    Newest<T> result;
    cancel.throwIfCancelled();
    QMap<QString, QString> query = extra;
    query.insert(QStringLiteral("limit"), QStringLiteral("50"));
    for (int pages = 0;; ++pages) {
        QCoro::Task<Quo::Page<T>> read = get<T>(path, query, cancel);
        const Quo::Page<T> page = co_await std::move(read);
        for (const T &item : page.data) {
            if (after) {
                const int order = Text::compareUtf8(item.createdAt, *after);
                if (order < 0)
                    co_return result;
                // At the cursor's second: new unless it was listed there before.
                if (order == 0 && (!seen || seen->contains(item.id))) {
                    result.readAtAfter.append(item.id);
                    continue;
                }
            }
            result.items.append(item);
        }
        if (!after || !page.nextCursor)
            co_return result;
        if (pages == 9) {
            result.skippedOlder = true;
            co_return result;
        }
        cancel.throwIfCancelled();
        query = extra;
        query.insert(QStringLiteral("limit"), QStringLiteral("50"));
        query.insert(QStringLiteral("after"), *page.nextCursor);
    }
}

} // namespace Corvick
