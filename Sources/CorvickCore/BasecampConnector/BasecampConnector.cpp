#include "CorvickCore/BasecampConnector/BasecampConnector.hpp"

#include "CorvickCore/SourceConnector/WorkAppText.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include <cstring>

namespace Corvick {

BasecampConnector::BasecampConnector(BasecampAccount account, QString clientID, QDateTime since,
                                     std::shared_ptr<WorkAppSecrets> secrets,
                                     std::shared_ptr<ConnectorKit::Transport> transport,
                                     std::shared_ptr<BasecampTokenClient> tokenClient,
                                     std::optional<double> lookbackHours, const Clock &clock, QString base)
    : m_account(std::move(account))
    , m_clientID(std::move(clientID))
    , m_since(std::move(since))
    , m_lookbackHours(lookbackHours)
    , m_clock(&clock)
    , m_secrets(std::move(secrets))
    , m_tokenClient(std::move(tokenClient))
    , m_apiHost(QUrl(base).host())
    , m_api(base + m_account.id + QLatin1Char('/'), QStringLiteral("Basecamp"), std::move(transport), &allowed, clock)
{
}

std::optional<QString> BasecampConnector::collectionNote() const
{
    if (m_deferredChecks >= catchingUpAfter)
        return QStringLiteral("Basecamp is catching up");
    return std::nullopt;
}

bool BasecampConnector::allowed(const QString &path)
{
    static const QSet<QString> lists{QStringLiteral("my/profile.json"),
                                     QStringLiteral("projects.json"),
                                     QStringLiteral("projects/recordings.json"),
                                     QStringLiteral("my/assignments.json"),
                                     QStringLiteral("chats.json"),
                                     QStringLiteral("circles.json")};
    static const QRegularExpression records(
        QRegularExpression::anchoredPattern(QStringLiteral(
            R"((?:buckets/[0-9]+/)?(recordings/[0-9]+(/comments)?|messages/[0-9]+|todos/[0-9]+|documents/[0-9]+|uploads/[0-9]+|chats/[0-9]+/lines)\.json)")),
        QRegularExpression::UseUnicodePropertiesOption);
    return lists.contains(path) || records.match(path).hasMatch();
}

std::optional<QString> BasecampConnector::linkedPath(const QJsonValue &value) const
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host() != m_apiHost)
        return std::nullopt;
    // A bare "?" or "#" counts as a query or fragment.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString prefix = QLatin1Char('/') + m_account.id + QLatin1Char('/');
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(prefix))
        return std::nullopt;
    QString rest = path.mid(prefix.size());
    if (!allowed(rest))
        return std::nullopt;
    return rest;
}

QString BasecampConnector::listKey(const QString &path, const QMap<QString, QString> &query)
{
    QStringList names = query.keys();
    std::sort(names.begin(), names.end(), Text::lessUtf8);
    QStringList pairs;
    for (const QString &name : names)
        pairs.append(name + QLatin1Char('=') + query.value(name));
    return path + pairs.join(QLatin1Char('&'));
}

QCoro::Task<QList<QJsonObject>> BasecampConnector::readList(QString path, QString token, QMap<QString, QString> query,
                                                            QString contact, std::optional<QDateTime> cutoff)
{
    const QString key = listKey(path, query);
    m_lastListKey = key;
    const qint64 page = m_pages.value(key, 1);
    query.insert(QStringLiteral("page"), QString::number(page));
    const QString userAgent = QStringLiteral("Corvick (") + contact + QLatin1Char(')');
    auto reading = m_api.get(path, token, query, userAgent);
    const ConnectorKit::HTTPResponse response = co_await std::move(reading);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError) {
        UnusableBody unusable;
        unusable.error = std::make_exception_ptr(Json::JsonError(QStringLiteral("A list reply is not JSON.")));
        unusable.reason = "the list reply is not JSON";
        throw unusable;
    }
    QList<QJsonObject> records;
    const QJsonArray array = document.array();
    bool objects = document.isArray();
    for (qsizetype i = 0; objects && i < array.size(); ++i) {
        objects = array[i].isObject();
        if (objects)
            records.append(array[i].toObject());
    }
    if (!objects) {
        UnusableBody unusable;
        unusable.error = std::make_exception_ptr(SourceConnectorError::invalidResponse());
        unusable.reason = "the list reply is not an array of objects";
        throw unusable;
    }

    if (cutoff) {
        for (const QJsonObject &record : std::as_const(records)) {
            const QDateTime stamp =
                Fmt::parseISO(record.value(QLatin1String("updated_at")).toString()).value_or(date(record));
            // The lists come newest first: an old record ends the list, whatever the Link says.
            if (stamp <= *cutoff)
                co_return records;
        }
    }
    const QString link = response.header(QStringLiteral("Link")).value_or(QString());
    if (link.contains(QLatin1String("rel=\"next\"")))
        m_nextPages.insert(key, page + 1);
    co_return records;
}

