// JSON forms of the context records.
#include "CorvickCore/Domain/Context.hpp"

#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

using namespace Json;

namespace {
constexpr std::array<const char16_t *, 5> slotSourceWords{u"memory", u"systemOfRecord", u"vault", u"conversation",
                                                          u"provisional"};
constexpr std::array<const char16_t *, 7> nameWords{u"who",      u"about",       u"requestType", u"decisionOwner",
                                                    u"playbook", u"constraints", u"history"};
constexpr std::array<const char16_t *, 3> ownerKindWords{u"owner", u"me", u"dependsOnJob"};

std::optional<DecisionOwner::Kind> ownerKindFromWord(QStringView word)
{
    return Words::find<DecisionOwner::Kind>(ownerKindWords, word);
}

QJsonArray arrayValue(const QJsonValue &value, QStringView what)
{
    if (!value.isArray())
        throw JsonError(QStringLiteral("\"%1\" must be an array.").arg(what.toString()));
    return value.toArray();
}

template <typename T> QJsonObject slotJson(const Slot<T> &slot)
{
    return {{QStringLiteral("value"), SlotValue::write(slot.value)},
            {QStringLiteral("source"), toWord(slot.source)},
            {QStringLiteral("confidence"), slot.confidence},
            {QStringLiteral("detail"), slot.detail}};
}

template <typename T> Slot<T> readSlot(const QJsonObject &object)
{
    Slot<T> slot;
    const auto it = object.constFind(u"value");
    if (it == object.constEnd())
        throw JsonError(QStringLiteral("\"value\" is missing."));
    SlotValue::read(*it, slot.value);
    slot.source = requireEnum<SlotSource>(object, u"source", slotSourceFromWord);
    slot.confidence = requireDouble(object, u"confidence");
    slot.detail = requireString(object, u"detail");
    return slot;
}

template <typename T> void putSlot(QJsonObject &object, const QString &key, const std::optional<Slot<T>> &slot)
{
    if (slot)
        object.insert(key, slotJson(*slot));
}

template <typename T> std::optional<Slot<T>> optionalSlot(const QJsonObject &object, QStringView key)
{
    if (auto inner = optionalObject(object, key))
        return readSlot<T>(*inner);
    return std::nullopt;
}

// Bytes kept as padded Base64 text. Plain fromBase64 skips characters it does not know and Qt lets
// unpadded text through; a damaged value must not read.
QByteArray base64Value(const QString &text, QStringView key)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (text.size() % 4 != 0 || decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw JsonError(u'"' + key.toString() + QStringLiteral("\" is not Base64."));
    return decoded.decoded;
}

QJsonArray scopesJson(const QList<MemoryScope> &scopes)
{
    return Coding::toArray(scopes);
}
} // namespace

QJsonValue SlotValue::write(const QList<Participant> &v)
{
    return Coding::toArray(v);
}
QJsonValue SlotValue::write(const Participant &v)
{
    return v.toJson();
}
QJsonValue SlotValue::write(const Subject &v)
{
    return v.toJson();
}
QJsonValue SlotValue::write(RequestType v)
{
    return toWord(v);
}
QJsonValue SlotValue::write(const DecisionOwner &v)
{
    return v.toJson();
}
QJsonValue SlotValue::write(const QList<PlaybookRule> &v)
{
    return Coding::toArray(v);
}
QJsonValue SlotValue::write(const QList<ContextConstraint> &v)
{
    return Coding::toArray(v);
}
QJsonValue SlotValue::write(const QStringList &v)
{
    return Coding::stringArray(v);
}

void SlotValue::read(const QJsonValue &v, QList<Participant> &out)
{
    out = Coding::fromArray<Participant>(arrayValue(v, u"value"), u"value");
}
void SlotValue::read(const QJsonValue &v, Participant &out)
{
    out = Participant::fromJson(asObject(v, u"value"));
}
void SlotValue::read(const QJsonValue &v, Subject &out)
{
    out = Subject::fromJson(asObject(v, u"value"));
}
void SlotValue::read(const QJsonValue &v, DecisionOwner &out)
{
    out = DecisionOwner::fromJson(asObject(v, u"value"));
}
void SlotValue::read(const QJsonValue &v, QList<PlaybookRule> &out)
{
    out = Coding::fromArray<PlaybookRule>(arrayValue(v, u"value"), u"value");
}
void SlotValue::read(const QJsonValue &v, QList<ContextConstraint> &out)
{
    out = Coding::fromArray<ContextConstraint>(arrayValue(v, u"value"), u"value");
}
void SlotValue::read(const QJsonValue &v, QStringList &out)
{
    out.clear();
    for (const QJsonValue &element : arrayValue(v, u"value"))
        out.append(asString(element, u"value"));
}
void SlotValue::read(const QJsonValue &v, RequestType &out)
{
    const QString word = asString(v, u"value");
    const auto type = requestTypeFromWord(word);
    if (!type)
        throw JsonError(QStringLiteral("Unknown value \"%1\" for \"value\".").arg(word));
    out = *type;
}

