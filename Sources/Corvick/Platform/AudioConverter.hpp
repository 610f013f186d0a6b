// Turns captured audio of any common format into what the recognizer hears: 16 kHz, mono, signed
// 16-bit. Channels are averaged, a higher rate is low-passed below the new Nyquist frequency and
// resampled by linear interpolation. Buffers may be cut anywhere: a partial frame waits for the
// next call.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <vector>

namespace Corvick {

class AudioConverter
{
public:
    enum class SampleType { uint8, int16, int32, float32 };
    struct Format
    {
        int rate = 0;
        int channels = 0;
        SampleType type = SampleType::int16;
    };
    static constexpr int outputRate = 16000;
    // Rates and channel counts outside these are refused (valid() is false).
    static constexpr int minRate = 4000;
    static constexpr int maxRate = 768000;
    static constexpr int maxChannels = 32;

    explicit AudioConverter(Format input);

    [[nodiscard]] bool valid() const { return m_valid; }
    [[nodiscard]] const Format &input() const { return m_in; }
    [[nodiscard]] static int bytesPerSample(SampleType type);
    // True when the input already is 16 kHz mono signed 16-bit.
    [[nodiscard]] bool passThrough() const;

    // Appends the converted samples of `bytes` to `out`. Nothing happens when not valid.
    void convert(QByteArrayView bytes, std::vector<qint16> &out);

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double run(double x);
    };

    void push(double sample, std::vector<qint16> &out);
    [[nodiscard]] double read(const char *frame, int channel) const;

    Format m_in;
    bool m_valid = false;
    int m_frameBytes = 0;
    QByteArray m_carry;
    bool m_filter = false;
    std::array<Biquad, 2> m_lowPass;
    double m_step = 1; // input samples per output sample
    double m_next = 0; // where the next output falls, relative to the current input sample
    double m_previous = 0;
};

} // namespace Corvick
