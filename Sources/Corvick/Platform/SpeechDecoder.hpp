// One loaded pocketsphinx decoder (acoustic model, language model and dictionary of one
// language). Not thread-safe: it lives on the speech thread. Loading takes about a second.
#pragma once

#include "Corvick/Platform/VoiceModels.hpp"

#include <QString>

#include <memory>

struct ps_decoder_s;
struct cmd_ln_s;

namespace Corvick {

class SpeechDecoder
{
public:
    // The decoder for `model`, or none when the files do not load (a corrupt model).
    [[nodiscard]] static std::unique_ptr<SpeechDecoder> load(const VoiceModels::Model &model);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    [[nodiscard]] const VoiceModels::Model &model() const { return m_model; }
    [[nodiscard]] bool inUtterance() const { return m_inUtterance; }

    void startUtterance();
    // Decodes 16 kHz mono samples of the current utterance.
    void process(const qint16 *samples, std::size_t count);
    // Whether the voice activity detector hears speech at the moment.
    [[nodiscard]] bool inSpeech() const;
    // The best transcript of the utterance so far (a copy: the decoder's own text lives only until
    // its next call); empty when there is none.
    [[nodiscard]] QString hypothesis() const;
    void endUtterance();

    // The decoder itself, for measuring the bare decoding against this wrapper.
    [[nodiscard]] ps_decoder_s *raw() const { return m_decoder; }

private:
    SpeechDecoder(VoiceModels::Model model, cmd_ln_s *config, ps_decoder_s *decoder);

    VoiceModels::Model m_model;
    cmd_ln_s *m_config;
    ps_decoder_s *m_decoder;
    bool m_inUtterance = false;
};

} // namespace Corvick
