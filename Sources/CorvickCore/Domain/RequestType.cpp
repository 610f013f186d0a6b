// Request types and their keyword classifier.
#include "CorvickCore/Domain/RequestType.hpp"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <array>
#include <deque>
#include <utility>

namespace Corvick {

namespace {

// Sorts text into a request type by keywords and gives each type its stored word, display phrase
// and approval sentence. classify looks the exact text up in a shared cache and, on a miss, runs
// uncachedClassify and stores the result. The keyword tests stop at the first hit, so their order
// is a ranking. The cache drops its oldest entries once a bound is reached. This table pairs each
// value with its word, so its order does not matter.
constexpr std::array<std::pair<RequestType, const char *>, 11> kWords{{
    {RequestType::thirdPartyDecision, "thirdPartyDecision"},
    {RequestType::vendorEstimate, "vendorEstimate"},
    {RequestType::maintenance, "maintenance"},
    {RequestType::quoteRequest, "quoteRequest"},
    {RequestType::payment, "payment"},
    {RequestType::scheduling, "scheduling"},
    {RequestType::complaint, "complaint"},
    {RequestType::notice, "notice"},
    {RequestType::callback, "callback"},
    {RequestType::legal, "legal"},
    {RequestType::other, "other"},
}};

// Bounds of the classifier cache: entries, and the summed UTF-8 length of their texts.
constexpr qsizetype kCacheEntries = 4000;
// Spread over 4000 entries this is 1000 bytes each; with longer texts on average, the byte bound
// is reached first.
constexpr qsizetype kCacheBytes = 4'000'000;

// A bounded first-in-first-out cache. The classifier is reached from background providers and the
// main thread at once, so every access holds the mutex.
class ClassifierCache
{
public:
    // A hit does not move the entry in m_order, so a text in frequent use is still dropped when
    // its turn comes.
    std::optional<RequestType> find(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_types.constFind(text);
        if (it == m_types.constEnd())
            return std::nullopt;
        // The value is copied out while the lock is held; a reference into the hash could dangle
        // after a store on another thread.
        return it.value();
    }