QString toWord(SlotSource source)
{
    return Words::word(slotSourceWords, source);
}
std::optional<SlotSource> slotSourceFromWord(QStringView word)
{
    return Words::find<SlotSource>(slotSourceWords, word);
}
QString toWord(SlotName name)
{
    return Words::word(nameWords, name);
}
std::optional<SlotName> slotNameFromWord(QStringView word)
{
    return Words::find<SlotName>(nameWords, word);
}

QJsonObject Participant::toJson() const
{
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("endpoint"), endpoint}};
    putOptional(object, QStringLiteral("personID"), personID);
    if (role)
        object.insert(QStringLiteral("role"), toWord(*role));
    putOptional(object, QStringLiteral("projectID"), projectID);
    return object;
}

Participant Participant::fromJson(const QJsonObject &object)
{
    return {optionalString(object, u"personID"), requireString(object, u"name"), requireString(object, u"endpoint"),
            optionalEnum<Relationship::Role>(object, u"role", roleFromWord), optionalString(object, u"projectID")};
}

QJsonObject Subject::toJson() const
{
    QJsonObject object{{QStringLiteral("label"), label}};
    putOptional(object, QStringLiteral("projectID"), projectID);
    putOptional(object, QStringLiteral("placeID"), placeID);
    return object;
}

Subject Subject::fromJson(const QJsonObject &object)
{
    return {optionalString(object, u"projectID"), optionalString(object, u"placeID"), requireString(object, u"label")};
}

QJsonObject DecisionOwner::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), Words::word(ownerKindWords, kind)},
                       {QStringLiteral("endpoints"), Coding::stringArray(endpoints)}};
    putOptional(object, QStringLiteral("personID"), personID);
    putOptional(object, QStringLiteral("threshold"), threshold);
    return object;
}

DecisionOwner DecisionOwner::fromJson(const QJsonObject &object)
{
    return {requireEnum<Kind>(object, u"kind", ownerKindFromWord), optionalString(object, u"personID"),
            optionalDouble(object, u"threshold"), requireStrings(object, u"endpoints")};
}

QJsonObject ContextConstraint::toJson() const
{
    QJsonObject object{{QStringLiteral("text"), text}};
    Fmt::putDate(object, QStringLiteral("due"), due);
    return object;
}

ContextConstraint ContextConstraint::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"text"), Fmt::optionalDate(object, u"due")};
}

std::optional<SlotSource> ContextFrame::source(SlotName name) const
{
    switch (name) {
    case SlotName::who:
        return who ? std::optional(who->source) : std::nullopt;
    case SlotName::about:
        return about ? std::optional(about->source) : std::nullopt;
    case SlotName::requestType:
        return requestType ? std::optional(requestType->source) : std::nullopt;
    case SlotName::decisionOwner:
        return decisionOwner ? std::optional(decisionOwner->source) : std::nullopt;
    case SlotName::playbook:
        return playbook ? std::optional(playbook->source) : std::nullopt;
    case SlotName::constraints:
        return constraints ? std::optional(constraints->source) : std::nullopt;
    case SlotName::history:
        return history ? std::optional(history->source) : std::nullopt;
    }
    return std::nullopt;
}

QJsonObject ContextFrame::toJson() const
{
    QJsonObject object{{QStringLiteral("firstContact"), firstContact}};
    if (placeParties) {
        QJsonArray array;
        for (const Slot<Participant> &slot : *placeParties)
            array.append(slotJson(slot));
        object.insert(QStringLiteral("placeParties"), array);
    }
    putSlot(object, QStringLiteral("who"), who);
    putSlot(object, QStringLiteral("about"), about);
    putSlot(object, QStringLiteral("requestType"), requestType);
    putSlot(object, QStringLiteral("decisionOwner"), decisionOwner);
    putSlot(object, QStringLiteral("playbook"), playbook);
    putSlot(object, QStringLiteral("constraints"), constraints);
    putSlot(object, QStringLiteral("history"), history);
    if (providerIssues)
        object.insert(QStringLiteral("providerIssues"), Coding::stringArray(*providerIssues));
    return object;
}

ContextFrame ContextFrame::fromJson(const QJsonObject &object)
{
    ContextFrame frame;
    if (auto array = optionalArray(object, u"placeParties")) {
        QList<Slot<Participant>> parties;
        for (const QJsonValue &element : *array)
            parties.append(readSlot<Participant>(asObject(element, u"placeParties")));
        frame.placeParties = parties;
    }
    frame.who = optionalSlot<QList<Participant>>(object, u"who");
    frame.about = optionalSlot<Subject>(object, u"about");
    frame.requestType = optionalSlot<RequestType>(object, u"requestType");
    frame.decisionOwner = optionalSlot<DecisionOwner>(object, u"decisionOwner");
    frame.playbook = optionalSlot<QList<PlaybookRule>>(object, u"playbook");
    frame.constraints = optionalSlot<QList<ContextConstraint>>(object, u"constraints");
    frame.history = optionalSlot<QStringList>(object, u"history");
    frame.providerIssues = optionalStrings(object, u"providerIssues");
    frame.firstContact = requireBool(object, u"firstContact");
    return frame;
}

