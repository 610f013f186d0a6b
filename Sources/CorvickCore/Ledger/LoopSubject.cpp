// Subject terms of a job and the tests of a text against them.
#include "CorvickCore/Ledger/LoopSubject.hpp"

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

namespace Corvick::LoopSubject {

namespace {

constexpr const char *kSubjectWords[] = {"invoice", "estimate", "garage",  "door", "plumbing", "leak", "repair",
                                         "renewal", "lease",    "payment", "roof", "faucet",   "sink"};
static_assert(std::size(kSubjectWords) <= 16, "a text's subject words are kept as 16 bits");

constexpr quint16 subjectBit(std::string_view word)
{
    for (size_t i = 0; i < std::size(kSubjectWords); ++i)
        if (word == kSubjectWords[i])
            return quint16(1u << i);
    return 0;
}
constexpr quint16 kRenewal = subjectBit("renewal");
constexpr quint16 kLease = subjectBit("lease");
static_assert(kRenewal != 0 && kLease != 0);

const char *const kOtherMatterPhrases[] = {"another job", "other job", "different property", "another property"};

constexpr auto kPatternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression &addressRegex()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            "\\b\\d{1,6}\\s+(?:[a-z]+\\s+){1,4}(?:st|street|ave|avenue|blvd|rd|road|ln|lane|ct|court|way)\\b"),
        kPatternOptions);
    return pattern;
}

const QRegularExpression &invoiceRegex()
{
    static const QRegularExpression pattern(QStringLiteral("(?:invoice\\s*)?#\\d+"), kPatternOptions);
    return pattern;
}

bool isLinked(RequestType type)
{
    return type == RequestType::payment || type == RequestType::vendorEstimate ||
           type == RequestType::thirdPartyDecision;
}

// Every pattern needs a digit; most message texts hold none, so skip the search for them.
bool mayHoldDigit(const QString &text)
{
    for (const QChar c : text)
        if (c.isDigit() || c.isSurrogate())
            return true;
    return false;
}

// Composed first, so an accented letter is one word character: PCRE2's \b and \w leave combining
// marks out of words.
QSet<QString> addresses(const QString &composed)
{
    QSet<QString> found;
    const QRegularExpression &pattern = addressRegex();
    if (!pattern.isValid() || !mayHoldDigit(composed))
        return found;
    for (auto it = pattern.globalMatch(composed); it.hasNext();)
        found.insert(it.next().captured(0).toLower());
    return found;
}

QSet<QString> invoiceIDs(const QString &composed)
{
    QSet<QString> found;
    const QRegularExpression &pattern = invoiceRegex();
    if (!pattern.isValid() || !composed.contains(QLatin1Char('#')))
        return found;
    for (auto it = pattern.globalMatch(composed); it.hasNext();) {
        QString id = it.next().captured(0).toLower();
        id.remove(QStringLiteral("invoice"));
        found.insert(Text::trimSpacesAndTabs(id));
    }
    return found;
}

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// The job's match text (terms, conflicts) and type text (request types).
QString matchText(const Loop &loop)
{
    if (loop.subjectText)
        return *loop.subjectText;
    return loop.title + QLatin1Char(' ') + loop.lastMessage;
}

QString typeText(const Loop &loop)
{
    return loop.subjectText ? *loop.subjectText : loop.lastMessage;
}

const Place *findPlace(const ProjectIndex &projects, const QString &placeID)
{
    for (const Project &project : projects.projects)
        for (const Place &place : project.places)
            if (place.id == placeID)
                return &place;
    return nullptr;
}

bool isAsciiText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// An ASCII text holds a lower-case ASCII needle, letter case aside: the folded "contains" of two
// ASCII texts, without folding a copy of the text. A letter of the needle matches either case of
// it (the 0x20 bit is the only difference between them).
bool asciiContains(const QString &text, std::string_view needle)
{
    const qsizetype n = qsizetype(needle.size());
    if (n == 0 || n > text.size())
        return false;
    const auto caseBit = [](char c) { return char16_t(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    const auto first = char16_t(needle.front());
    const char16_t firstBit = caseBit(needle.front());
    const auto restMatches = [&](qsizetype i) {
        qsizetype k = 1;
        while (k < n && char16_t(data[i + k] | caseBit(needle[size_t(k)])) == char16_t(needle[size_t(k)]))
            ++k;
        return k == n;
    };
    const qsizetype last = text.size() - n;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight places at a time for the needle's first character: most places are not it.
    const __m128i want = _mm_set1_epi16(short(first));
    const __m128i bit = _mm_set1_epi16(short(firstBit));
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(chunk, bit), want)));
        while (mask != 0) {
            const int at = __builtin_ctz(mask);
            if (restMatches(i + at / 2))
                return true;
            mask &= ~(3u << at);
        }
    }