    void store(const QString &text, RequestType type)
    {
        // Measured before locking, so converting a long text does not hold up other threads.
        const qsizetype cost = text.toUtf8().size();
        // A text over the whole bound can never fit. Without this exit the loop below would empty
        // the cache and the text would still be stored.
        if (cost > kCacheBytes)
            return;
        QMutexLocker lock(&m_mutex);
        // Two threads can miss on the same text and both arrive here. Storing it twice would put
        // two entries in m_order and count its bytes twice for a single entry in the hash.
        if (m_types.contains(text))
            return;
        // Drops the oldest entries until the new one fits both bounds. With 3'999'000 bytes held
        // and a text of 3'000, at least 2'000 bytes have to go.
        while (!m_order.empty() && (qsizetype(m_order.size()) >= kCacheEntries || m_bytes + cost > kCacheBytes)) {
            // The front pair supplies both the cost and the key, so it is popped last.
            m_bytes -= m_order.front().second;
            m_types.remove(m_order.front().first);
            m_order.pop_front();
        }
        // The three members change together under the lock: m_bytes stays the sum of the costs in
        // m_order, which lists the same texts as m_types.
        m_types.insert(text, type);
        m_order.emplace_back(text, cost);
        m_bytes += cost;
    }

private:
    QMutex m_mutex;
    QHash<QString, RequestType> m_types;
    std::deque<std::pair<QString, qsizetype>> m_order;
    qsizetype m_bytes = 0;
};

ClassifierCache &cache()
{
    // Built on first use; C++ guarantees that threads arriving together create it only once.
    static ClassifierCache instance;
    return instance;
}

// PCRE2's \b leaves combining marks out of words, so the text is composed (NFC) before the
// patterns run. A pattern that fails to compile is skipped.
bool matchesPattern(const QRegularExpression &pattern, const QString &text)
{
    return pattern.isValid() && pattern.match(text).hasMatch();
}

const QRegularExpression &leaseRegex()
{
    // The word boundaries matter: a plain substring test would find "lease" in "please" and
    // "release".
    static const QRegularExpression pattern(QStringLiteral("\\blease\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &decisionRegex()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(approve|decline|decide|decision|permission|authorization)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Compares case-sensitively and inside words, so callers pass text that is already lower-cased.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

QString toWord(RequestType type)
{
    for (const auto &[value, word] : kWords)
        if (value == type)
            return QString::fromLatin1(word);
    // The table covers every enumerator, so only a value outside the enumeration gets here.
    return QStringLiteral("other");
}

std::optional<RequestType> requestTypeFromWord(QStringView word)
{
    for (const auto &[value, text] : kWords)
        if (word == QLatin1String(text))
            return value;
    return std::nullopt;
}

namespace RequestTypes {

QString displayName(RequestType type)
{
    // With no default label, a compiler can warn when a new enumerator is left out.
    switch (type) {
    case RequestType::thirdPartyDecision:
        return QStringLiteral("decisions for someone else");
    case RequestType::vendorEstimate:
        return QStringLiteral("vendor estimates");
    case RequestType::maintenance:
        return QStringLiteral("repairs");
    case RequestType::quoteRequest:
        return QStringLiteral("quote requests");
    case RequestType::payment:
        return QStringLiteral("payments");
    case RequestType::scheduling:
        return QStringLiteral("scheduling");
    case RequestType::complaint:
        return QStringLiteral("complaints");
    case RequestType::notice:
        return QStringLiteral("notices");
    case RequestType::callback:
        return QStringLiteral("callbacks");
    case RequestType::legal:
        return QStringLiteral("legal matters");
    case RequestType::other:
        break;
    }
    return QStringLiteral("requests");
}

bool isHighStakes(RequestType type)
{
    switch (type) {
    case RequestType::thirdPartyDecision:
    case RequestType::vendorEstimate:
    case RequestType::payment:
    case RequestType::legal:
    case RequestType::notice:
    case RequestType::maintenance:
    case RequestType::quoteRequest:
        return true;
    case RequestType::scheduling:
    case RequestType::complaint:
    case RequestType::callback:
    case RequestType::other:
        break;
    }
    return false;
}

QString floor(RequestType type)
{
    // Legal and notice come first because both are high stakes too and would otherwise get the
    // sentence about money.
    if (type == RequestType::legal)
        return QStringLiteral("Legal: always needs your OK");
    if (type == RequestType::notice)
        return QStringLiteral("Lease or tenant notice: always needs your OK");
    if (isHighStakes(type))
        return QStringLiteral("Money or third-party decision: always needs your OK");
    return QStringLiteral("Approval required for outward actions");
}

RequestType uncachedClassify(const QString &text)
{
    const QString lower = text.toLower().normalized(QString::NormalizationForm_C);
    // The first hit wins: "Invoice for the contract" holds words of two types and is legal, as
    // this test precedes the payment one.
    if (containsAny(lower, {"legal", "lawsuit", "eviction", "contract"}))
        return RequestType::legal;
    if (containsAny(lower, {"estimate", "$"}))
        return RequestType::vendorEstimate;
    if (containsAny(lower, {"payment", "invoice"}))
        return RequestType::payment;
    if (lower.contains(QLatin1String("notice")) || matchesPattern(leaseRegex(), lower))
        return RequestType::notice;
    if (lower.contains(QLatin1String("quote")))
        return RequestType::quoteRequest;
    if (containsAny(lower, {"repair", "maintenance"}))
        return RequestType::maintenance;
    if (matchesPattern(decisionRegex(), lower))
        return RequestType::thirdPartyDecision;
    // Tested late, so "Call about the repair" is already maintenance by this point.
    if (lower.contains(QLatin1String("call")))
        return RequestType::callback;
    return RequestType::other;
}

RequestType classify(const QString &text)
{
    // The key is the text as given, so "Repair" and "repair" take separate entries. No lock is
    // held between the look-up and the store; a repeated classification costs time but gives the
    // same type, as it depends on the text alone.
    if (const auto cached = cache().find(text))
        return *cached;
    const RequestType type = uncachedClassify(text);
    cache().store(text, type);
    return type;
}

} // namespace RequestTypes
} // namespace Corvick
