// Words of the dictation permission.
#include "Corvick/Platform/VoiceRecognizer.hpp"

namespace Corvick {

QString toWord(VoicePermission permission)
{
    switch (permission) {
    case VoicePermission::granted:
        return QStringLiteral("granted");
    case VoicePermission::deniedMic:
        return QStringLiteral("deniedMic");
    case VoicePermission::deniedSpeech:
        return QStringLiteral("deniedSpeech");
    case VoicePermission::unavailable:
        return QStringLiteral("unavailable");
    case VoicePermission::noMicrophone:
        return QStringLiteral("noMicrophone");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<VoicePermission> voicePermissionFromWord(const QString &word)
{
    for (const VoicePermission p : {VoicePermission::granted, VoicePermission::deniedMic, VoicePermission::deniedSpeech,
                                    VoicePermission::unavailable, VoicePermission::noMicrophone}) {
        if (toWord(p) == word)
            return p;
    }
    return std::nullopt;
}

} // namespace Corvick
