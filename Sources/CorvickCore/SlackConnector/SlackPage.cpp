/*
 * Turns the JSON body of a Slack reply into a list of messages and the cursor of the next page.
 * SlackPage::read makes one forward walk over the bytes with PageReader, which takes a narrow,
 * strict form and gives no page for anything else; SlackPage::of builds the same kind of page from
 * an object already parsed. In the walk a message keeps the span of its own text, which
 * SlackRawMessage::object parses only when asked. Both routes fill a SlackMessage by the same
 * rules, so a change in PageReader::message belongs in SlackMessage::of and slackNotice too.
 */
#include "CorvickCore/SlackConnector/SlackPage.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstring>
#include <string_view>
#include <utility>

namespace Corvick {

namespace {

// Slack's message subtypes mark what Slack itself records (joins, topics, pins, huddles, a deleted
// thread parent's tombstone, a bot's words): only these few carry what a person wrote. A subtype
// Slack adds later is a record of its own too.
bool noticeSubtype(const QString &subtype)
{
    static const QSet<QString> written{QStringLiteral("thread_broadcast"), QStringLiteral("file_share"),
                                       QStringLiteral("me_message"), QStringLiteral("reply_broadcast")};
    return !written.contains(subtype);
}

// Slackbot writes as a user ("is_bot" false), but its messages are records, not a person's words.
bool slackbot(const std::optional<QString> &user)
{
    return user && *user == QLatin1String("USLACKBOT");
}

std::optional<QString> stringField(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Unicode's noncharacters: left to the document reader.
bool nonCharacter(char32_t c)
{
    // The mask drops the lowest bit and the plane number, so the last two code points of every
    // plane match: 0x1FFFF & 0xFFFE is 0xFFFE.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Reads the usual shape of a successful reply. Every method answers false for anything it does not
// take, and the body is then read as a document: what is taken here is a part of strict JSON that
// the document reader takes too, with the same values.
class PageReader
{
public:
    // The reader keeps a reference to the body and pointers into it, so the body must stay alive
    // and unchanged for as long as the reader is used.
    explicit PageReader(const QByteArray &body)
        : m_body(body)
        , m_p(body.constData())
        , m_end(body.constData() + body.size())
    {
    }

    // Succeeds only for an object with "ok": true and nothing but white space after it. Each of
    // the three known names is taken once: std::exchange returns the earlier flag, so a second
    // "messages" makes the walk fail instead of adding to the first list. On failure the page may
    // be partly filled and must be dropped.
    bool page(SlackPage &page)
    {
        bool ok = false;
        bool messages = false;
        bool metadata = false;
        space();
        const bool read = members([&](std::string_view key) {
            if (key == "ok")
                return !std::exchange(ok, true) && literal("true");
            if (key == "messages")
                return !std::exchange(messages, true) && this->messages(page.messages);
            if (key == "response_metadata")
                return !std::exchange(metadata, true) && this->metadata(page.nextCursor);
            return value(0);
        });
        space();
        return read && ok && m_p == m_end;
    }

private:
    static constexpr int maxDepth = 64;

    void space()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Moves on only when the character matches, so a failed take can be followed by a try for
    // another one, as sequence does with the closing bracket and the comma.
    bool take(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool literal(std::string_view word)
    {
        // The length is compared first, so memcmp never reads past the end. Letters after the
        // word, as in "truex", are refused by the caller, which then finds neither a comma nor a
        // closing bracket.
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    // Items between `open` and `close`, separated by commas, each read by `item`.
    template <typename Item> bool sequence(char open, char close, Item &&item)
    {
        // The caller must have passed any white space before the opening bracket. An empty list
        // succeeds without a call of the item reader.
        if (!take(open))
            return false;
        space();
        if (take(close))
            return true;
        for (;;) {
            if (!item())
                return false;
            space();
            if (take(close))
                return true;
            if (!take(','))
                return false;
            // After a comma the loop goes back to the item reader without looking for the closing
            // bracket, so a trailing comma as in [1,] fails there.
            space();
        }
    }

    // An object's members, each read by `member` from its name (the colon passed).
    template <typename Member> bool members(Member &&member)
    {
        return sequence('{', '}', [&] {
            std::string_view name;
            return key(name) && member(name);
        });
    }

    // An array's elements, each read by `element`.
    template <typename Element> bool elements(Element &&element) { return sequence('[', ']', element); }

    // A member's name and its colon: plain names only (no escapes), as bytes.
    bool key(std::string_view &key)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        for (;;) {
            if (m_p == m_end)
                return false;
            // Plain char may be signed, which would make bytes from 0x80 up negative and let them
            // pass as control characters; hence the cast.
            const auto c = uchar(*m_p);
            if (c == '"')
                break;
            if (c == '\\' || c < 0x20)
                return false;
            if (c < 0x80)
                ++m_p;
            else if (!utf8())
                return false;
        }
        // The name is a view into the body, not a copy, and is taken before the closing quote is
        // passed.
        key = std::string_view(start, size_t(m_p - start));
        ++m_p;
        space();
        if (!take(':'))
            return false;
        space();
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes, not a noncharacter.
    bool utf8()
    {
        const auto *u = reinterpret_cast<const uchar *>(m_p);
        const auto *end = reinterpret_cast<const uchar *>(m_end);
        const uchar lead = u[0];
        int extra = 0;
        char32_t c = 0;
        // The second byte has a narrower range after some leads: 0xE0 and 0xF0 need a higher start
        // to shut out overlong forms, 0xED a lower end to shut out surrogates, and 0xF4 a lower
        // end to stay within U+10FFFF. Leads 0xC0, 0xC1 and those above 0xF4 can never be well
        // formed.
        uchar low = 0x80;
        uchar high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The lead and its extra bytes must all lie before the end: a lead with two extra bytes
        // needs three bytes left.
        if (end - u <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const uchar b = u[i];
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
                return false;
            // Each further byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
            // 0x20AC.
            c = (c << 6) | (b & 0x3F);
        }
        if (nonCharacter(c))
            return false;
        m_p += extra + 1;
        return true;
    }

    // Four hexadecimal digits.
    bool hex4(char16_t &unit)
    {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_p[i];
            int digit = 0;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            // Each digit shifts the earlier ones by four bits: "20AC" gives 0x2, 0x20, 0x20A,
            // 0x20AC. The position moves only once all four digits are good.
            unit = char16_t(unit * 16 + digit);
        }
        m_p += 4;
        return true;
    }

    // An escape after its backslash, appended to `out` when given. A "\u" escape must be a
    // character other than NUL and the noncharacters, a surrogate only as half of a pair.
    bool escape(QString *out)
    {
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        char16_t unit = 0;
        switch (c) {
        case '"':
            unit = u'"';
            break;
        case '\\':
            unit = u'\\';
            break;
        case '/':
            unit = u'/';
            break;
        case 'b':
            unit = u'\b';
            break;
        case 'f':
            unit = u'\f';
            break;
        case 'n':
            unit = u'\n';
            break;
        case 'r':
            unit = u'\r';
            break;
        case 't':
            unit = u'\t';
            break;
        case 'u': {
            if (!hex4(unit) || unit == 0)
                return false;
            // A low half is valid only right after a high half, where the branch below reads it,
            // so one met here stands alone.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char16_t second = 0;
                if (!literal("\\u") || !hex4(second) || second < 0xDC00 || second > 0xDFFF)
                    return false;
                // The pair is joined only to test for a noncharacter; the two units themselves are
                // appended. D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is 0x1F600.
                const char32_t full = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(second) - 0xDC00);
                if (nonCharacter(full))
                    return false;
                if (out) {
                    out->append(QChar(unit));
                    out->append(QChar(second));
                }
                return true;
            }
            if (nonCharacter(unit))
                return false;
            break;
        }
        default:
            return false;
        }
        if (out)
            out->append(QChar(unit));
        return true;
    }

    // A string value; its text into `out` when given.
    bool string(QString *out)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        bool ascii = true;
        bool escaped = false;
        // The first pass finds the closing quote and checks everything before it. An escape is
        // passed as a whole, so an escaped quote does not end the string.
        for (;;) {
            if (m_p == m_end)
                return false;
            const auto c = uchar(*m_p);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                escaped = true;
                ++m_p;
                if (!escape(nullptr))
                    return false;
            } else if (c < 0x80) {
                ++m_p;
            } else {
                ascii = false;
                if (!utf8())
                    return false;
            }
        }
        const char *stop = m_p;
        ++m_p;
        if (!out)
            return true;
        // Without escapes the bytes are the text itself, and pure ASCII can be widened as Latin-1
        // without decoding UTF-8.
        if (!escaped) {
            const auto size = qsizetype(stop - start);
            *out = ascii ? QString::fromLatin1(start, size) : QString::fromUtf8(start, size);
            return true;
        }
        // Escapes are rare: the text is read a second time, run by run.
        QString text;
        // A run is the stretch of plain bytes since the last escape. For a\nb the run "a" is
        // appended, then the line feed, and the tail "b" after the loop. Cutting at a backslash
        // cannot split a character, since the bytes of a longer UTF-8 sequence are all 0x80 or
        // above.
        const char *run = start;
        const char *saved = m_p;
        m_p = start;
        while (m_p < stop) {
            if (*m_p != '\\') {
                ++m_p;
                continue;
            }
            text.append(QString::fromUtf8(run, qsizetype(m_p - run)));
            ++m_p;
            // The result can be ignored, as the first pass has already accepted these same bytes.
            escape(&text);
            run = m_p;
        }
        text.append(QString::fromUtf8(run, qsizetype(stop - run)));
        // The second pass used the shared position, so it is put back to just after the closing
        // quote.
        m_p = saved;
        *out = std::move(text);
        return true;
    }

