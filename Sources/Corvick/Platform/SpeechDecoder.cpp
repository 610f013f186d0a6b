// The pocketsphinx calls of one decoder.
#include "Corvick/Platform/SpeechDecoder.hpp"

#include "Corvick/Platform/VoiceLog.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <csetjmp>

namespace Corvick {

namespace {

// Where the library's fatal message returns to while this thread loads a model; null otherwise.
thread_local std::jmp_buf *loadEscape = nullptr;

// The library's messages go nowhere (the trace it writes is of no use to the owner), except a
// fatal one during a load: the library would end the whole program next (a damaged acoustic
// model reaches exit() inside ps_init), so the load is abandoned instead. The frames skipped are
// the library's own C frames; what they allocated is lost, a small cost for a model that is broken.
void onLibraryMessage(void *, err_lvl_t level, const char *, ...)
{
    if (level == ERR_FATAL && loadEscape)
        std::longjmp(*loadEscape, 1);
}

// ps_init, or null when the model does not load, whether the library says so or gives up on it.
ps_decoder_t *initDecoder(cmd_ln_t *config)
{
    // Set for every load, not once: the library holds one callback for the whole process, and a
    // process can hold two copies of this code (a test beside the loaded speech module); the one
    // that loads must be the one that catches the message.
    err_set_callback(onLibraryMessage, nullptr);
    std::jmp_buf escape;
    loadEscape = &escape;
    if (setjmp(escape) != 0) {
        loadEscape = nullptr;
        return nullptr;
    }
    ps_decoder_t *decoder = ps_init(config);
    loadEscape = nullptr;
    return decoder;
}

} // namespace

SpeechDecoder::SpeechDecoder(VoiceModels::Model model, cmd_ln_s *config, ps_decoder_s *decoder)
    : m_model(std::move(model))
    , m_config(config)
    , m_decoder(decoder)
{
}

std::unique_ptr<SpeechDecoder> SpeechDecoder::load(const VoiceModels::Model &model)
{
    const QByteArray acoustic = model.acoustic.toLocal8Bit();
    const QByteArray language = model.language.toLocal8Bit();
    const QByteArray dictionary = model.dictionary.toLocal8Bit();
    // Without -logfn the library writes its whole trace to standard error.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-lm", language.constData(),
                                   "-dict", dictionary.constData(), "-samprate", "16000", "-logfn", "/dev/null",
                                   static_cast<const char *>(nullptr));
    if (!config) {
        qCWarning(voiceLog) << "the speech model's settings were refused:" << model.locale;
        return nullptr;
    }
    ps_decoder_t *decoder = initDecoder(config);
    if (!decoder) {
        qCWarning(voiceLog) << "the speech model did not load:" << model.acoustic;
        cmd_ln_free_r(config);
        return nullptr;
    }
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(model, config, decoder));
}

SpeechDecoder::~SpeechDecoder()
{
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

void SpeechDecoder::startUtterance()
{
    if (m_inUtterance)
        return;
    ps_start_utt(m_decoder);
    m_inUtterance = true;
}

void SpeechDecoder::process(const qint16 *samples, std::size_t count)
{
    if (!m_inUtterance || count == 0)
        return;
    ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
}

bool SpeechDecoder::inSpeech() const
{
    return m_inUtterance && ps_get_in_speech(m_decoder) != 0;
}

QString SpeechDecoder::hypothesis() const
{
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

void SpeechDecoder::endUtterance()
{
    if (!m_inUtterance)
        return;
    ps_end_utt(m_decoder);
    m_inUtterance = false;
}

} // namespace Corvick
