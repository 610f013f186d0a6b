// Whether a piece of text is about the same matter as a job: places, a fixed word list, street
// addresses, invoice numbers, money and number tokens, and the request types of both texts.
#pragma once

#include "CorvickCore/RequestType.hpp"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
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

private:
    [[nodiscard]] bool different(Probe &probe) const;
    [[nodiscard]] bool conflicts(Probe &probe) const;

    RequestType m_type = RequestType::other;
    bool m_hasPlaceID = false;
    bool m_hasPlace = false;
    QString m_foldedPlaceAddress;
    QList<QString> m_foldedOtherAddresses; // addresses of places with another identifier
    QList<QString> m_foldedPlaceTerms;     // address then aliases, empty ones left out
    QList<QString> m_foldedOtherTerms;     // terms that are not place terms, empty ones left out
    QStringList m_terms;
    QSet<QString> m_addresses;
    QSet<QString> m_invoiceIDs;
};

} // namespace LoopSubject
} // namespace Corvick
