// The kind of request a job is, with its floor sentence, and the cheap keyword classifier that
// turns a piece of text into one (results cached per exact text for the whole process).
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace Corvick {

enum class RequestType {
    thirdPartyDecision,
    vendorEstimate,
    maintenance,
    quoteRequest,
    payment,
    scheduling,
    complaint,
    notice,
    callback,
    legal,
    other,
};

// The stored word of a request type ("thirdPartyDecision", …).
[[nodiscard]] QString toWord(RequestType type);
// The request type of a stored word, compared exactly; nullopt for any other word.
[[nodiscard]] std::optional<RequestType> requestTypeFromWord(QStringView word);

namespace RequestTypes {

// The plural phrase used inside sentences ("vendor estimates").
[[nodiscard]] QString displayName(RequestType type);
// The approval-floor sentence the agent brief states for a job of this type.
[[nodiscard]] QString floor(RequestType type);
// Money, legal, notice, repair and third-party matters.
[[nodiscard]] bool isHighStakes(RequestType type);

// Classifies through the process-wide cache; safe from any thread.
[[nodiscard]] RequestType classify(const QString &text);
// Classifies without touching the cache.
[[nodiscard]] RequestType uncachedClassify(const QString &text);

} // namespace RequestTypes
} // namespace Corvick