#endif
    for (; i <= last; ++i)
        if (char16_t(data[i] | firstBit) == first && restMatches(i))
            return true;
    return false;
}

// Spaces only: other white space does not split words here.
int wordCountAtSpaces(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

} // namespace

Needle::Needle(const QString &text)
    : folded(Text::folded(text))
    , isAscii(isAsciiText(folded))
{
    if (isAscii)
        ascii = folded.toLatin1();
}

TextFacts TextFacts::of(const QString &text)
{
    TextFacts facts;
    facts.ascii = isAsciiText(text);
    std::optional<QString> folded;
    const auto has = [&](const char *word) {
        if (facts.ascii)
            return asciiContains(text, word);
        if (!folded)
            folded = Text::folded(text);
        return folded->contains(QLatin1String(word));
    };
    // The subject words are looked for once here, so that a job's test of them reads these bits
    // instead of the text.
    for (size_t i = 0; i < std::size(kSubjectWords); ++i)
        if (has(kSubjectWords[i]))
            facts.subjectWords |= quint16(1u << i);
    const auto holds = [&](quint16 word) { return (facts.subjectWords & word) != 0; };
    // The classifier answers `notice` only for a text holding "notice" or the word "lease"; most
    // texts hold neither and skip classifying.
    bool notice =
        holds(kRenewal) || ((has("notice") || holds(kLease)) && RequestTypes::classify(text) == RequestType::notice);
    if (has("warranty"))
        notice = notice && holds(kLease);
    facts.notice = notice;
    for (const char *phrase : kOtherMatterPhrases)
        facts.otherMatter = facts.otherMatter || has(phrase);
    const QString whole = facts.ascii ? text : composed(text);
    facts.digit = mayHoldDigit(whole);
    facts.hash = whole.contains(QLatin1Char('#'));
    facts.words = quint8(std::min(wordCountAtSpaces(text), 255));
    return facts;
}

// One text under test with its facts, each job-dependent form worked out at most once.
class Probe
{
public:
    Probe(const QString &text, const TextFacts &facts)
        : m_text(text)
        , m_facts(facts)
    {
    }

    [[nodiscard]] const TextFacts &facts() const { return m_facts; }

    // Folded and composed "contains"; an ASCII text (most messages) is compared letter by letter
    // with the needle's lower-case bytes, which is the same test. An empty needle is never contained.
    bool contains(const Needle &needle)
    {
        if (needle.isEmpty())
            return false;
        if (m_facts.ascii)
            return needle.isAscii &&
                   asciiContains(m_text, std::string_view(needle.ascii.constData(), size_t(needle.ascii.size())));
        if (!m_folded)
            m_folded = Text::folded(m_text);
        return m_folded->contains(needle.folded);
    }
    bool containsAny(const QList<Needle> &needles)
    {
        for (const Needle &needle : needles)
            if (contains(needle))
                return true;
        return false;
    }
    RequestType type()
    {
        if (!m_type)
            m_type = RequestTypes::classify(m_text);
        return *m_type;
    }
    const QString &composedText()
    {
        if (m_facts.ascii)
            return m_text;
        if (!m_composed)
            m_composed = composed(m_text);
        return *m_composed;
    }

private:
    const QString &m_text;
    const TextFacts &m_facts;
    std::optional<QString> m_folded;
    std::optional<QString> m_composed;
    std::optional<RequestType> m_type;
};

