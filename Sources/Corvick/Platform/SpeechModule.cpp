// Loading the speech module, and the program's recognizer over the engine inside it.
#include "Corvick/Platform/SpeechModule.hpp"

#include "Corvick/Platform/VoiceLog.hpp"

#include <QCoreApplication>
#include <QLibrary>

namespace Corvick::SpeechModule {
namespace {

// The controller's recognizer: the module's dictation, its reports turned into this side's signals.
class ModuleRecognizer final : public VoiceRecognizer, private SpeechEngine::Listener
{
public:
    explicit ModuleRecognizer(SpeechEngine &engine)
        : m_dictation(engine.dictation(*this))
    {
    }
    void start(const QString &locale, const QStringList &) override { m_dictation->start(locale); }
    void endAudio() override { m_dictation->endAudio(); }
    void stop() override { m_dictation->stop(); }

private:
    void report(const VoiceEvent &e) override { emit event(e); }
    void finished() override { emit ended(); }

    std::unique_ptr<SpeechEngine::Dictation> m_dictation;
};

} // namespace

QString path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" CORVICK_SPEECH_MODULE);
}

SpeechEngine *engine()
{
    static SpeechEngine *loaded = nullptr;
    if (loaded)
        return loaded;
    // Never unloaded: the engine's thread and objects live until the program ends.
    QLibrary module(path());
    const auto entry = reinterpret_cast<SpeechEngineEntry>(module.resolve(speechEngineEntry));
    if (!entry) {
        qCWarning(voiceLog) << "The speech module could not be loaded:" << module.errorString();
        return nullptr;
    }
    loaded = entry();
    return loaded;
}

std::unique_ptr<VoiceRecognizer> recognizer()
{
    SpeechEngine *speech = engine();
    if (!speech)
        return nullptr;
    return std::make_unique<ModuleRecognizer>(*speech);
}

} // namespace Corvick::SpeechModule
