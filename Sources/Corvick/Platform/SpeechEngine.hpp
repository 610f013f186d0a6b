// The on-device speech engine as the program reaches it. The engine (pocketsphinx, the microphone
// through Qt Multimedia) is built as a module of its own that the program loads when the owner
// first dictates (SpeechModule); this plain interface is all that passes between the two. No
// QObject of ours passes: the module carries its own copy of the classes both sides use, so a
// signal of one copy is not the other's, and reports come back through `Listener` instead.
#pragma once

#include "Corvick/Platform/VoiceRecognizer.hpp"

#include <memory>

namespace Corvick {

class SpeechEngine
{
public:
    // Where one dictation reports, on the main thread.
    class Listener
    {
    public:
        virtual void report(const VoiceEvent &event) = 0;
        virtual void finished() = 0;

    protected:
        ~Listener() = default;
    };

    // One dictation over the default microphone, with the calls and promises of VoiceRecognizer.
    class Dictation
    {
    public:
        virtual ~Dictation() = default;
        virtual void start(const QString &locale) = 0;
        virtual void endAudio() = 0;
        virtual void stop() = 0;
    };

    // Whether the computer has any audio input.
    [[nodiscard]] virtual bool hasAudioInput() const = 0;
    // A dictation reporting to `listener`, which outlives it.
    [[nodiscard]] virtual std::unique_ptr<Dictation> dictation(Listener &listener) = 0;

protected:
    ~SpeechEngine() = default;
};

// The module's one exported function, `corvickSpeechEngine`: the engine, alive until the program ends.
using SpeechEngineEntry = SpeechEngine *(*)();
inline constexpr char speechEngineEntry[] = "corvickSpeechEngine";

} // namespace Corvick
