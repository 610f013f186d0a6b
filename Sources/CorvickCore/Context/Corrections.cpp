// Proposed rules from the owner's corrections, and their approval or dismissal.
#include "CorvickCore/Context/Corrections.hpp"

#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Context/MemoryFacts.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

#include <utility>

namespace Corvick {

namespace {

// Whether `address` is the new recipient: equal endpoint keys, both made with the kind the new
// recipient's text names. A recipient that normalises to nothing is nobody and matches nothing.
bool matchesRecipient(const QString &address, const QString &recipient)
{
    // The kind comes from the new recipient's text alone and is used for both keys, so the two
    // sides are normalised the same way and can be compared as strings.
    const Endpoint::Kind kind = Endpoint::kindFor(recipient);
    const QString wanted = Endpoint::key(kind, recipient);
    // Without this check, an empty recipient would equal a stored endpoint that also normalises to
    // nothing, and would take that person's name.
    if (wanted == Endpoint::key(kind, QString()))
        return false;
    return Endpoint::key(kind, address) == wanted;
}

// Names the recipient by role, so the address itself stays out of the rule's text. The decision
// owner is tried before the participants: someone who is both is called "decision owner". A
// missing frame, an unknown address or a participant without a role all give the neutral phrase.
QString recipientName(const Store &store, const QString &loopID, const QString &recipient)
{
    static const QString chosen = QStringLiteral("a recipient you choose");
    const auto frame = store.frames().constFind(loopID);
    if (frame == store.frames().cend())
        return chosen;
    if (frame->decisionOwner)
        for (const QString &endpoint : frame->decisionOwner->value.endpoints)
            if (matchesRecipient(endpoint, recipient))
                return QStringLiteral("decision owner");
    if (frame->who)
        for (const Participant &participant : frame->who->value)
            if (matchesRecipient(participant.endpoint, recipient))
                return participant.role ? toWord(*participant.role) : chosen;
    return chosen;
}

// Turns an intent from draftIntent and a name from recipientName into the action of a proposed
// rule. An intent without its own branch, such as "reply", gets the last sentence. The wording
// ends up in the rule's id, so changing it makes corrections that were already decided count as
// new ones.
QString correctionText(const QString &intent, const QString &name)
{
    // The neutral phrase brings its own article and must stay identical to the one in
    // recipientName, or the text would read "the a recipient you choose".
    const QString the = name == QLatin1String("a recipient you choose") ? name : QStringLiteral("the ") + name;
    if (intent == QLatin1String("approve"))
        return QStringLiteral("Prepare approval for ") + the;
    if (intent == QLatin1String("decline"))
        return QStringLiteral("Prepare decline for ") + the;
    if (intent == QLatin1String("wait"))
        return QStringLiteral("Tell ") + the + QStringLiteral(" the decision is pending");
    if (intent == QLatin1String("route"))
        return QStringLiteral("Send to ") + the + QStringLiteral(" for a decision");
    return QStringLiteral("Prepare a reply for ") + the;
}

CorvickError ruleUnavailable()
{
    return CorvickError(QStringLiteral("Rule unavailable"));
}

// Appends the rule to the project's playbook in projects.json, keeping what the records do not know.
void appendToProjectsFile(const QString &path, const QString &projectID, const PlaybookRule &rule)
{
    const auto refusal = [] { return CorvickError(QStringLiteral("Couldn't save the rule")); };
    // The file is written only after the edit has succeeded, so an exception from reading or
    // editing leaves projects.json as it was.
    const QByteArray edited = ProjectsFile::editProject(
        AtomicFile::read(path), projectID,
        [&](QJsonObject &project) {
            // A project without a playbook starts from an empty array. A value of another type,
            // null included, is refused rather than overwritten.
            const QJsonValue playbook = project.value(QLatin1String("playbook"));
            if (!playbook.isArray() && !playbook.isUndefined())
                throw refusal();
            QJsonArray rules = playbook.toArray();
            rules.append(rule.toJson());
            project.insert(QStringLiteral("playbook"), rules);
        },
        refusal);
    AtomicFile::write(path, edited);
}

} // namespace

// Lower-cases the action and reduces each run of white space to one space, so that spelling
// variants share one rule id: "  Ask  the Owner " becomes "ask the owner".
QString Corrections::normalizedAction(const QString &action)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : action.toLower()) {
        if (c.isSpace()) {
            // The exchange empties the piece as it is stored, so further spaces in the same run
            // find nothing to add.
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece.append(c);
        }
    }
    // The last word has no space after it to close it, so it is added here.
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' '));
}

