// Subject terms of a job and the tests of a text against them.
#include "CorvickCore/Ledger/LoopSubject.hpp"

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

#include <string_view>

namespace Corvick::LoopSubject {

namespace {

const char *const kSubjectWords[] = {"invoice", "estimate", "garage",  "door", "plumbing", "leak", "repair",
                                     "renewal", "lease",    "payment", "roof", "faucet",   "sink"};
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

} // namespace

// One text under test, each derived form worked out at most once.
Needle::Needle(const QString &text)
    : folded(Text::folded(text))
    , isAscii(isAsciiText(folded))
{
    if (isAscii)
        ascii = folded.toLatin1();
}

// One text under test, each derived form worked out at most once.
class Probe
{
public:
    explicit Probe(const QString &text)
        : m_text(text)
        , m_ascii(isAsciiText(text))
    {
    }

    // Folded and composed "contains"; an ASCII text (most messages) is searched as lower-cased
    // bytes, which is the same test. An empty needle is never contained.
    bool contains(const Needle &needle)
    {
        if (needle.isEmpty())
            return false;
        if (m_ascii)
            return needle.isAscii && bytes().find(std::string_view(needle.ascii.constData(), needle.ascii.size())) !=
                                         std::string_view::npos;
        return folded().contains(needle.folded);
    }
    bool contains(const char *word)
    {
        if (m_ascii)
            return bytes().find(word) != std::string_view::npos;
        return folded().contains(QLatin1String(word));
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
    // The classifier answers `notice` only for a text holding "notice" or the word "lease"; most
    // texts hold neither and skip classifying.
    bool isNotice() { return (contains("notice") || contains("lease")) && type() == RequestType::notice; }
    const QString &composedText()
    {
        if (m_ascii)
            return m_text;
        if (!m_composed)
            m_composed = composed(m_text);
        return *m_composed;
    }

private:
    std::string_view bytes()
    {
        if (!m_bytes)
            m_bytes = m_text.toLatin1().toLower();
        return std::string_view(m_bytes->constData(), size_t(m_bytes->size()));
    }
    const QString &folded()
    {
        if (!m_folded)
            m_folded = Text::folded(m_text);
        return *m_folded;
    }

    const QString &m_text;
    bool m_ascii = true;
    std::optional<QByteArray> m_bytes;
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
    for (const char *word : kSubjectWords)
        if (foldedMatch.contains(QLatin1String(word)))
            m_terms.append(QString::fromLatin1(word));
    QString piece;
    auto takePiece = [&] {
        if (piece.startsWith(QLatin1Char('$')) || piece.startsWith(QLatin1Char('#')))
            m_terms.append(piece);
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
    for (const QString &term : std::as_const(m_terms))
        if (!placeTerms.contains(term))
            if (const Needle needle(term); !needle.isEmpty())
                m_otherTerms.append(needle);

    const QString composedMatch = composed(match);
    m_addresses = addresses(composedMatch);
    m_invoiceIDs = invoiceIDs(composedMatch);
}

namespace {
// A lease or legal notice while the job (of `jobType`) is not one.
bool differs(RequestType jobType, Probe &probe)
{
    if (jobType == RequestType::notice || jobType == RequestType::legal)
        return false;
    bool notice = probe.contains("renewal") || probe.isNotice();
    if (probe.contains("warranty"))
        notice = notice && probe.contains("lease");
    return notice;
}
} // namespace

bool Matter::different(Probe &probe) const
{
    return differs(m_type, probe);
}

bool Matter::conflicts(Probe &probe) const
{
    if (different(probe))
        return true;
    for (const char *phrase : kOtherMatterPhrases)
        if (probe.contains(phrase))
            return true;
    const bool namesOwnPlace = m_hasPlace && probe.contains(m_placeAddress);
    if (!namesOwnPlace && m_hasPlaceID && probe.containsAny(m_otherAddresses))
        return true;
    if (!m_addresses.isEmpty()) {
        const QSet<QString> theirs = addresses(probe.composedText());
        if (!theirs.isEmpty() && !theirs.intersects(m_addresses))
            return true;
    }
    if (!m_invoiceIDs.isEmpty()) {
        const QSet<QString> theirs = invoiceIDs(probe.composedText());
        if (!theirs.isEmpty())
            return !theirs.intersects(m_invoiceIDs);
    }
    return false;
}

Matter::Verdict Matter::verdict(const QString &text) const
{
    Probe probe(text);
    if (conflicts(probe))
        return Verdict::conflicts;
    if (probe.containsAny(m_otherTerms))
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
    Probe probe(text);
    return conflicts(probe);
}

bool Matter::different(const QString &text) const
{
    Probe probe(text);
    return different(probe);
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
    Probe probe(text);
    return differs(RequestTypes::classify(typeText(loop)), probe);
}

} // namespace Corvick::LoopSubject
