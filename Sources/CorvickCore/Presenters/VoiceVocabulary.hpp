// The hint phrases handed to the speech recognizer so that the owner's names are heard right.
#pragma once

#include <QStringList>

namespace Corvick::VoiceVocabulary {

// People, then projects, then addresses, trimmed; e-mail addresses, entries without a letter and
// repeats (ignoring case) left out; at most `limit` hints and never more than 100.
[[nodiscard]] QStringList build(const QStringList &people, const QStringList &projects, const QStringList &addresses,
                                qint64 limit);

} // namespace Corvick::VoiceVocabulary