// Classifies a draft by whole words, and the first matching group wins. Decline has to be tested
// before approve because "not approved" also contains "approved". Likewise "approve it later"
// gives "approve", not "wait". "waiting" is not a match for "wait".
QString Corrections::draftIntent(const QString &text)
{
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression decline(QStringLiteral("\\b(decline|reject|no thanks|not approved)\\b"), options);
    static const QRegularExpression approve(QStringLiteral("\\b(approve|approved|accept|go ahead)\\b"), options);
    static const QRegularExpression wait(QStringLiteral("\\b(wait|pending|hold|later)\\b"), options);
    static const QRegularExpression route(QStringLiteral("\\b(forward|owner|decision maker)\\b"), options);
    // The patterns are in lower case, and composing the text keeps a letter and its accent
    // together as one character for the word boundaries.
    const QString lower = text.toLower().normalized(QString::NormalizationForm_C);
    if (decline.match(lower).hasMatch())
        return QStringLiteral("decline");
    if (approve.match(lower).hasMatch())
        return QStringLiteral("approve");
    if (wait.match(lower).hasMatch())
        return QStringLiteral("wait");
    if (route.match(lower).hasMatch())
        return QStringLiteral("route");
    return QStringLiteral("reply");
}

// Adds a proposed rule for a job whose frame names a project, and otherwise does nothing. It does
// not save; the callers do.
void Corrections::proposeCorrection(Store &store, const QString &loopID, const QString &action)
{
    const auto frame = store.frames().constFind(loopID);
    if (frame == store.frames().cend() || !frame->about || !frame->about->value.projectID)
        return;
    const QString projectID = *frame->about->value.projectID;
    const RequestType requestType = frame->requestType ? frame->requestType->value : RequestType::other;
    const QString id = projectID + QLatin1Char(':') + toWord(requestType) + QLatin1Char(':') + normalizedAction(action);
    // The status is not looked at, so a rule that was approved, dismissed or kept is not proposed
    // again for the same project, request type and normalised action.
    const bool known = std::any_of(store.proposedRules().cbegin(), store.proposedRules().cend(),
                                   [&](const ProposedRule &rule) { return rule.id == id; });
    if (known)
        return;

    // Runs from the narrowest scope to the widest, with a place only if the job has one.
    // approveRule later accepts no explicit scope outside this list.
    QList<MemoryScope> scopes;
    if (const auto at = store.index(loopID); at && store.loops().at(*at).placeID)
        scopes.append(MemoryScope::place(*store.loops().at(*at).placeID));
    scopes.append(MemoryScope::project(projectID));
    scopes.append(MemoryScope::everywhere());
    const Project *project = findProject(store.projects(), projectID);

    ProposedRule rule;
    rule.scopeChoices = scopes;
    rule.loopID = loopID;
    rule.id = id;
    rule.projectID = projectID;
    rule.requestType = requestType;
    rule.action = action;
    rule.text = QStringLiteral("Make this the rule for ") + RequestTypes::displayName(requestType) +
                QStringLiteral(" at ") + (project ? project->name : projectID) + QLatin1Char('?');
    rule.status = QStringLiteral("proposed");
    store.editProposedRules([&](QList<ProposedRule> &rules) { rules.append(rule); });
}

// The job takes the new action even when no rule could be proposed, and one save covers both
// changes.
void Corrections::overrideAction(Store &store, const QString &loopID, const QString &action)
{
    const auto at = store.index(loopID);
    if (store.readOnly() || !at || store.loops().at(*at).action == action)
        return;
    proposeCorrection(store, loopID, action);
    store.editLoop(*at, [&](Loop &edited) { edited.action = action; });
    store.save();
}

