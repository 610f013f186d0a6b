// The review cards.
#include "Corvick/UI/Learned/ReviewCardsModel.hpp"

#include "Corvick/UI/Tables/ErrorSentence.hpp"
#include "CorvickCore/People/FeatureModel.hpp"

#include <QSet>

namespace Corvick::Learned {

namespace {

bool isApproved(const QString &state)
{
    return state == u"accepted" || state == u"edited";
}

QStringList scopeList(const FeatureItem &item)
{
    if (item.scopes)
        return *item.scopes;
    return {QStringLiteral("This place"), QStringLiteral("Project"), QStringLiteral("Everywhere")};
}

} // namespace

QString ReviewCardLook::wordOf(const QString &state)
{
    if (isApproved(state))
        return QStringLiteral("Approved");
    if (state == u"merge")
        return QStringLiteral("Merge suggestion");
    QString word = state;
    bool start = true;
    for (QChar &c : word) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return word;
}

QString ReviewCardLook::defaultScope(const FeatureItem &item)
{
    const QStringList scopes = scopeList(item);
    return scopes.isEmpty() ? QStringLiteral("Project") : scopes.first();
}

QString ReviewCardLook::editText(const FeatureItem &item, bool fact)
{
    if (item.reviewText)
        return *item.reviewText;
    if (fact)
        return item.title;
    return item.detail.isEmpty() ? item.title : item.detail;
}

ReviewCardLook ReviewCardLook::of(const FeatureItem &item, bool fact)
{
    ReviewCardLook look;
    look.id = item.id;
    look.item = item;
    look.approved = isApproved(item.state);
    look.stateWord = wordOf(item.state);
    look.scopes = scopeList(item);
    look.showPicker = !fact && !look.scopes.isEmpty();
    const bool merges = item.group == u"Merges";
    look.showEdit = !merges && item.state != u"rejected";
    look.showDecision = !look.approved && item.state != u"rejected";
    look.primaryLabel = fact ? QStringLiteral("Confirm")
                             : (item.state == u"merge" ? QStringLiteral("Merge") : QStringLiteral("Accept"));
    look.showUndoMerge = merges && look.approved;
    return look;
}

ReviewCardsModel::ReviewCardsModel(FeatureModel &features, bool fact, QObject *parent)
    : KeyedRows(parent)
    , m_features(features)
    , m_fact(fact)
{
}

int ReviewCardsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReviewCardsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ReviewCardLook &look = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return look.item.title;
    case ItemIDRole:
        return look.id;
    case DetailRole:
        return look.item.detail;
    case EvidenceRole:
        return look.item.evidence;
    case StateWordRole:
        return look.stateWord;
    case ApprovedRole:
        return look.approved;
    case ScopesRole:
        return look.scopes;
    case ShowPickerRole:
        return look.showPicker;
    case ShowEditRole:
        return look.showEdit;
    case ShowDecisionRole:
        return look.showDecision;
    case PrimaryLabelRole:
        return look.primaryLabel;
    case ShowUndoMergeRole:
        return look.showUndoMerge;
    case CardRole:
        return QVariant::fromValue(static_cast<QObject *>(card(look.id)));
    default:
        return {};
    }
}

QHash<int, QByteArray> ReviewCardsModel::roleNames() const
{
    return {{ItemIDRole, "itemID"},
            {TitleRole, "title"},
            {DetailRole, "detail"},
            {EvidenceRole, "evidence"},
            {StateWordRole, "stateWord"},
            {ApprovedRole, "approved"},
            {ScopesRole, "scopes"},
            {ShowPickerRole, "showPicker"},
            {ShowEditRole, "showEdit"},
            {ShowDecisionRole, "showDecision"},
            {PrimaryLabelRole, "primaryLabel"},
            {ShowUndoMergeRole, "showUndoMerge"},
            {CardRole, "card"}};
}

void ReviewCardsModel::setItems(const QList<FeatureItem> &items)
{
    QList<ReviewCardLook> wanted;
    wanted.reserve(items.size());
    QSet<QString> ids;
    for (const FeatureItem &item : items) {
        wanted.append(ReviewCardLook::of(item, m_fact));
        ids.insert(item.id);
        if (!m_cards.contains(item.id)) {
            auto *state = new ReviewCardState(this);
            state->setScope(ReviewCardLook::defaultScope(item));
            m_cards.insert(item.id, state);
        }
    }
    syncRows(wanted);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
}

ReviewCardState *ReviewCardsModel::card(const QString &itemID) const
{
    return m_cards.value(itemID);
}

const ReviewCardLook *ReviewCardsModel::look(const QString &itemID) const
{
    const int row = rowOfID(itemID);
    return row < 0 ? nullptr : &m_rows.at(row);
}

void ReviewCardsModel::review(const QString &itemID, const QString &action, const QVariant &text)
{
    ReviewCardState *state = card(itemID);
    if (!state)
        return;
    state->setError(QString());
    const std::optional<QString> correction =
        text.isValid() && !text.isNull() ? std::optional(text.toString()) : std::nullopt;
    const QString scope = state->scope();
    FeatureProviding &provider = m_features.provider();
    try {
        m_features.perform([&] { provider.review(itemID, action, correction, scope); });
    } catch (const std::exception &error) {
        // The perform may have replaced the cards; look the state up again.
        if (ReviewCardState *again = card(itemID))
            again->setError(Tables::errorSentence(error));
    }
}

void ReviewCardsModel::startEdit(const QString &itemID)
{
    const ReviewCardLook *found = look(itemID);
    ReviewCardState *state = card(itemID);
    if (!found || !state)
        return;
    state->setText(ReviewCardLook::editText(found->item, m_fact));
    state->setEditing(true);
}

void ReviewCardsModel::cancelEdit(const QString &itemID)
{
    if (ReviewCardState *state = card(itemID))
        state->setEditing(false);
}

void ReviewCardsModel::save(const QString &itemID)
{
    ReviewCardState *state = card(itemID);
    if (!state)
        return;
    review(itemID, QStringLiteral("accepted"), state->text());
    if (ReviewCardState *again = card(itemID); again && again->error().isEmpty())
        again->setEditing(false);
}

} // namespace Corvick::Learned
