// The sync payload: notes kept on this machine are named as such, never as "vault".
#include "CorvickCore/Domain/CloudSync.hpp"

#include "CorvickCore/Support/Coding.hpp"

namespace Corvick::CloudSyncPayload {

using namespace Json;

namespace {
constexpr SlotName slotOrder[] = {SlotName::who,           SlotName::about,    SlotName::requestType,
                                  SlotName::decisionOwner, SlotName::playbook, SlotName::constraints,
                                  SlotName::history};

QString provenanceWord(const std::optional<SlotSource> &source)
{
    if (!source)
        return QStringLiteral("missing");
    if (*source == SlotSource::vault)
        return QStringLiteral("From your notes (kept on this Mac)");
    return toWord(*source);
}
} // namespace

Payload build(const QList<Loop> &loops, const QList<Step> &steps, const QMap<QString, ContextFrame> &frames)
{
    Payload payload;
    for (const Loop &loop : loops)
        payload.loops.append(loop.id);
    for (const Step &step : steps)
        payload.steps.append(step.id);
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        QMap<QString, QString> words;
        for (SlotName name : slotOrder)
            words.insert(toWord(name), provenanceWord(it.value().source(name)));
        payload.frames.insert(it.key(), words);
    }
    return payload;
}

QJsonObject Payload::toJson() const
{
    QJsonObject framesObject;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        framesObject.insert(it.key(), Coding::stringMap(it.value()));
    return {{QStringLiteral("loops"), Coding::stringArray(loops)},
            {QStringLiteral("steps"), Coding::stringArray(steps)},
            {QStringLiteral("frames"), framesObject}};
}

Payload Payload::fromJson(const QJsonObject &object)
{
    Payload payload;
    payload.loops = requireStrings(object, u"loops");
    payload.steps = requireStrings(object, u"steps");
    const QJsonObject framesObject = requireObject(object, u"frames");
    for (auto it = framesObject.constBegin(); it != framesObject.constEnd(); ++it)
        payload.frames.insert(it.key(), Coding::readStringMap(asObject(it.value(), u"frames"), u"frames"));
    return payload;
}

} // namespace Corvick::CloudSyncPayload
