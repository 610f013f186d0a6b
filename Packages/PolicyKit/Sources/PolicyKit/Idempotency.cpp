// Idempotency keys and the in-memory ledger.
#include "PolicyKit/Idempotency.hpp"

#include "PolicyKit/Json.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QHash>

namespace PolicyKit {

namespace {
// Blank: nothing left once Unicode white space and line breaks are trimmed from both ends.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}
} // namespace

IdempotencyKey::IdempotencyKey(QString loopID, QString stepID, qint64 revision)
    : m_loopID(std::move(loopID))
    , m_stepID(std::move(stepID))
    , m_revision(revision)
{
    // The checks read the members because the parameters have already been moved from. A throw
    // here leaves no object behind, which is what keeps invalid keys from existing.
    if (isBlank(m_loopID))
        throw PolicyError(PolicyError::Code::IdempotencyLoopRequired);
    if (isBlank(m_stepID))
        throw PolicyError(PolicyError::Code::IdempotencyStepRequired);
    if (m_revision < 0)
        throw PolicyError(PolicyError::Code::IdempotencyRevisionInvalid);
}

QString IdempotencyKey::rawValue() const
{
    // The multi-argument arg call fills all five places in one pass, so an identifier that itself
    // contains "%3" is copied as it stands. Chained calls would substitute into it.
    return QStringLiteral("%1:%2:%3:%4:r%5")
        .arg(QString::number(m_loopID.toUtf8().size()), m_loopID, QString::number(m_stepID.toUtf8().size()), m_stepID,
             QString::number(m_revision));
}

QJsonObject IdempotencyKey::toJson() const
{
    return {{QStringLiteral("loopID"), m_loopID},
            {QStringLiteral("stepID"), m_stepID},
            {QStringLiteral("revision"), m_revision}};
}

IdempotencyKey IdempotencyKey::fromJson(const QJsonValue &value)
{
    // A missing or mistyped member throws here, before the constructor judges blankness or sign.
    // The braces evaluate left to right, so loopID is reported before stepID and revision.
    const QJsonObject object = Json::asObject(value, u"idempotency key");
    return {Json::requireString(object, u"loopID"), Json::requireString(object, u"stepID"),
            Json::requireInt(object, u"revision")};
}

std::weak_ordering operator<=>(const IdempotencyKey &a, const IdempotencyKey &b)
{
    // The default comparison is case-sensitive and gives 0 only for identical text, so this order
    // agrees with operator==. The ledger's set depends on that to recognise a repeated key.
    if (const int c = QString::compare(a.m_loopID, b.m_loopID); c != 0)
        return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    if (const int c = QString::compare(a.m_stepID, b.m_stepID); c != 0)
        return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.m_revision <=> b.m_revision;
}

size_t qHash(const IdempotencyKey &value, size_t seed)
{
    // Hashes the same three fields that equality compares, so equal keys always hash alike for a
    // given seed.
    return qHashMulti(seed, value.loopID(), value.stepID(), value.revision());
}

void InMemoryIdempotencyLedger::claim(const IdempotencyKey &key)
{
    // One insert both looks up and records the key; second is false when an equal key was already
    // there.
    if (!m_claimed.insert(key).second)
        throw PolicyError(PolicyError::Code::IdempotentReplay);
}

bool InMemoryIdempotencyLedger::contains(const IdempotencyKey &key) const
{
    return m_claimed.contains(key);
}

} // namespace PolicyKit
