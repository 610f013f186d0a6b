// What a speech recognizer reports to the dictation controller, and the contract it implements.
// The controller sees only this; the on-device recognizer and the tests' scripted one fill it in.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick {

// The answer to "may dictation start?", in the order the design lists them.
// `noMicrophone`: the computer has no audio input at all (not a refusal).
enum class VoicePermission { granted, deniedMic, deniedSpeech, unavailable, noMicrophone };

// The stored word of a permission ("granted", "deniedMic", ...).
[[nodiscard]] QString toWord(VoicePermission permission);
[[nodiscard]] std::optional<VoicePermission> voicePermissionFromWord(const QString &word);

struct VoiceEvent
{
    enum class Kind {
        partial, // `text`: the still-changing transcript of the utterance in progress
        final,   // `text`: a finished piece of transcript, to be inserted
        level,   // `level`: the input level, 0 to 1
        status,  // `text`: a status line for the owner; empty clears it
        failed,  // `text`: recognition failed; shown to the owner
        ready,   // capture runs and speech is being recognised
    };
    Kind kind = Kind::ready;
    QString text;
    float level = 0;

    friend bool operator==(const VoiceEvent &, const VoiceEvent &) = default;
};

// One recognizer serves one dictation. `start` begins it; events then arrive through `event` and
// the end of the stream through `ended`, exactly once. Both are emitted on the recognizer's own
// (the main) thread.
class VoiceRecognizer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~VoiceRecognizer() override = default;

    // Starts recognising in `locale` (a locale name such as "en_US"; empty is the system's) with
    // recognition hints, which a recognizer may ignore.
    virtual void start(const QString &locale, const QStringList &vocabulary) = 0;
    // Stops taking audio; what was already heard is still delivered, then the stream ends.
    virtual void endAudio() = 0;
    // Stops at once: pending results are dropped and the stream ends; nothing follows.
    virtual void stop() = 0;

signals:
    void event(const Corvick::VoiceEvent &event);
    void ended();
};

} // namespace Corvick

Q_DECLARE_METATYPE(Corvick::VoiceEvent)
