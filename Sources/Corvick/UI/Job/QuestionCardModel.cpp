// The open question of a job and the owner's answers to it.
#include "Corvick/UI/Job/QuestionCardModel.hpp"

#include "Corvick/UI/Job/JobLabels.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <cmath>

namespace Corvick::Job {

namespace {

const QString kBlank = QStringLiteral("$___");

// The job's own contact as the one person involved.
Participant contactOf(const Loop &loop, std::optional<Relationship::Role> role)
{
    return Participant{std::nullopt, loop.contact.isEmpty() ? loop.handle : loop.contact, loop.handle, role,
                       loop.projectID};
}

const Project *projectNamed(const ProjectIndex &projects, const QString &name)
{
    for (const Project &project : projects.projects)
        if (project.name == name)
            return &project;
    return nullptr;
}

} // namespace

QuestionCardModel::QuestionCardModel(QObject *parent)
    : JobPart(parent)
{
    // Another job's question starts with nothing chosen.
    connect(this, &JobPart::loopIDChanged, this, [this] {
        setAmountFor(QString());
        setError(QString());
        setScopeIndex(0);
    });
}

QStringList QuestionCardModel::scopes() const
{
    QStringList labels;
    if (!m_shown.question)
        return labels;
    // The narrowest first: an answer the owner gives for one job is not made a rule for others
    // unless he says so.
    labels.append(QStringLiteral("This job only"));
    for (const MemoryScope &scope : m_shown.question->scopeChoices)
        labels.append(JobLabels::scopeLabel(scope));
    return labels;
}

QString QuestionCardModel::why() const
{
    if (m_shown.question)
        return OpenQuestion::whyAsked(*m_shown.question);
    return m_shown.step ? m_shown.step->why : QString();
}

QStringList QuestionCardModel::routes() const
{
    QStringList labels;
    for (const Route &route : m_shown.routes)
        labels.append(route.label);
    return labels;
}

void QuestionCardModel::setScopeIndex(int index)
{
    if (index == m_scopeIndex)
        return;
    m_scopeIndex = index;
    Q_EMIT scopeIndexChanged();
}

void QuestionCardModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void QuestionCardModel::setAmountFor(const QString &suggestion)
{
    if (suggestion.isEmpty())
        m_amountIndex = -1;
    if (suggestion == m_amountFor)
        return;
    m_amountFor = suggestion;
    Q_EMIT amountForChanged();
}

bool QuestionCardModel::Shown::operator==(const Shown &other) const
{
    // Steps and questions have no comparison of their own; their stored forms say all they hold.
    const auto same = [](const auto &x, const auto &y) {
        return x.has_value() == y.has_value() && (!x || x->toJson() == y->toJson());
    };
    return same(step, other.step) && same(question, other.question) && text == other.text && body == other.body &&
           routes == other.routes && running == other.running;
}

QuestionCardModel::Shown QuestionCardModel::shownFor(const std::optional<Loop> &job) const
{
    Shown shown;
    // A finished job asks nothing more.
    if (!job || job->state == LoopState::done || job->status != Loop::Status::open)
        return shown;
    shown.running = job->agentState == QLatin1String("running");
    shown.step = OpenQuestion::of(StoreViews::steps(*store(), job->id));
    if (!shown.step)
        return shown;
    const Step &step = *shown.step;
    for (const ContextQuestion &candidate : store()->questions())
        if (candidate.id == step.id && !candidate.answered) {
            shown.question = candidate;
            break;
        }
    if (shown.question) {
        shown.text = shown.question->text;
    } else if (OpenQuestion::asksRouting(step)) {
        shown.text = OpenQuestion::routingText();
        shown.body = OpenQuestion::draftBody(step);
        for (const Corvick::Conversation &conversation : StoreParties::partyConversations(*store(), *job)) {
            QStringList people;
            for (const QString &participant : conversation.participantIDs)
                people.append(Display::address(participant));
            const QString channel = toWord(stepChannel(conversation.channel));
            const QString from = Display::line(conversation.account, job->lineId, job->line);
            // The owner's words first; the run needs the exact route, which follows in brackets.
            shown.routes.append({JobLabels::sourceName(conversation.channel) + QStringLiteral(" · ") +
                                     people.join(QStringLiteral(", ")) + QStringLiteral(" · from ") + from,
                                 QStringLiteral("Send it to ") + people.join(QStringLiteral(", ")) +
                                     QStringLiteral(" from ") + from +
                                     QStringLiteral(" in their conversation [conversation ") + conversation.id +
                                     QStringLiteral(", channel ") + channel + QStringLiteral(", from ") +
                                     conversation.account + QStringLiteral(", to ") +
                                     conversation.participantIDs.join(QStringLiteral(", ")) + QStringLiteral("]."),
                                 conversation.id});
        }
    } else {
        shown.text = step.body;
    }
    return shown;
}

void QuestionCardModel::rebuild()
{
    Shown shown = shownFor(loop());
    if (shown == m_shown)
        return;
    const bool another =
        shown.step.has_value() != m_shown.step.has_value() || (shown.step && shown.step->id != m_shown.step->id);
    m_shown = std::move(shown);
    if (another) {
        setAmountFor(QString());
        setError(QString());
        setScopeIndex(0);
    }
    if (m_shown.question && m_scopeIndex > m_shown.question->scopeChoices.size())
        setScopeIndex(0);
    Q_EMIT questionChanged();
}

bool QuestionCardModel::asksAmount(const QString &suggestion)
{
    return suggestion.contains(kBlank);
}

QString QuestionCardModel::refusalText(const StoreParties::RecipientRefusal &refusal)
{
    using Reason = StoreParties::RecipientRefusal::Reason;
    switch (refusal.reason) {
    case Reason::readOnly:
        return QStringLiteral("Corvick can\u2019t save changes to this data folder.");
    case Reason::jobGone:
        return QStringLiteral("This job is gone.");
    case Reason::removed:
        return QStringLiteral("You removed ") + refusal.name + QStringLiteral(" from this job.");
    case Reason::unreachable:
        break;
    }
    return QStringLiteral("Corvick has no line that can reach ") + refusal.name + QLatin1Char('.');
}

std::optional<double> QuestionCardModel::readAmount(const QString &text)
{
    QString digits = Text::trimWhiteSpace(text);
    if (digits.startsWith(QLatin1Char('$')))
        digits = Text::trimWhiteSpace(digits.mid(1));
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double amount = digits.toDouble(&ok);
    if (!ok || !std::isfinite(amount) || amount <= 0)
        return std::nullopt;
    return amount;
}

std::optional<QByteArray> QuestionCardModel::answerValue(const ContextQuestion &question, int suggestion,
                                                         const Loop &loop, std::optional<double> amount,
                                                         const ProjectIndex &projects)
{
    // The suggestion's place in its slot's list says what it means: the lists are fixed per slot,
    // and the words may vary (the first decision owner's answer can carry the owner's name).
    if (suggestion < 0 || suggestion >= question.suggestions.size())
        return std::nullopt;
    const QString &words = question.suggestions.at(suggestion);
    if (asksAmount(words) && !amount)
        return std::nullopt;
    switch (question.slot) {
    case SlotName::who: {
        static const std::optional<Relationship::Role> roles[] = {Relationship::Role::vendor,
                                                                  Relationship::Role::customer, std::nullopt};
        return MemoryFacts::encode(QList<Participant>{contactOf(loop, roles[std::min(suggestion, 2)])});
    }
    case SlotName::about: {
        // "This place" keeps the place the job is about, "This project" the project alone, a
        // project's name that project; "A different job" keeps neither.
        Subject subject = question.subject;
        if (words == QLatin1String("This place"))
            return MemoryFacts::encode(subject);
        subject.placeID.reset();
        if (words == QLatin1String("This project"))
            return MemoryFacts::encode(subject);
        subject.projectID.reset();
        if (const Project *project = projectNamed(projects, words))
            subject.projectID = project->id;
        return MemoryFacts::encode(subject);
    }
    case SlotName::requestType: {
        static const RequestType types[] = {RequestType::vendorEstimate, RequestType::callback, RequestType::other};
        return MemoryFacts::encode(types[std::min(suggestion, 2)]);
    }
    case SlotName::decisionOwner: {
        // Read from the words: "The owner" is offered only where the job names a place or project.
        const DecisionOwner::Kind kind = asksAmount(words) ? DecisionOwner::Kind::me
                                         : words.startsWith(QLatin1String("The owner"))
                                             ? DecisionOwner::Kind::owner
                                             : DecisionOwner::Kind::dependsOnJob;
        return MemoryFacts::encode(
            DecisionOwner{kind, std::nullopt, kind == DecisionOwner::Kind::me ? amount : std::nullopt, QStringList()});
    }
    case SlotName::playbook: {
        PlaybookRule rule;
        rule.id = Text::newIdentifier();
        rule.trigger = toWord(question.requestType);
        rule.action = words;
        if (suggestion == 0)
            rule.sendTo = Relationship::Role::owner;
        return MemoryFacts::encode(QList<PlaybookRule>{rule});
    }
    case SlotName::constraints: {
        // "No known deadlines" is an answer too: nothing applies.
        QList<ContextConstraint> constraints;
        if (suggestion > 0)
            constraints.append(ContextConstraint{words, std::nullopt});
        return MemoryFacts::encode(constraints);
    }
    case SlotName::history:
        return MemoryFacts::encode(suggestion == 0 ? QStringList() : QStringList{words});
    }
    return std::nullopt;
}

void QuestionCardModel::choose(int index)
{
    refresh();
    if (!m_shown.question || m_shown.running || index < 0 || index >= m_shown.question->suggestions.size())
        return;
    const QString &words = m_shown.question->suggestions.at(index);
    if (asksAmount(words)) {
        setError(QString());
        setAmountFor(words);
        m_amountIndex = index;
        return;
    }
    answer(index, std::nullopt);
}

void QuestionCardModel::answerAmount(const QString &amount)
{
    if (m_amountIndex < 0)
        return;
    const std::optional<double> read = readAmount(amount);
    if (!read) {
        setError(QStringLiteral("Enter an amount above $0, like 2,500."));
        return;
    }
    answer(m_amountIndex, read);
}

void QuestionCardModel::cancelAmount()
{
    setAmountFor(QString());
    setError(QString());
}

void QuestionCardModel::answer(int suggestion, std::optional<double> amount)
{
    refresh();
    const std::optional<Loop> job = loop();
    if (!m_shown.question || !job)
        return;
    const ContextQuestion question = *m_shown.question;
    if (m_scopeIndex < 0 || m_scopeIndex > question.scopeChoices.size())
        return;
    const std::optional<QByteArray> value = answerValue(question, suggestion, *job, amount, store()->projects());
    if (!value)
        return;
    const std::optional<MemoryScope> scope =
        m_scopeIndex == 0 ? std::nullopt : std::optional(question.scopeChoices.at(m_scopeIndex - 1));
    try {
        actions()->answerContextQuestion(question.id, *value, scope);
    } catch (const CorvickError &error) {
        setError(error.message());
        refresh();
        return;
    } catch (const std::exception &error) {
        setError(QString::fromUtf8(error.what()));
        refresh();
        return;
    }
    setAmountFor(QString());
    setError(QString());
    // The job goes back for resolution: at once, rather than at the engine's next check. A job
    // with no conversation to evaluate (a task typed for the agent) is drafted by its agent again.
    if (actions()) {
        if (!job->conversationIDs.isEmpty())
            actions()->queueReevaluation(job->id, true);
        else if (actions()->canRun())
            actions()->runAgent(job->id, QStringLiteral("claude"));
    }
    refresh();
}

void QuestionCardModel::route(int index)
{
    refresh();
    if (index < 0 || index >= m_shown.routes.size() || !m_shown.step || m_shown.running)
        return;
    const Route chosen = m_shown.routes.at(index);
    // Without its recipients confirmed, the draft the agent routes through the chosen conversation
    // would be refused again, and its send after it.
    if (!agentRefusal())
        actions()->confirmPartiesIn(loopID(), chosen.conversationID);
    draftAgain(chosen.guidance);
}

void QuestionCardModel::draftAgain(const QString &guidance)
{
    refresh();
    if (!m_shown.step || m_shown.question || m_shown.running)
        return;
    if (const std::optional<QString> refused = agentRefusal()) {
        setError(*refused);
        return;
    }
    const QString loopID = this->loopID();
    const QString stepID = m_shown.step->id;
    const QString words = Text::trimWhiteSpace(guidance);
    // A number or address typed as the answer names the recipient: the run may write to them
    // through a conversation of theirs, which the owner's words alone would not give it.
    if (const std::optional<QString> address = Parties::namedAddress(words))
        if (const auto refused = actions()->nameRecipient(loopID, *address)) {
            setError(refusalText(*refused));
            return;
        }
    // The question is answered by the run it starts: it leaves the screens now, and the run's
    // steps take its place.
    actions()->answerQuestion(loopID, stepID, words, zone());
    setError(QString());
    actions()->runAgent(loopID, QStringLiteral("claude"));
    refresh();
}

} // namespace Corvick::Job