    // A number in the plain forms: an optional minus, an integer part without leading zeros and
    // an optional fraction, each of at most 18 digits, no exponent. `whole` gets a non-negative
    // integer's value.
    bool number(std::optional<qint64> *whole)
    {
        const bool negative = take('-');
        const char *digits = m_p;
        qint64 value = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            // Eighteen digits always fit in a qint64. Further digits are passed but not added, so
            // the value cannot overflow before the count is refused below.
            if (m_p - digits < 18)
                value = value * 10 + (*m_p - '0');
            ++m_p;
        }
        const auto count = m_p - digits;
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return false;
        bool fraction = false;
        if (take('.')) {
            fraction = true;
            const char *after = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == after || m_p - after > 18)
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E'))
            return false;
        // A number such as -5 or 3.0 still succeeds but leaves `whole` unset, which lets the
        // caller tell it from a plain count.
        if (whole && !negative && !fraction)
            *whole = value;
        return true;
    }

    // Any value, checked and passed over.
    bool value(int depth)
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        case '[':
            // The limit bounds the recursion on nested input. A container is opened only at depths
            // below 64, so its elements are at depth 64 at most, and there only scalars pass.
            return depth < maxDepth && elements([&] { return value(depth + 1); });
        case '{':
            return depth < maxDepth && members([&](std::string_view) { return value(depth + 1); });
        default:
            return number(nullptr);
        }
    }

    bool messages(QList<SlackMessage> &messages)
    {
        // An element that is not an object fails the whole page, while SlackPage::of skips such an
        // element and keeps the others.
        return elements([&] { return message(messages.emplace_back()); });
    }

    bool metadata(QString &nextCursor)
    {
        bool seen = false;
        return members([&](std::string_view key) {
            // A "next_cursor" that is not a string, null included, fails the page. When the name
            // is absent the cursor is left untouched.
            if (key == "next_cursor")
                return !std::exchange(seen, true) && string(&nextCursor);
            return value(1);
        });
    }

    // A text field of a message: its text when it is one, else the value passed over.
    bool textOrValue(std::optional<QString> &out)
    {
        if (m_p < m_end && *m_p == '"')
            return string(&out.emplace());
        return value(1);
    }

    bool message(SlackMessage &message)
    {
        const char *start = m_p;
        enum Field : unsigned { ts = 1, threadTs = 2, user = 4, text = 8, replyCount = 16, botID = 32, subtype = 64 };
        unsigned seen = 0;
        // Each field read is taken once only.
        const auto first = [&seen](Field field) { return !(std::exchange(seen, seen | field) & field); };
        std::optional<QString> thread;
        const bool read = members([&](std::string_view key) {
            if (key == "ts")
                return first(ts) && textOrValue(message.ts);
            if (key == "thread_ts")
                return first(threadTs) && textOrValue(thread);
            if (key == "user")
                return first(user) && textOrValue(message.user);
            if (key == "text") {
                std::optional<QString> value;
                if (!first(text) || !textOrValue(value))
                    return false;
                message.text = value.value_or(QString());
                return true;
            }
            if (key == "reply_count") {
                if (!first(replyCount))
                    return false;
                // A value that is not a number, such as a string or null, is passed over and
                // leaves the count as it was.
                if (m_p == m_end || (*m_p != '-' && (*m_p < '0' || *m_p > '9')))
                    return value(1);
                // Only a plain count: other numbers are left to the document reader.
                std::optional<qint64> count;
                if (!number(&count) || !count)
                    return false;
                message.replies = *count;
                return true;
            }
            if (key == "files")
                message.files = true;
            if (key == "bot_id") {
                message.notice = true;
                return first(botID) && value(1);
            }
            if (key == "subtype") {
                std::optional<QString> value;
                if (!first(subtype) || !textOrValue(value))
                    return false;
                message.notice = message.notice || (value && noticeSubtype(*value));
                return true;
            }
            return value(1);
        });
        if (!read)
            return false;
        // This check waits until all members are read, because "user" may come after the other
        // fields.
        message.notice = message.notice || slackbot(message.user);
        // The span runs from the opening brace to just after the closing one, so it is a complete
        // object and never empty.
        message.raw = SlackRawMessage(m_body, qsizetype(start - m_body.constData()), qsizetype(m_p - start));
        // The bit is set even when "thread_ts" is not a string. Such a message has the thread
        // field but takes its own "ts" as key.
        message.threadField = seen & threadTs;
        message.key = thread ? std::move(thread) : message.ts;
        if (message.ts)
            message.time = ConnectorKit::parseDecimal(*message.ts);
        return true;
    }

    const QByteArray &m_body;
    const char *m_p;
    const char *m_end;
};

} // namespace