// Compares the new draft with the one the step still holds, so it must run before the step is
// updated; it does not store the new draft itself.
void Corrections::noteDraftEdit(Store &store, const QString &stepID, const QString &newTo, const QString &newBody,
                                const CancelSchedule &cancelSchedule)
{
    const auto at = store.approvalIndex(stepID);
    if (store.readOnly() || !at || !store.steps().at(*at).loopID)
        return;
    // A copy, so the old recipient and text stay valid whatever the cancel callback does to the
    // store.
    const Step step = store.steps().at(*at);
    if (newTo != step.to || newBody != step.body) {
        if (cancelSchedule) {
            try {
                cancelSchedule(stepID);
            } catch (const std::exception &) {
                // A send that cannot be cancelled here is caught again when it is released.
            }
        }
    }
    const QString intent = draftIntent(newBody);
    // Rewording alone proposes nothing: "Approved" to "Go ahead" is "approve" both times.
    // "Approved" to "Please wait" goes from "approve" to "wait" and, for the decision owner,
    // proposes "Tell the decision owner the decision is pending".
    if (newTo == step.to && draftIntent(step.body) == intent)
        return;
    proposeCorrection(store, *step.loopID, correctionText(intent, recipientName(store, *step.loopID, newTo)));
    store.save();
}

// Without a scope the rule applies to its own project. Everything is checked before the first
// change, so a refusal leaves the store untouched.
void Corrections::approveRule(Store &store, const QString &ruleID, const std::optional<MemoryScope> &scope)
{
    if (store.readOnly())
        throw ruleUnavailable();
    const auto found =
        std::find_if(store.proposedRules().cbegin(), store.proposedRules().cend(), [&](const ProposedRule &rule) {
            return rule.id == ruleID && rule.status == QLatin1String("proposed");
        });
    if (found == store.proposedRules().cend() || !findProject(store.projects(), found->projectID))
        throw ruleUnavailable();
    // The position and the copy outlive the iterator, which the edits below could invalidate.
    const qsizetype proposalAt = found - store.proposedRules().cbegin();
    const ProposedRule proposal = *found;
    if (scope && proposal.scopeChoices && !proposal.scopeChoices->contains(*scope))
        throw CorvickError(QStringLiteral("Choose one of this rule's scopes."));

    PlaybookRule rule;
    rule.id = proposal.id;
    rule.trigger = toWord(proposal.requestType);
    rule.action = proposal.action;
    const MemoryScope ownProject = MemoryScope::project(proposal.projectID);
    // Only a rule for its own project joins that project's playbook; one for a place or everywhere
    // is kept solely as a memory fact.
    const bool intoPlaybook = !scope || *scope == ownProject;
    const QByteArray value = MemoryFacts::encode(QList<PlaybookRule>{rule});

    bool fileSaved = true;
    if (intoPlaybook) {
        for (Project &project : store.editableProjects().projects)
            if (project.id == proposal.projectID) {
                project.playbook.append(rule);
                break;
            }
        // The project index is read from projects.json at every start, so a rule kept only in
        // memory would be gone after a restart.
        try {
            appendToProjectsFile(store.filePath(ProjectsFile::name), proposal.projectID, rule);
        } catch (const std::exception &error) {
            store.log(QStringLiteral("Couldn't add the approved rule to projects.json: ") +
                      QString::fromUtf8(error.what()));
            // A failed write does not stop the approval: the fact and the status are still
            // recorded and saved, and the error is raised at the end.
            fileSaved = false;
        }
    }
    store.memory().append(MemoryFacts::make(scope.value_or(ownProject), proposal.requestType, SlotName::playbook, value,
                                            store.clock().now()));
    store.editProposedRules([&](QList<ProposedRule> &rules) { rules[proposalAt].status = QStringLiteral("approved"); });
    const bool saved = store.save();
    if (!fileSaved || !saved)
        throw CorvickError(QStringLiteral("Couldn't save the rule"));
}

namespace {

// Changes only the status and leaves the entry in the list, where proposeCorrection still finds
// its id. An unknown id is ignored without an error.
void closeRule(Store &store, const QString &ruleID, const QString &status)
{
    if (store.readOnly())
        return;
    const auto found = std::find_if(store.proposedRules().cbegin(), store.proposedRules().cend(),
                                    [&](const ProposedRule &rule) { return rule.id == ruleID; });
    if (found == store.proposedRules().cend())
        return;
    const qsizetype at = found - store.proposedRules().cbegin();
    store.editProposedRules([&](QList<ProposedRule> &rules) { rules[at].status = status; });
    store.save();
}

} // namespace

void Corrections::dismissRule(Store &store, const QString &ruleID)
{
    closeRule(store, ruleID, QStringLiteral("dismissed"));
}

// Like a dismissal, this creates no playbook rule or fact, and approveRule no longer accepts the
// rule because it is not "proposed" any more.
void Corrections::keepForJob(Store &store, const QString &ruleID)
{
    closeRule(store, ruleID, QStringLiteral("kept"));
}

} // namespace Corvick
