// The speech models installed for the on-device recognizer: one folder per language under the
// model folder pocketsphinx was built with ("en-us" holds the acoustic model "en-us/", the language
// model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict"). A folder's name gives its locale
// ("en-us" is "en_US").
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Corvick::VoiceModels {

struct Model
{
    QString locale;     // "en_US"
    QString acoustic;   // the acoustic model's folder (-hmm)
    QString language;   // the language model (-lm)
    QString dictionary; // the pronunciation dictionary (-dict)
};

// pocketsphinx's model folder on this system.
[[nodiscard]] QString defaultFolder();

// The complete, readable models under `folder`, by locale name.
[[nodiscard]] QList<Model> available(const QString &folder);

// The locale name a locale identifier stands for: "en-US", "en_US.UTF-8" and "en_US@euro" are
// "en_US"; "C" and "POSIX" are "en_US"; the empty text is the system's locale.
[[nodiscard]] QString normalized(const QString &identifier);

// The model for a locale identifier: its language and territory, else its language alone.
[[nodiscard]] std::optional<Model> forLocale(const QString &identifier, const QList<Model> &models);

// The English name of a locale identifier ("English (United States)"), or the identifier itself
// when it names no known language.
[[nodiscard]] QString displayName(const QString &identifier);

} // namespace Corvick::VoiceModels
