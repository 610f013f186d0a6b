/*
 * Compiles a path text into a list of tokens and follows them through a JSON value. The
 * constructor cuts the text into tokens from left to right and notes in single_ whether the path
 * can branch. A path of keys and indexes is followed by pointer in single(), without copying; any
 * other goes through values(), which carries a list of reached values from token to token. Syntax
 * errors surface at construction, while a lookup that finds nothing simply comes back empty.
 */
#include "ConnectorKit/JSON/JSONPath.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace ConnectorKit {

namespace {
QRegularExpression anchored(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

// The patterns are tried at an offset, so each is anchored there with AnchorAtOffsetMatchOption
// (a "^" would only anchor at the start of the whole text).
QRegularExpressionMatch matchAt(const QRegularExpression &re, const QString &text, qsizetype pos)
{
    return re.match(text, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
}

} // namespace

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Text made of blanks alone ends with start equal to end, so the second loop does nothing and
    // the result is empty.
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
        ++start;
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

JSONPath::JSONPath(const QString &text)
{
    // The five forms exclude one another: a dot or the character after the bracket tells them
    // apart, so the order of the tests below does not change the result.
    static const QRegularExpression dotKey = anchored(R"(\.[A-Za-z_][A-Za-z0-9_-]*)");
    static const QRegularExpression wildcard = anchored(R"(\[\*\])");
    static const QRegularExpression index = anchored(R"(\[[0-9]+\])");
    static const QRegularExpression bracketKey = anchored(R"(\['[A-Za-z_][A-Za-z0-9_-]*'\])");
    static const QRegularExpression filter =
        anchored(R"(\[\?\(@\.[A-Za-z_][A-Za-z0-9_.-]*\s*==\s*(?:'[^']*'|"[^"]*")\)\])");

    if (!text.startsWith(QLatin1Char('$')))
        throw ConnectorError::invalid(QStringLiteral("JSONPath must start with $"));
    // "$" alone leaves no tokens, and the path then means the root itself.
    qsizetype pos = 1;
    while (pos < text.size()) {
        QRegularExpressionMatch m;
        Token token;
        if ((m = matchAt(dotKey, text, pos)).hasMatch()) {
            token.kind = Token::Kind::Key;
            token.name = m.captured().mid(1);
        } else if ((m = matchAt(wildcard, text, pos)).hasMatch()) {
            token.kind = Token::Kind::Wildcard;
        } else if ((m = matchAt(index, text, pos)).hasMatch()) {
            bool ok = false;
            const QString digits = m.captured().mid(1, m.capturedLength() - 2);
            token.kind = Token::Kind::Index;
            token.index = digits.toLongLong(&ok);
            if (!ok) // beyond 64 bits: no array is that long anyway
                throw ConnectorError::invalid(QStringLiteral("Unsupported JSONPath syntax"));
        } else if ((m = matchAt(bracketKey, text, pos)).hasMatch()) {
            token.kind = Token::Kind::Key;
            // Drops the bracket and quote at both ends: "['id']" has 6 characters, so 2 are taken
            // from offset 2, giving "id".
            token.name = m.captured().mid(2, m.capturedLength() - 4);
        } else if ((m = matchAt(filter, text, pos)).hasMatch()) {
            // "[?(@.type=='home')]" leaves "type=='home'" once 5 leading and 2 trailing characters
            // go. The first "==" is the operator, since a name cannot hold "="; a later one
            // belongs to the literal.
            const QString inner = m.captured().mid(5, m.capturedLength() - 7);
            const qsizetype eq = inner.indexOf(QLatin1String("=="));
            const QString left = trimSpacesAndTabs(inner.left(eq));
            const QString right = trimSpacesAndTabs(inner.mid(eq + 2));
            token.kind = Token::Kind::Filter;
            token.names = left.split(QLatin1Char('.'));
            token.literal = right.mid(1, right.size() - 2);
        } else {
            throw ConnectorError::invalid(QStringLiteral("Unsupported JSONPath syntax"));
        }
        single_ = single_ && (token.kind == Token::Kind::Key || token.kind == Token::Kind::Index);
        tokens_.append(std::move(token));
        // Each pattern takes at least two characters, so the loop advances on every turn.
        pos += m.capturedLength();
    }
}

