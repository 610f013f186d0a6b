// Converts the earlier design's flags and proposals into jobs, steps, conversations and
// endpoints, and points old agent runs at the new jobs. Reads only its arguments.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Legacy/Legacy.hpp"

#include <QList>
#include <QStringList>

namespace Corvick::LegacyMapper {

struct Mapped
{
    QList<Loop> loops;
    QList<Step> steps;
    QList<Run> runs;
    QList<Conversation> conversations;
    QList<Endpoint> endpoints;
    // One line per record left out because its identifier was taken by an earlier one (a flag,
    // or a proposal whose step identifier was already used). The store holds each identifier
    // once, so such input could never be saved whole; the first record wins.
    QStringList skippedDuplicates;
};

// `proposals` are the proposals stored apart from their flags (tied by `flagID`); with
// `includeReplies` an open flag's non-blank suggested reply becomes a draft step too.
[[nodiscard]] Mapped map(const QList<Legacy::Flag> &flags, const QList<Legacy::Proposal> &proposals,
                         const QList<Run> &runs, bool includeReplies);

} // namespace Corvick::LegacyMapper
