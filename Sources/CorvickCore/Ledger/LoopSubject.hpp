// Whether a piece of text is about the same matter as a job: places, a fixed word list, street
// addresses, invoice numbers, money and number tokens, and the request types of both texts.
#pragma once

#include "CorvickCore/Domain/RequestType.hpp"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace Corvick {

struct Loop;
struct ProjectIndex;

namespace LoopSubject {

// The words that identify a job's subject: its place's address and aliases, the fixed subject
// words its match text holds, and its "$"/"#" tokens. Duplicates stay.
[[nodiscard]] QStringList terms(const Loop &loop, const ProjectIndex &projects);
// The text is about this job; never true when `conflicts` is.
[[nodiscard]] bool matches(const QString &text, const Loop &loop, const ProjectIndex &projects);
// The text is clearly about another matter than this job.
[[nodiscard]] bool conflicts(const QString &text, const Loop &loop, const ProjectIndex &projects);
// The text is a lease or legal notice while the job is not.
[[nodiscard]] bool different(const QString &text, const Loop &loop);

class Probe;

// What the tests need to know of a text whatever the job: worked out once per message when it
// enters the message index, so that the ledgers of all the jobs sharing a conversation reuse it.
struct TextFacts
{
    bool ascii = true;
    bool notice = false;      // a lease or legal notice (the text's side of `different`)
    bool otherMatter = false; // says outright that it is about another job or property
    bool digit = false;       // an address can be in it
    bool hash = false;        // an invoice number can be in it
    quint8 words = 0;         // words between spaces, at most 255
    quint16 subjectWords = 0; // bit i: the text holds the i-th fixed subject word

    [[nodiscard]] static TextFacts of(const QString &text);
};

// A folded, composed text to look for, with its bytes when it is plain ASCII (so that ASCII texts,
// most messages, are searched as bytes).
struct Needle
{
    QString folded;
    QByteArray ascii;
    bool isAscii = false;

    explicit Needle(const QString &text = {});
    [[nodiscard]] bool isEmpty() const { return folded.isEmpty(); }
};

// The job's side of every test, worked out once so that many texts (a ledger's messages) can be
// tested against one job cheaply. Holds copies only; the job and index may change afterwards.
class Matter
{
public:
    Matter(const Loop &loop, const ProjectIndex &projects);

    enum class Verdict { conflicts, matches, neither };

    [[nodiscard]] const QStringList &terms() const { return m_terms; }
    [[nodiscard]] bool matches(const QString &text) const { return verdict(text) == Verdict::matches; }
    [[nodiscard]] bool conflicts(const QString &text) const;
    [[nodiscard]] bool different(const QString &text) const;
    // Both questions at once: a text that conflicts never matches.
    [[nodiscard]] Verdict verdict(const QString &text) const;
    // The same with the text's facts at hand.
    [[nodiscard]] Verdict verdict(const QString &text, const TextFacts &facts) const;

private:
    [[nodiscard]] bool different(Probe &probe) const;
    [[nodiscard]] bool conflicts(Probe &probe) const;

    RequestType m_type = RequestType::other;
    bool m_hasPlaceID = false;
    bool m_hasPlace = false;
    Needle m_placeAddress;
    QList<Needle> m_otherAddresses; // addresses of places with another identifier
    QList<Needle> m_placeTerms;     // address then aliases, empty ones left out
    quint16 m_subjectWords = 0;     // the fixed subject words among the terms, as in TextFacts
    QList<Needle> m_otherTerms;     // the other terms that are not place terms, empty ones left out
    QStringList m_terms;
    QSet<QString> m_addresses;
    QSet<QString> m_invoiceIDs;
};

} // namespace LoopSubject
} // namespace Corvick