QJsonObject ActionReason::toJson() const
{
    QJsonObject sources;
    for (auto it = slotSources.cbegin(); it != slotSources.cend(); ++it)
        sources.insert(it.key(), toWord(it.value()));
    QJsonObject object{{QStringLiteral("rule"), rule}, {QStringLiteral("slotSources"), sources}};
    if (ruleSource)
        object.insert(QStringLiteral("ruleSource"), toWord(*ruleSource));
    return object;
}

ActionReason ActionReason::fromJson(const QJsonObject &object)
{
    ActionReason reason;
    reason.rule = requireString(object, u"rule");
    reason.ruleSource = optionalEnum<SlotSource>(object, u"ruleSource", slotSourceFromWord);
    const QJsonObject sources = requireObject(object, u"slotSources");
    for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
        const QString word = asString(it.value(), u"slotSources");
        const auto source = slotSourceFromWord(word);
        if (!source)
            throw JsonError(QStringLiteral("Unknown value \"%1\" for \"slotSources\".").arg(word));
        reason.slotSources.insert(it.key(), *source);
    }
    return reason;
}

QString MemoryFact::newId()
{
    return Text::newIdentifier();
}
double MemoryFact::nowSeconds()
{
    return double(Clock::system().now().toMSecsSinceEpoch()) / 1000.0;
}

QJsonObject MemoryFact::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("scope"), scope.toJson()},
                       {QStringLiteral("requestType"), toWord(requestType)},
                       {QStringLiteral("slot"), toWord(slot)},
                       {QStringLiteral("value"), QString::fromLatin1(value.toBase64())},
                       {QStringLiteral("approvedAt"), Fmt::dateValue(approvedAt)}};
    putOptional(object, QStringLiteral("approvalOrder"), approvalOrder);
    return object;
}

MemoryFact MemoryFact::fromJson(const QJsonObject &object)
{
    MemoryFact fact;
    fact.id = requireString(object, u"id");
    fact.scope = MemoryScope::fromJson(requireObject(object, u"scope"));
    fact.requestType = requireEnum<RequestType>(object, u"requestType", requestTypeFromWord);
    fact.slot = requireEnum<SlotName>(object, u"slot", slotNameFromWord);
    fact.value = base64Value(requireString(object, u"value"), u"value");
    fact.approvedAt = Fmt::requireDate(object, u"approvedAt");
    fact.approvalOrder = optionalDouble(object, u"approvalOrder");
    return fact;
}

QJsonObject ContextQuestion::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("loopID"), loopID},
                       {QStringLiteral("slot"), toWord(slot)},
                       {QStringLiteral("requestType"), toWord(requestType)},
                       {QStringLiteral("subject"), subject.toJson()},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("suggestions"), Coding::stringArray(suggestions)},
                       {QStringLiteral("scopeChoices"), scopesJson(scopeChoices)},
                       {QStringLiteral("answered"), answered}};
    putOptional(object, QStringLiteral("threshold"), threshold);
    if (answer)
        object.insert(QStringLiteral("answer"), QString::fromLatin1(answer->toBase64()));
    return object;
}

ContextQuestion ContextQuestion::fromJson(const QJsonObject &object)
{
    ContextQuestion question;
    question.id = requireString(object, u"id");
    question.loopID = requireString(object, u"loopID");
    question.slot = requireEnum<SlotName>(object, u"slot", slotNameFromWord);
    question.requestType = requireEnum<RequestType>(object, u"requestType", requestTypeFromWord);
    question.subject = Subject::fromJson(requireObject(object, u"subject"));
    question.text = requireString(object, u"text");
    question.suggestions = requireStrings(object, u"suggestions");
    question.scopeChoices = Coding::requireList<MemoryScope>(object, u"scopeChoices");
    question.answered = requireBool(object, u"answered");
    question.threshold = optionalDouble(object, u"threshold");
    if (const std::optional<QString> text = optionalString(object, u"answer"))
        question.answer = base64Value(*text, u"answer");
    return question;
}

QJsonObject ProposedRule::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("projectID"), projectID},
                       {QStringLiteral("requestType"), toWord(requestType)},
                       {QStringLiteral("action"), action},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("status"), status}};
    if (scopeChoices)
        object.insert(QStringLiteral("scopeChoices"), scopesJson(*scopeChoices));
    putOptional(object, QStringLiteral("loopID"), loopID);
    return object;
}

ProposedRule ProposedRule::fromJson(const QJsonObject &object)
{
    ProposedRule rule;
    rule.scopeChoices = Coding::optionalList<MemoryScope>(object, u"scopeChoices");
    rule.loopID = optionalString(object, u"loopID");
    rule.id = requireString(object, u"id");
    rule.projectID = requireString(object, u"projectID");
    rule.requestType = requireEnum<RequestType>(object, u"requestType", requestTypeFromWord);
    rule.action = requireString(object, u"action");
    rule.text = requireString(object, u"text");
    rule.status = requireString(object, u"status");
    return rule;
}

} // namespace Corvick
