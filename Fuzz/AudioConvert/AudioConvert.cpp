// Feeds the audio converter fuzzed formats and buffers cut anywhere, frames included. The first
// bytes choose the rate, the channel count, the sample type and the cut points; the rest is audio.
// However the buffer is cut, the output must equal the output of one uncut call, and its length
// must follow the rate. The WAVE reader gets the same bytes as a file.
#include "Corvick/Platform/AudioConverter.hpp"
#include "Corvick/Platform/SpeechAudioInput.hpp"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using Corvick::AudioConverter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)Corvick::WavFileInput::parse(bytes);
    if (size < 8)
        return 0;
    static const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 3999, 768001};
    AudioConverter::Format format;
    format.rate = data[0] < 200 ? rates[data[0] % std::size(rates)]
                                : int((uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) % 800000);
    format.channels = data[4] % 40;
    format.type = AudioConverter::SampleType(data[5] % 4);
    const int cutA = data[6];
    const int cutB = data[7] * 3;
    const QByteArray audio = bytes.mid(8);

    AudioConverter whole(format);
    AudioConverter pieces(format);
    std::vector<qint16> one;
    std::vector<qint16> cut;
    whole.convert(audio, one);
    qsizetype at = 0;
    for (const int step : {cutA, cutB, int(audio.size())}) {
        const qsizetype take = std::min<qsizetype>(step, audio.size() - at);
        pieces.convert(QByteArrayView(audio.constData() + at, take), cut);
        at += take;
    }
    if (one != cut)
        std::abort();
    if (!whole.valid()) {
        if (!one.empty())
            std::abort();
        return 0;
    }
    const qsizetype frames = audio.size() / (AudioConverter::bytesPerSample(format.type) * format.channels);
    const double expected = double(frames) * AudioConverter::outputRate / format.rate;
    // Output instants after the last input sample wait for the next one: up to one input sample's
    // worth of output (more than two at rates below 8 kHz) is still to come.
    const double pending = std::ceil(double(AudioConverter::outputRate) / format.rate);
    if (std::abs(double(one.size()) - expected) > pending + 1)
        std::abort();
    return 0;
}
