// The program's logging categories are each declared where its folder logs, one per folder
// ("corvick.<folder>"), with this macro, so a check cycle can be traced with QT_LOGGING_RULES (for
// example "corvick.*.debug=true") instead of print statements. Debug lines are off until a rule
// turns them on; information and warnings always go out. The program routes every message to
// corvick.log in the data folder. Never log a secret, a token, a message's text or a request header.
#pragma once

#include <QLoggingCategory>

// Declares and defines the category `name()` (one instance however many files include it), which
// starts at information.
#define CORVICK_LOGGING_CATEGORY(name, text)                                                                           \
    inline const QLoggingCategory &name()                                                                              \
    {                                                                                                                  \
        static const QLoggingCategory category(text, QtInfoMsg);                                                       \
        return category;                                                                                               \
    }
