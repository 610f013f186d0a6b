// Dictation's logging category.
#include "Corvick/Platform/VoiceLog.hpp"

Q_LOGGING_CATEGORY(voiceLog, "corvick.voice")
