// The speech module's entry: the engine over the program's speech thread and the default
// microphone. Built only into the module (corvick-speech), never into the program.
#include "Corvick/Platform/LocalVoiceRecognizer.hpp"
#include "Corvick/Platform/SpeechEngine.hpp"

#include <QAudioDevice>
#include <QMediaDevices>

namespace Corvick {
namespace {

class MicrophoneDictation final : public SpeechEngine::Dictation
{
public:
    explicit MicrophoneDictation(SpeechEngine::Listener &listener)
    {
        QObject::connect(&m_recognizer, &VoiceRecognizer::event, &m_recognizer,
                         [&listener](const VoiceEvent &event) { listener.report(event); });
        QObject::connect(&m_recognizer, &VoiceRecognizer::ended, &m_recognizer, [&listener] { listener.finished(); });
    }
    void start(const QString &locale) override { m_recognizer.start(locale, {}); }
    void endAudio() override { m_recognizer.endAudio(); }
    void stop() override { m_recognizer.stop(); }

private:
    LocalVoiceRecognizer m_recognizer;
};

class LocalSpeechEngine final : public SpeechEngine
{
public:
    [[nodiscard]] bool hasAudioInput() const override { return !QMediaDevices::audioInputs().isEmpty(); }
    [[nodiscard]] std::unique_ptr<Dictation> dictation(Listener &listener) override
    {
        return std::make_unique<MicrophoneDictation>(listener);
    }
};

} // namespace
} // namespace Corvick

extern "C" Q_DECL_EXPORT Corvick::SpeechEngine *corvickSpeechEngine()
{
    static Corvick::LocalSpeechEngine engine;
    return &engine;
}
