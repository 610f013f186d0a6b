// One release as the maker's feed describes it.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Corvick {

struct ReleaseInfo
{
    QString version;
    std::optional<QString> build;
    // The download address.
    QString url;
    // The oldest system version the release runs on, dotted.
    std::optional<QString> minimumSystemVersion;
    // Kept as text, never parsed.
    std::optional<QString> publishedAt;

    [[nodiscard]] QJsonObject toJson() const;
    // Throws Json::JsonError when "version" or "url" is missing or not text, or an optional key
    // holds anything but text or null; other keys are ignored.
    [[nodiscard]] static ReleaseInfo fromJson(const QJsonObject &object);
    // The feed's bytes: one JSON object.
    [[nodiscard]] static ReleaseInfo decode(const QByteArray &bytes);

    friend bool operator==(const ReleaseInfo &, const ReleaseInfo &) = default;
};

} // namespace Corvick