const QJsonObject &SlackRawMessage::object() const
{
    // A size above zero means the text is not parsed yet. The first call parses and stores the
    // object; later calls return the stored one.
    if (m_size > 0) {
        // fromRawData borrows the bytes without copying them, so the body may be let go only after
        // the parsing on this line.
        m_object = QJsonDocument::fromJson(QByteArray::fromRawData(m_body.constData() + m_at, m_size)).object();
        m_body = QByteArray();
        m_size = 0;
    }
    return m_object;
}

bool slackNotice(const QJsonObject &message)
{
    // A "bot_id" marks a bot whatever its value, null included.
    if (message.contains(QLatin1String("bot_id")))
        return true;
    const QJsonValue user = message.value(QLatin1String("user"));
    if (user.isString() && slackbot(user.toString()))
        return true;
    const QJsonValue subtype = message.value(QLatin1String("subtype"));
    return subtype.isString() && noticeSubtype(subtype.toString());
}

SlackMessage SlackMessage::of(QJsonObject object)
{
    SlackMessage message;
    message.ts = stringField(object, QLatin1String("ts"));
    if (message.ts)
        message.time = ConnectorKit::parseDecimal(*message.ts);
    const QJsonValue thread = object.value(QLatin1String("thread_ts"));
    message.threadField = !thread.isUndefined();
    // A reply is keyed by its thread's timestamp, any other message by its own, so a parent and
    // its replies share one key.
    message.key = thread.isString() ? std::optional<QString>(thread.toString()) : message.ts;
    message.user = stringField(object, QLatin1String("user"));
    message.text = stringField(object, QLatin1String("text")).value_or(QString());
    const QJsonValue count = object.value(QLatin1String("reply_count"));
    if (count.isDouble() && Json::isInteger(count))
        message.replies = count.toInteger();
    message.notice = slackNotice(object);
    message.files = object.contains(QLatin1String("files"));
    // The object is moved away here, so every field must have been read from it before.
    message.raw = SlackRawMessage(std::move(object));
    return message;
}

std::optional<SlackPage> SlackPage::read(const QByteArray &body)
{
    SlackPage page;
    if (!PageReader(body).page(page))
        return std::nullopt;
    return page;
}

// The "ok" field is not looked at here. Missing or misshapen parts give an empty list or an empty
// cursor, not a failure.
SlackPage SlackPage::of(const QJsonObject &reply)
{
    SlackPage page;
    const QJsonValue messages = reply.value(QLatin1String("messages"));
    if (messages.isArray()) {
        const QJsonArray array = messages.toArray();
        page.messages.reserve(array.size());
        for (const QJsonValue &element : array)
            if (element.isObject())
                page.messages.append(SlackMessage::of(element.toObject()));
    }
    const QJsonValue metadata = reply.value(QLatin1String("response_metadata"));
    if (metadata.isObject())
        page.nextCursor = stringField(metadata.toObject(), QLatin1String("next_cursor")).value_or(QString());
    return page;
}

} // namespace Corvick
