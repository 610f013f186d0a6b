// The dictation controller's, the voice field's and the recognizer's logging category.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(voiceLog)
