/*
 * Sends read requests to the Slack Web API and turns each reply into either a JSON object or a
 * typed error. Everything rests on the single call: paging repeats it along Slack's cursor, the
 * name lookup uses it for one user, and the text rewriting uses the name lookup for mentions.
 * Names and bot flags learned on the way stay in the connector, so later questions can be answered
 * without a request. A bot is therefore recognised only after its name was looked up. Token
 * validation runs a temporary connector through the same path, and the manifest functions need no
 * connector at all.
 */
#include "CorvickCore/SlackConnector/SlackConnector.hpp"

#include "CorvickCore/SlackConnector/SlackText.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/Runtime/ConnectorURL.hpp"

#include <QJsonArray>
#include <QJsonDocument>

namespace Corvick {

namespace {
// A missing key and a value of another type both give a null string, so callers handle one case: a
// missing next_cursor ends the paging, and a missing error code matches none of the known ones.
QString stringOf(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// False for an empty text as well as for one made only of whitespace, which is how a blank profile
// name gets passed over.
bool hasText(const QString &text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return true;
    return false;
}

// Stands in for the keychain in the token check, which never reads a secret.
class NoSecrets : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};
} // namespace

// The path filter captures nothing and asks the static method set, so it does not depend on the
// address or lifetime of this connector.
SlackConnector::SlackConnector(SlackWorkspace workspace, QDateTime since, std::shared_ptr<WorkAppSecrets> secrets,
                               std::shared_ptr<ConnectorKit::Transport> transport, const Clock &clock,
                               std::optional<double> lookbackHours, QString base)
    : m_workspace(std::move(workspace))
    , m_since(std::move(since))
    , m_lookbackHours(lookbackHours)
    , m_clock(&clock)
    , m_secrets(std::move(secrets))
    , m_api(
          std::move(base), QStringLiteral("Slack"), std::move(transport),
          [](const QString &path) { return methods().contains(path); }, clock)
{
}

// Built once, on first use, and shared by every connector. A new Slack method has to be added here
// before the API client's filter accepts its path.
const QSet<QString> &SlackConnector::methods()
{
    static const QSet<QString> set{QStringLiteral("auth.test"),
                                   QStringLiteral("team.info"),
                                   QStringLiteral("users.info"),
                                   QStringLiteral("users.conversations"),
                                   QStringLiteral("conversations.history"),
                                   QStringLiteral("conversations.replies")};
    return set;
}

// The arguments are taken by value because the coroutine suspends on the request: references to a
// caller's temporaries could dangle by the time it resumes and uses `method` again.
QCoro::Task<QJsonObject> SlackConnector::call(QString method, QString token, QMap<QString, QString> query)
{
    const ConnectorKit::HTTPResponse response = co_await m_api.get(method, token, query, std::nullopt);
    co_return replyOf(method, response.body);
}

// Judges a reply by its body alone, in this order: JSON syntax, the outer object, "ok", then the
// error code. Slack reports most failures in the body, so the code there decides which error the
// caller sees.
QJsonObject SlackConnector::replyOf(const QString &method, const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw Json::JsonError(QStringLiteral("Slack's reply to %1 is not JSON: %2").arg(method, error.errorString()));
    if (!document.isObject())
        throw SourceConnectorError::invalidResponse();
    QJsonObject object = document.object();
    // Only the JSON boolean true is success. A missing "ok", a 1 or the string "true" goes on to
    // the error codes.
    const QJsonValue ok = object.value(QLatin1String("ok"));
    if (ok.isBool() && ok.toBool())
        return object;
    const QString code = stringOf(object, QLatin1String("error"));
    static const QSet<QString> reconnectCodes{QStringLiteral("invalid_auth"), QStringLiteral("token_revoked"),
                                              QStringLiteral("account_inactive"), QStringLiteral("not_authed")};
    // These mean that one user, channel or thread is out of reach while the token still works.
    // They get their own error kind so that a caller can carry on, as the name lookup does.
    static const QSet<QString> goneCodes{QStringLiteral("thread_not_found"), QStringLiteral("channel_not_found"),
                                         QStringLiteral("user_not_found"), QStringLiteral("user_not_visible"),
                                         QStringLiteral("not_in_channel")};
    if (reconnectCodes.contains(code))
        throw SourceConnectorError::reconnect(QStringLiteral("Slack"));
    if (goneCodes.contains(code))
        throw SourceConnectorError::inaccessible();
    // "needed" is Slack's name for the scope the token lacks; it is passed on as an empty text
    // when the reply leaves it out.
    if (code == QLatin1String("missing_scope"))
        throw SourceConnectorError::missingScope(QStringLiteral("Slack"), stringOf(object, QLatin1String("needed")));
    // The errors Slack's API docs list as passing: Slack's own trouble, not a bad reply.
    static const QSet<QString> passingCodes{QStringLiteral("fatal_error"), QStringLiteral("internal_error"),
                                            QStringLiteral("service_unavailable"), QStringLiteral("request_timeout")};
    if (passingCodes.contains(code))
        throw SourceConnectorError::unavailable(QStringLiteral("Slack"), code);
    // Reached by a code in none of the sets above and by a reply that carries no code.
    throw SourceConnectorError::invalidResponse();
}

QCoro::Task<QList<QJsonObject>> SlackConnector::pages(QString method, QString key, QString token,
                                                      QMap<QString, QString> query)
{
    QList<QJsonObject> result;
    // Cursors already followed, kept to detect a listing that goes round in circles.
    QSet<QString> used;
    for (;;) {
        const QJsonObject page = co_await call(method, token, query);
        const QJsonValue items = page.value(key);
        // A page without a usable array adds no items, but its cursor is still followed. One stray
        // element drops the items of its whole page: [{...}, 5] adds nothing.
        if (items.isArray()) {
            const QJsonArray array = items.toArray();
            // Only an array of objects counts; anything else in it is nothing.
            if (std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
                for (const QJsonValue &item : array)
                    result.append(item.toObject());
        }
        const QJsonValue metadata = page.value(QLatin1String("response_metadata"));
        const QString next =
            metadata.isObject() ? stringOf(metadata.toObject(), QLatin1String("next_cursor")) : QString();
        if (next.isEmpty())
            co_return result;
        // A cursor seen before would repeat the same pages without end. With cursors A, B, A the
        // third reply throws, and the items gathered so far are not returned.
        if (used.contains(next))
            throw SourceConnectorError::invalidResponse();
        used.insert(next);
        // Replaces the cursor of the previous round; the caller's other parameters go out
        // unchanged with each page.
        query.insert(QStringLiteral("cursor"), next);
    }
}

// Nothing means that a request would be needed, not that the user does not exist. The owner is
// checked before the cache, so "You" wins over any stored name.
std::optional<QString> SlackConnector::knownName(const QString &user) const
{
    if (user == m_workspace.userID)
        return QStringLiteral("You");
    const auto cached = m_names.constFind(user);
    if (cached == m_names.constEnd())
        return std::nullopt;
    return *cached;
}

QCoro::Task<QString> SlackConnector::name(QString user, QString token)
{
    if (auto known = knownName(user))
        co_return *std::move(known);
    QJsonObject reply;
    bool gone = false;
    try {
        // Braced lists stay out of co_await expressions: GCC 12 cannot keep their array in the frame.
        QMap<QString, QString> query;
        query.insert(QStringLiteral("user"), user);
        reply = co_await call(QStringLiteral("users.info"), token, query);
    } catch (const SourceConnectorError &error) {
        // Only a user out of reach falls back to the identifier. Any other error leaves the cache
        // untouched, so a later call asks Slack again.
        if (error.kind() != SourceConnectorError::Kind::inaccessible)
            throw;
        gone = true;
    }
    if (gone) {
        // Caching the identifier keeps a vanished user from costing a new request at each mention.
        m_names.insert(user, user);
        co_return user;
    }
    const QJsonValue userValue = reply.value(QLatin1String("user"));
    const QJsonObject userObject = userValue.isObject() ? userValue.toObject() : QJsonObject();
    const QJsonValue profileValue = userObject.value(QLatin1String("profile"));
    const QJsonObject profile = profileValue.isObject() ? profileValue.toObject() : QJsonObject();
    // The flag has to be recorded on this first reply: later lookups of the user are answered from
    // the name cache and do not get here.
    const QJsonValue isBot = userObject.value(QLatin1String("is_bot"));
    if (isBot.isBool() && isBot.toBool())
        m_botUsers.insert(user);
    // The first candidate with visible text wins, in the order listed. If the profile's real_name
    // is "  " and the user's real_name is "Pat", the result is "Pat"; if all four are blank or
    // missing, the identifier stays.
    QString found = user;
    for (const QJsonValue &candidate :
         {profile.value(QLatin1String("real_name")), userObject.value(QLatin1String("real_name")),
          profile.value(QLatin1String("display_name")), userObject.value(QLatin1String("name"))}) {
        if (candidate.isString() && hasText(candidate.toString())) {
            found = candidate.toString();
            break;
        }
    }
    m_names.insert(user, found);
    co_return found;
}

QCoro::Task<QString> SlackConnector::plain(QString text, QString token)
{
    // The names are fetched before the rewriting because its callbacks are ordinary functions and
    // cannot await a request. The local map asks for a user mentioned twice only once.
    const QList<SlackText::Piece> pieces = SlackText::pieces(text);
    QHash<QString, QString> names;
    // Names are asked from the last mention to the first, as the text is rewritten.
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        if (!it->mention.isEmpty() && !names.contains(it->mention))
            names.insert(it->mention, co_await name(it->mention, token));
    co_return SlackText::rewrite(
        text, pieces, [&names](const QString &user) { return names.value(user); },
        [this](const QString &channel) { return channelName(channel); });
}

std::optional<QString> SlackConnector::knownPlain(const QString &text) const
{
    // fromRawData borrows the characters of `text` without copying them. That holds because
    // knownName only compares and looks up the string; storing it as a key would leave it pointing
    // into a text that may be gone.
    return SlackText::rewriteKnown(
        text, [this](QStringView user) { return knownName(QString::fromRawData(user.data(), user.size())); },
        [this](const QString &channel) { return channelName(channel); });
}

std::optional<QString> SlackConnector::channelName(const QString &channel) const
{
    const auto found = m_channelNames.constFind(channel);
    if (found == m_channelNames.constEnd())
        return std::nullopt;
    return *found;
}

// Answers from what earlier name lookups found, so a bot not looked up yet counts as a person. The
// same message can be eligible before its author's lookup and not after it.
bool SlackConnector::botAuthor(const std::optional<QString> &user) const
{
    return !m_botUsers.isEmpty() && m_botUsers.contains(user.value_or(QString()));
}

bool SlackConnector::eligible(const QJsonObject &message) const
{
    if (slackNotice(message))
        return false;
    const QJsonValue user = message.value(QLatin1String("user"));
    return !botAuthor(user.isString() ? std::optional<QString>(user.toString()) : std::nullopt);
}

QCoro::Task<SlackWorkspace> SlackConnector::validate(QString token, std::shared_ptr<ConnectorKit::Transport> transport,
                                                     QString base)
{
    // Whitespace anywhere is refused, not trimmed, so a token pasted with a trailing newline fails
    // here.
    if (!token.startsWith(tokenPrefix) || std::any_of(token.begin(), token.end(), [](QChar c) { return c.isSpace(); }))
        throw CorvickError(QStringLiteral("Paste the User OAuth Token that starts with ") + tokenPrefix +
                           QLatin1Char('.'));
    const Clock &clock = Clock::system();
    // The probe gets its token as an argument of each call, so an empty secret store is enough.
    // Its workspace is a default one, which makes the lookup below fetch the owner's real name
    // instead of answering "You".
    SlackConnector probe(SlackWorkspace{}, clock.now(), std::make_shared<WorkAppSecrets>(std::make_shared<NoSecrets>()),
                         std::move(transport), clock, std::nullopt, std::move(base));
    const QJsonObject auth = co_await probe.call(QStringLiteral("auth.test"), token);
    const QJsonValue teamID = auth.value(QLatin1String("team_id"));
    const QJsonValue userID = auth.value(QLatin1String("user_id"));
    // Both identifiers are required because the connector is built on them: a workspace "T1" gives
    // the connector the identifier "slack:T1", and the user identifier marks the owner.
    if (!teamID.isString() || !userID.isString())
        throw SourceConnectorError::invalidResponse();
    const QJsonObject team = co_await probe.call(QStringLiteral("team.info"), token);
    // The workspace name falls back step by step: the name from team.info, then "team" from
    // auth.test, then the team identifier.
    QString workspaceName = teamID.toString();
    const QJsonValue teamObject = team.value(QLatin1String("team"));
    const QJsonValue teamName =
        teamObject.isObject() ? teamObject.toObject().value(QLatin1String("name")) : QJsonValue();
    if (teamName.isString())
        workspaceName = teamName.toString();
    else if (auth.value(QLatin1String("team")).isString())
        workspaceName = auth.value(QLatin1String("team")).toString();
    const QString userName = co_await probe.name(userID.toString(), token);
    co_return SlackWorkspace{teamID.toString(), workspaceName, userID.toString(), userName};
}

QByteArray SlackConnector::manifestJSON(bool pretty)
{
    // These are requested as user scopes, matching the user token that validation demands. They
    // have to cover the methods on the allow-list; a method needing another scope would be
    // answered with missing_scope.
    QJsonArray scopes;
    for (const char *scope : {"channels:history", "groups:history", "im:history", "mpim:history", "channels:read",
                              "groups:read", "im:read", "mpim:read", "users:read", "users:read.email", "team:read"})
        scopes.append(QString::fromLatin1(scope));
    const QJsonObject manifest{
        {QStringLiteral("display_information"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Corvick")}}},
        {QStringLiteral("oauth_config"),
         QJsonObject{{QStringLiteral("scopes"), QJsonObject{{QStringLiteral("user"), scopes}}}}},
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("org_deploy_enabled"), false}, {QStringLiteral("socket_mode_enabled"), false}}},
    };
    return pretty ? Json::pretty(manifest) : Json::compact(manifest);
}

QUrl SlackConnector::manifestURL(const QString &page)
{
    // `page` must not carry a query of its own, since the "?" is appended here. The manifest is
    // compact to keep the link short, and it is already percent-encoded, so the text is parsed as
    // encoded to avoid escaping it twice.
    const QString text =
        page + QStringLiteral("?new_app=1&manifest_json=") +
        QString::fromLatin1(ConnectorKit::encodeQueryComponent(QString::fromUtf8(manifestJSON(false))));
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

} // namespace Corvick