// The pointer leads into `root` and holds only while that value lives unchanged. A null member
// ends the walk with nothing, but a null array element is returned, just as values() would list
// it.
const JSONValue *JSONPath::single(const JSONValue &root) const
{
    Q_ASSERT(single_);
    const JSONValue *at = &root;
    for (const Token &token : tokens_) {
        if (token.kind == Token::Kind::Key) {
            if (!at->isObject())
                return nullptr;
            const auto &members = at->toObject();
            const auto it = members.find(token.name);
            if (it == members.end() || it->second.isNull())
                return nullptr;
            at = &it->second;
        } else {
            // The index pattern admits no minus sign, so only the upper bound needs a test.
            if (!at->isArray() || token.index >= at->toArray().size())
                return nullptr;
            at = &at->toArray().at(token.index);
        }
    }
    return at;
}

const JSONValue *JSONPath::single(const JSONValue &root, Hint &hint) const
{
    if (tokens_.size() != 1 || tokens_.front().kind != Token::Kind::Key)
        return single(root);
    if (!root.isObject())
        return nullptr;
    const JSONObject &members = root.toObject();
    const JSONObject::value_type *member = nullptr;
    // Keep one hint per path: a hit is judged by the address and length of the hint's name, and
    // the path's own name is not compared.
    if (hint.index >= 0 && size_t(hint.index) < members.size()) {
        const JSONObject::value_type &candidate = members.begin()[hint.index];
        if (candidate.first.constData() == hint.name.constData() && candidate.first.size() == hint.name.size())
            member = &candidate;
    }
    if (!member) {
        const auto it = members.find(tokens_.front().name);
        // An object without the member leaves the hint as it was, still of use for the next
        // object.
        if (it == members.end())
            return nullptr;
        member = it;
        hint.name = it->first;
        hint.index = it - members.begin();
    }
    return member->second.isNull() ? nullptr : &member->second;
}

JSONValue::Array JSONPath::values(const JSONValue &root) const
{
    // Keys and indexes never branch: follow them without building a list at every token.
    if (single_) {
        const JSONValue *at = single(root);
        return at ? JSONValue::Array{*at} : JSONValue::Array{};
    }
    // Holds what the path has reached so far; each token maps it to the next list. For
    // "$.items[*].id", items with the ids 1, null and 3 give 1 and 3.
    JSONValue::Array current{root};
    for (const Token &token : tokens_) {
        JSONValue::Array next;
        for (const JSONValue &item : current) {
            switch (token.kind) {
            case Token::Kind::Key:
                if (item.isObject()) {
                    const JSONValue member = item.member(token.name);
                    if (!member.isNull())
                        next.append(member);
                }
                break;
            case Token::Kind::Index:
                if (item.isArray() && token.index < item.toArray().size())
                    next.append(item.toArray().at(token.index));
                break;
            // A value that is not an array counts as a list of one and passes through, even an
            // object; null gives nothing.
            case Token::Kind::Wildcard:
                // One array's elements (a page of records) are its list itself, shared, not copied.
                if (item.isArray() && current.size() == 1)
                    next = item.toArray();
                else if (item.isArray())
                    next.append(item.toArray());
                else if (!item.isNull())
                    next.append(item);
                break;
            case Token::Kind::Filter:
                for (const JSONValue &element : item.elements()) {
                    // Follows the names down from the element. A break in the chain leaves null,
                    // which has no text and so cannot match.
                    JSONValue at = element;
                    for (const QString &name : token.names) {
                        if (!at.isObject() || !at.has(name)) {
                            at = JSONValue();
                            break;
                        }
                        at = at.member(name);
                    }
                    // text() renders numbers and booleans too, so the literal '5' matches the
                    // number 5 as well as the string. The whole element is kept, not the member
                    // compared.
                    const auto text = at.text();
                    if (text && *text == token.literal)
                        next.append(element);
                }
                break;
            }
        }
        current = std::move(next);
    }
    return current;
}

} // namespace ConnectorKit