Matter::Matter(const Loop &loop, const ProjectIndex &projects)
{
    const QString match = matchText(loop);
    m_type = RequestTypes::classify(typeText(loop));
    m_hasPlaceID = loop.placeID.has_value();

    QStringList placeTerms;
    if (loop.placeID) {
        if (const Place *place = findPlace(projects, *loop.placeID)) {
            m_hasPlace = true;
            m_placeAddress = Needle(place->address);
            placeTerms << place->address << place->aliases;
        }
        for (const Project &project : projects.projects)
            for (const Place &place : project.places)
                if (place.id != *loop.placeID && !place.address.isEmpty())
                    m_otherAddresses.append(Needle(place.address));
    }

    m_terms = placeTerms;
    const QString foldedMatch = Text::folded(match);
    for (size_t i = 0; i < std::size(kSubjectWords); ++i) {
        const QString word = QString::fromLatin1(kSubjectWords[i]);
        if (!foldedMatch.contains(word))
            continue;
        m_terms.append(word);
        if (!placeTerms.contains(word))
            m_subjectWords |= quint16(1u << i);
    }
    QStringList pieces;
    QString piece;
    auto takePiece = [&] {
        if (piece.startsWith(QLatin1Char('$')) || piece.startsWith(QLatin1Char('#'))) {
            m_terms.append(piece);
            pieces.append(piece);
        }
        piece.clear();
    };
    for (const QChar c : match) {
        if (c.isSpace())
            takePiece();
        else
            piece += c;
    }
    takePiece();

    for (const QString &term : placeTerms)
        if (const Needle needle(term); !needle.isEmpty())
            m_placeTerms.append(needle);
    for (const QString &term : std::as_const(pieces))
        if (!placeTerms.contains(term))
            if (const Needle needle(term); !needle.isEmpty())
                m_otherTerms.append(needle);

    const QString composedMatch = composed(match);
    m_addresses = addresses(composedMatch);
    m_invoiceIDs = invoiceIDs(composedMatch);
}

namespace {
// A lease or legal notice while the job (of `jobType`) is not one.
bool differs(RequestType jobType, const TextFacts &facts)
{
    return jobType != RequestType::notice && jobType != RequestType::legal && facts.notice;
}
} // namespace

bool Matter::different(Probe &probe) const
{
    return differs(m_type, probe.facts());
}

bool Matter::conflicts(Probe &probe) const
{
    if (different(probe))
        return true;
    if (probe.facts().otherMatter)
        return true;
    const bool namesOwnPlace = m_hasPlace && probe.contains(m_placeAddress);
    if (!namesOwnPlace && m_hasPlaceID && probe.containsAny(m_otherAddresses))
        return true;
    if (!m_addresses.isEmpty() && probe.facts().digit) {
        const QSet<QString> theirs = addresses(probe.composedText());
        if (!theirs.isEmpty() && !theirs.intersects(m_addresses))
            return true;
    }
    if (!m_invoiceIDs.isEmpty() && probe.facts().hash) {
        const QSet<QString> theirs = invoiceIDs(probe.composedText());
        if (!theirs.isEmpty())
            return !theirs.intersects(m_invoiceIDs);
    }
    return false;
}

Matter::Verdict Matter::verdict(const QString &text) const
{
    return verdict(text, TextFacts::of(text));
}

Matter::Verdict Matter::verdict(const QString &text, const TextFacts &facts) const
{
    Probe probe(text, facts);
    if (conflicts(probe))
        return Verdict::conflicts;
    if ((probe.facts().subjectWords & m_subjectWords) != 0 || probe.containsAny(m_otherTerms))
        return Verdict::matches;
    for (const Needle &placeTerm : m_placeTerms) {
        if (!probe.contains(placeTerm))
            continue;
        const RequestType theirs = probe.type();
        if (theirs == m_type && m_type != RequestType::other)
            return Verdict::matches;
        if (isLinked(m_type) && isLinked(theirs))
            return Verdict::matches;
        return Verdict::neither;
    }
    return Verdict::neither;
}

bool Matter::conflicts(const QString &text) const
{
    const TextFacts facts = TextFacts::of(text);
    Probe probe(text, facts);
    return conflicts(probe);
}

bool Matter::different(const QString &text) const
{
    return differs(m_type, TextFacts::of(text));
}

QStringList terms(const Loop &loop, const ProjectIndex &projects)
{
    return Matter(loop, projects).terms();
}

bool matches(const QString &text, const Loop &loop, const ProjectIndex &projects)
{
    return Matter(loop, projects).matches(text);
}

bool conflicts(const QString &text, const Loop &loop, const ProjectIndex &projects)
{
    return Matter(loop, projects).conflicts(text);
}

bool different(const QString &text, const Loop &loop)
{
    return differs(RequestTypes::classify(typeText(loop)), TextFacts::of(text));
}

} // namespace Corvick::LoopSubject
