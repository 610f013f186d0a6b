// The speech engine, loaded from its module on first use rather than linked into the program.
//
// pocketsphinx and Qt Multimedia bring about forty shared libraries with them (the sound server's
// client and the codecs it links, linear algebra and the Fortran runtime under it). Linked into
// the program, every launch loaded and relocated them before the window could draw, though most
// launches never dictate. The module corvick-speech holds the engine and all of those; the program
// loads it the first time dictation asks whether it can start, and keeps it loaded.
#pragma once

#include "Corvick/Platform/SpeechEngine.hpp"

#include <memory>

namespace Corvick::SpeechModule {

// The module's file: `corvick-speech.so` in the library folder beside the program's own.
[[nodiscard]] QString path();
// The engine, its module loaded on the first call; none (and a warning in the log) when the module
// cannot be loaded, in which case the next call tries again.
[[nodiscard]] SpeechEngine *engine();
// A recognizer over the default microphone, or none without the engine.
[[nodiscard]] std::unique_ptr<VoiceRecognizer> recognizer();

} // namespace Corvick::SpeechModule