QCoro::Task<QList<QJsonObject>> BasecampConnector::list(QString path, QString token, QMap<QString, QString> query,
                                                        QString contact, std::optional<QDateTime> cutoff)
{
    std::exception_ptr failure;
    try {
        auto reading = readList(std::move(path), std::move(token), std::move(query), std::move(contact), cutoff);
        co_return co_await std::move(reading);
    } catch (const UnusableBody &unusable) {
        failure = unusable.error;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QJsonValue> BasecampConnector::readRecord(QString path, QString token, QString userAgent)
{
    auto reading = m_api.get(path, token, {}, userAgent);
    const ConnectorKit::HTTPResponse response = co_await std::move(reading);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError) {
        UnusableBody unusable;
        unusable.error = std::make_exception_ptr(Json::JsonError(QStringLiteral("A record reply is not JSON.")));
        unusable.reason = "the reply is not JSON";
        throw unusable;
    }
    if (document.isObject())
        co_return QJsonValue(document.object());
    co_return QJsonValue(document.array());
}

void BasecampConnector::finishUnit(const QString &unit, const std::optional<QString> &listKey)
{
    if (listKey) {
        const auto next = m_nextPages.constFind(*listKey);
        if (next != m_nextPages.constEnd()) {
            m_pages.insert(*listKey, *next);
            m_nextPages.remove(*listKey);
            throw SourceConnectorError::deferred();
        }
    }
    m_completed.insert(unit);
}

QDateTime BasecampConnector::date(const QJsonObject &record)
{
    return Fmt::parseISO(record.value(QLatin1String("created_at")).toString()).value_or(Fmt::distantPast());
}

QString BasecampConnector::sid(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return {};
    // Integers keep every digit; a fraction prints in its shortest round-trip form.
    if (Json::isInteger(value))
        return QString::number(value.toInteger());
    return QString::fromLatin1(Json::numberText(value.toDouble()));
}

QString BasecampConnector::creator(const QJsonObject &record)
{
    const QJsonValue creator = record.value(QLatin1String("creator"));
    if (!creator.isObject())
        return {};
    return sid(creator.toObject().value(QLatin1String("id")));
}

namespace {

// The tag that starts at `at` (a "<"): its name in lower case without a leading "/", whether it
// closes, and where it ends (past its ">"); none when no ">" follows or nothing stands between.
struct Tag
{
    QString name;
    bool closing = false;
    qsizetype end = -1;
};

std::optional<Tag> tagAt(const QString &text, qsizetype at)
{
    const qsizetype close = text.indexOf(QLatin1Char('>'), at + 1);
    if (close < 0 || close == at + 1)
        return std::nullopt;
    Tag tag;
    tag.end = close + 1;
    qsizetype i = at + 1;
    if (text.at(i) == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype start = i;
    while (i < close && (text.at(i).isLetterOrNumber() || text.at(i) == u'-'))
        ++i;
    tag.name = text.mid(start, i - start).toLower();
    return tag;
}

bool isBlock(const QString &name)
{
    static const QSet<QString> blocks{QStringLiteral("div"),       QStringLiteral("p"),  QStringLiteral("h1"),
                                      QStringLiteral("h2"),        QStringLiteral("h3"), QStringLiteral("li"),
                                      QStringLiteral("ul"),        QStringLiteral("ol"), QStringLiteral("pre"),
                                      QStringLiteral("blockquote")};
    return blocks.contains(name);
}

void dropTrailingBlanks(QString &out)
{
    qsizetype end = out.size();
    while (end > 0 && (out.at(end - 1) == u' ' || out.at(end - 1) == u'\t'))
        --end;
    out.truncate(end);
}

// The text of a piece of rich text without its tags, white space collapsed to single blanks.
QString collapsedText(const QString &html)
{
    QString text;
    for (qsizetype i = 0; i < html.size();) {
        if (html.at(i) == u'<') {
            if (const auto tag = tagAt(html, i)) {
                text += QLatin1Char(' ');
                i = tag->end;
                continue;
            }
        }
        text += html.at(i++);
    }
    return text.simplified();
}

// The value of an attribute of a tag's text (`<a href="…">`), as written; none when absent.
std::optional<QString> attribute(QStringView tag, QLatin1String name)
{
    for (qsizetype at = tag.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
         at = tag.indexOf(name, at + 1, Qt::CaseInsensitive)) {
        const QChar before = at > 0 ? tag.at(at - 1) : QChar();
        qsizetype i = at + name.size();
        if (!before.isSpace() || i >= tag.size() || tag.at(i) != u'=')
            continue;
        ++i;
        if (i < tag.size() && (tag.at(i) == u'"' || tag.at(i) == u'\'')) {
            const QChar quote = tag.at(i);
            const qsizetype end = tag.indexOf(quote, i + 1);
            if (end < 0)
                return std::nullopt;
            return tag.sliced(i + 1, end - i - 1).toString();
        }
        qsizetype end = i;
        while (end < tag.size() && !tag.at(end).isSpace() && tag.at(end) != u'>')
            ++end;
        return tag.sliced(i, end - i).toString();
    }
    return std::nullopt;
}

// What an image or file attachment reads as (the rich-text guide's expanded form carries
// "content-type", "filename" and "caption"): "[image: leak-photo.jpg]", "[file: quote.pdf]".
QString attachmentLabel(QStringView tag)
{
    const QString type = attribute(tag, QLatin1String("content-type")).value_or(QString()).trimmed().toLower();
    QString name = attribute(tag, QLatin1String("filename")).value_or(QString()).trimmed();
    const QString caption = attribute(tag, QLatin1String("caption")).value_or(QString()).trimmed();
    if (name.isEmpty())
        name = caption;
    const QString kind = type.startsWith(QLatin1String("image/")) ? QStringLiteral("image") : QStringLiteral("file");
    QString label = QLatin1Char('[') + kind;
    if (!name.isEmpty())
        label += QStringLiteral(": ") + name;
    if (!caption.isEmpty() && caption != name)
        label += QStringLiteral(" (") + caption + QLatin1Char(')');
    return label + QLatin1Char(']');
}

// Rich text read as the rich-text guide says: "<br>" is a line break, and so is the end of a block
// (a paragraph, a list item), else lines would run together ("500<br>2 units" as "5002 units"). A
// mention holds a figure laid out over several lines; only its name is kept. With `dropQuotes` a
// block quote (a line of someone else's the writer quotes) is left out, as a mail's quote is.
QString richText(const QString &text, bool dropQuotes)
{
    QString out;
    out.reserve(text.size());
    bool lineStart = false; // blanks at the start of a line made here are dropped
    const auto lineBreak = [&] {
        dropTrailingBlanks(out);
        out += QLatin1Char('\n');
        lineStart = true;
    };
    // An open link: where its words start in `out`, and its address. The address follows the
    // words unless they are the address already.
    std::optional<std::pair<qsizetype, QString>> link;
    // Open block quotes, and where the outermost one starts in `out`.
    int quotes = 0;
    qsizetype quoteStart = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c != u'<') {
            if (!(lineStart && (c == u' ' || c == u'\t'))) {
                out += c;
                lineStart = false;
            }
            ++i;
            continue;
        }
        const auto tag = tagAt(text, i);
        if (!tag) {
            out += c;
            lineStart = false;
            ++i;
            continue;
        }
        const QStringView inside = QStringView(text).mid(i, tag->end - i);
        if (tag->name == QLatin1String("br")) {
            lineBreak();
        } else if (isBlock(tag->name)) {
            const bool quote = dropQuotes && tag->name == QLatin1String("blockquote");
            if (quote && tag->closing && quotes > 0 && --quotes == 0) {
                out.truncate(quoteStart);
                lineStart = true;
                if (link && link->first > out.size())
                    link.reset();
            }
            // One break between blocks however many tags meet there.
            if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
                lineBreak();
            if (quote && !tag->closing && quotes++ == 0)
                quoteStart = out.size();
        } else if (tag->name == QLatin1String("a") && !tag->closing) {
            const QString href = attribute(inside, QLatin1String("href")).value_or(QString()).trimmed();
            link.reset();
            if (!href.isEmpty())
                link.emplace(out.size(), href);
        } else if (tag->name == QLatin1String("a") && link) {
            const QString words = out.mid(link->first).trimmed();
            const QString address = link->second;
            const QString shown = address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
                                      ? address.mid(int(std::strlen("mailto:")))
                                      : address;
            if (words.isEmpty())
                out += address;
            else if (words != address && words != shown)
                out += QStringLiteral(" (") + address + QLatin1Char(')');
            lineStart = false;
            link.reset();
        } else if (tag->name == QLatin1String("bc-attachment") && !tag->closing) {
            const bool mention = inside.contains(u"application/vnd.basecamp.mention", Qt::CaseInsensitive);
            const qsizetype close = text.indexOf(QLatin1String("</bc-attachment"), tag->end, Qt::CaseInsensitive);
            const auto closeTag = close < 0 ? std::nullopt : tagAt(text, close);
            if (!mention) {
                // An image or a file: its name stands for it, however its figure is laid out.
                out += attachmentLabel(inside);
                lineStart = false;
                i = closeTag ? closeTag->end : tag->end;
                continue;
            }
            if (closeTag) {
                out += collapsedText(text.mid(tag->end, close - tag->end));
                lineStart = false;
                i = closeTag->end;
                continue;
            }
        }
        i = tag->end;
    }
    return WorkAppText::decode(out).trimmed();
}

} // namespace

QString BasecampConnector::plain(const QString &text)
{
    // A comment that is nothing but a quote keeps it: something was said.
    const QString own = richText(text, true);
    return own.isEmpty() ? richText(text, false) : own;
}

} // namespace Corvick
