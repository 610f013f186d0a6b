// Speech benchmark: a recording of Debian's pocketsphinx test data (16 kHz mono) through
// LocalVoiceRecognizer with a file input, from start to the end of its stream, against the floor
// measured on the same loaded decoder in the same run: bare ps_process_raw over the recording in
// 1024-frame chunks between ps_start_utt and ps_end_utt. Prints both, the ratio and the
// real-time factor (processing time over the recording's length).
#include "Corvick/Platform/LocalVoiceRecognizer.hpp"
#include "Corvick/Platform/SpeechDecoder.hpp"
#include "Corvick/Platform/SpeechService.hpp"
#include "Corvick/Platform/VoiceModels.hpp"
#include "Support/BestTime.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <pocketsphinx.h>

#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kRepeats = 5;
const QString kRecording =
    QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
const QString kLocale = QStringLiteral("en_US");

// One dictation of the recording: events counted, the words heard.
QString dictate(SpeechService &service)
{
    LocalVoiceRecognizer recognizer(service, [] { return std::make_unique<WavFileInput>(kRecording); });
    QString heard;
    QEventLoop loop;
    QObject::connect(&recognizer, &VoiceRecognizer::event, [&](const VoiceEvent &event) {
        if (event.kind == VoiceEvent::Kind::final)
            heard += event.text + QLatin1Char(' ');
        if (event.kind == VoiceEvent::Kind::failed)
            qFatal("recognition failed: %s", qPrintable(event.text));
    });
    QObject::connect(&recognizer, &VoiceRecognizer::ended, &loop, &QEventLoop::quit);
    recognizer.start(kLocale, {});
    loop.exec();
    return heard.trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto samples = WavFileInput::read(kRecording);
    if (!samples)
        qFatal("cannot read %s (install pocketsphinx-testdata)", qPrintable(kRecording));
    const double seconds = double(samples->size()) / AudioConverter::outputRate;

    SpeechService service(VoiceModels::defaultFolder());
    // The first dictation loads the decoder; both measurements then use that one.
    std::printf("heard: %s\n", qPrintable(dictate(service)));

    double recognizerMs = 1e300;
    double floorMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        recognizerMs =
            std::min(recognizerMs, CorvickBench::milliseconds([&] { benchmark::DoNotOptimize(dictate(service)); }));
        service.withDecoder(kLocale, [&](SpeechDecoder *decoder) {
            if (!decoder)
                qFatal("the speech model did not load");
            floorMs = std::min(floorMs, CorvickBench::milliseconds([&] {
                                   ps_decoder_t *ps = decoder->raw();
                                   ps_start_utt(ps);
                                   for (std::size_t at = 0; at < samples->size(); at += 1024) {
                                       const std::size_t count = std::min<std::size_t>(1024, samples->size() - at);
                                       ps_process_raw(ps, samples->data() + at, count, FALSE, FALSE);
                                       benchmark::DoNotOptimize(ps_get_in_speech(ps));
                                   }
                                   ps_end_utt(ps);
                                   int32 score = 0;
                                   benchmark::DoNotOptimize(ps_get_hyp(ps, &score));
                               }));
        });
    }
    std::printf("recording %.2f s\n", seconds);
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "LocalVoiceRecognizer", recognizerMs, floorMs,
                recognizerMs / floorMs);
    std::printf("real-time factor: recognizer %.3f   bare decoder %.3f\n", recognizerMs / 1000 / seconds,
                floorMs / 1000 / seconds);
    return 0;
}
