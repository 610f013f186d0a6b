// The vault records: root standardisation, front-matter JSON form, equality and errors.
#include "VaultKit/Models.hpp"

#include "VaultKit/Paths.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace VaultKit {

VaultConfig::VaultConfig(const QStringList &roots_, QStringList include_, QStringList exclude_,
                         QSet<QString> rulesFolders_)
    : include(std::move(include_))
    , exclude(std::move(exclude_))
    , rulesFolders(std::move(rulesFolders_))
{
    for (const QString &root : roots_)
        roots.append(Paths::resolved(root));
}

FrontmatterValue FrontmatterValue::string(QString text)
{
    FrontmatterValue value;
    value.m_kind = Kind::String;
    value.m_text = std::move(text);
    return value;
}

FrontmatterValue FrontmatterValue::list(QStringList items)
{
    FrontmatterValue value;
    value.m_kind = Kind::List;
    value.m_items = std::move(items);
    return value;
}

QJsonObject FrontmatterValue::toJson() const
{
    if (m_kind == Kind::String)
        return {{QStringLiteral("string"), QJsonObject{{QStringLiteral("_0"), m_text}}}};
    return {{QStringLiteral("list"), QJsonObject{{QStringLiteral("_0"), QJsonArray::fromStringList(m_items)}}}};
}

FrontmatterValue FrontmatterValue::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw FrontmatterDecodeError("Expected to decode a dictionary but found another type.");
    const QJsonObject object = json.toObject();
    const bool hasString = object.contains(QStringLiteral("string"));
    const bool hasList = object.contains(QStringLiteral("list"));
    if (hasString == hasList)
        throw FrontmatterDecodeError("Invalid number of keys found, expected one.");
    const QJsonValue inner = object.value(hasString ? QStringLiteral("string") : QStringLiteral("list"));
    if (!inner.isObject())
        throw FrontmatterDecodeError("Expected to decode a dictionary but found another type.");
    const QJsonObject payload = inner.toObject();
    if (!payload.contains(QStringLiteral("_0")))
        throw FrontmatterDecodeError("No value associated with key \"_0\".");
    const QJsonValue value = payload.value(QStringLiteral("_0"));
    if (hasString) {
        if (!value.isString())
            throw FrontmatterDecodeError("Expected to decode a string but found another type.");
        return string(value.toString());
    }
    if (!value.isArray())
        throw FrontmatterDecodeError("Expected to decode an array but found another type.");
    QStringList items;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            throw FrontmatterDecodeError("Expected to decode a string but found another type.");
        items.append(item.toString());
    }
    return list(std::move(items));
}

namespace {
bool sameText(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameOptional(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}
} // namespace

bool operator==(const FrontmatterValue &a, const FrontmatterValue &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    if (a.m_kind == FrontmatterValue::Kind::String)
        return sameText(a.m_text, b.m_text);
    if (a.m_items.size() != b.m_items.size())
        return false;
    for (qsizetype i = 0; i < a.m_items.size(); ++i)
        if (!sameText(a.m_items[i], b.m_items[i]))
            return false;
    return true;
}

bool operator==(const WikiLink &a, const WikiLink &b)
{
    return sameText(a.target, b.target) && sameOptional(a.heading, b.heading) && sameOptional(a.alias, b.alias);
}

bool operator==(const ParsedPassage &a, const ParsedPassage &b)
{
    return sameOptional(a.heading, b.heading) && a.level == b.level && sameText(a.text, b.text);
}

QByteArray frontmatterJson(const Frontmatter &frontmatter)
{
    QJsonObject object;
    for (auto it = frontmatter.cbegin(); it != frontmatter.cend(); ++it)
        object.insert(it.key(), it.value().toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Frontmatter frontmatterFromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw FrontmatterDecodeError("The given data was not valid JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw FrontmatterDecodeError("Expected to decode a dictionary but found another type.");
    Frontmatter result;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        result.insert(it.key(), FrontmatterValue::fromJson(it.value()));
    return result;
}

namespace {
QString describe(VaultError::Kind kind, const QString &message)
{
    switch (kind) {
    case VaultError::Kind::Sqlite:
        return message;
    case VaultError::Kind::NoteNotFound:
        return QStringLiteral("noteNotFound");
    case VaultError::Kind::ChangedSinceProposed:
        return QStringLiteral("changedSinceProposed");
    case VaultError::Kind::OutsideVault:
        return QStringLiteral("outsideVault");
    case VaultError::Kind::NotMarkdown:
        return QStringLiteral("notMarkdown");
    case VaultError::Kind::WatcherStartFailed:
        return QStringLiteral("watcherStartFailed");
    case VaultError::Kind::InvalidUTF8:
        return QStringLiteral("invalidUTF8");
    }
    return {};
}
} // namespace

VaultError::VaultError(Kind kind, QString message)
    : Foundation::Error(describe(kind, message))
    , m_kind(kind)
    , m_message(std::move(message))
{
}

VaultFileError::VaultFileError(int code, const QString &path)
    : Foundation::Error(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)))
    , m_code(code)
    , m_path(path)
{
}

QString digest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace VaultKit
