// The routine cards and held sends models.
#include "Corvick/UI/Routines/RoutineCardsModel.hpp"

#include "Corvick/UI/Tables/ErrorSentence.hpp"
#include "CorvickCore/People/FeatureModel.hpp"

namespace Corvick::Routines {

// Turns the provider's routine items into rows for QML and sends a card's button presses back to
// the provider through the feature model. Each press goes through act(), which catches a failure
// and rebuilds the cards with its sentence. A success rebuilds nothing here: the owner has to call
// update() with the new items. The held sends model below only serves the rows it is given.
RoutineCardsModel::RoutineCardsModel(FeatureModel &features, QObject *parent)
    : KeyedRows(parent)
    , m_features(features)
{
}

void RoutineCardsModel::update(const QList<FeatureItem> &items)
{
    // Kept so that act() can rebuild the cards after a failure without asking the provider again.
    m_items = items;
    QList<RoutineCard> cards;
    cards.reserve(items.size());
    // Errors live in a separate hash by routine id because the cards are made anew here; the
    // sentence would otherwise vanish at the next update.
    for (const FeatureItem &item : items)
        cards.append({item.id, item.title, item.detail, item.evidence, item.state, item.state == u"Proposed",
                      item.state == u"Paused" ? QStringLiteral("Resume") : QStringLiteral("Pause"),
                      m_errors.value(item.id)});
    syncRows(cards);
}

void RoutineCardsModel::act(const QString &routineID, const std::function<void(FeatureProviding &)> &action)
{
    FeatureProviding &provider = m_features.provider();
    try {
        m_features.perform([&] { action(provider); });
    } catch (const std::exception &error) {
        m_errors.insert(routineID, Tables::errorSentence(error));
        // Passes the member to a method that assigns it to itself, which is harmless for a QList;
        // the rebuild is what puts the new sentence on the card.
        update(m_items);
    }
}

void RoutineCardsModel::turnOn(const QString &routineID)
{
    act(routineID, [&](FeatureProviding &provider) { provider.turnOn(routineID); });
}

// Serves the button under both labels; the provider gets the same call for a paused routine as for
// a running one.
void RoutineCardsModel::pause(const QString &routineID)
{
    act(routineID, [&](FeatureProviding &provider) { provider.pause(routineID); });
}

void RoutineCardsModel::remove(const QString &routineID)
{
    act(routineID, [&](FeatureProviding &provider) { provider.remove(routineID); });
}

QVariant RoutineCardsModel::data(const QModelIndex &index, int role) const
{
    // Rejects stale or foreign indexes and any with a parent, since the list is flat; m_rows.at()
    // needs a row within range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoutineCard &card = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return card.title;
    case IDRole:
        return card.id;
    case DetailRole:
        return card.detail;
    case EvidenceRole:
        return card.evidence;
    case StateRole:
        return card.state;
    case ProposedRole:
        return card.proposed;
    case PauseLabelRole:
        return card.pauseLabel;
    case ErrorRole:
        return card.error;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoutineCardsModel::roleNames() const
{
    // These names are what delegates bind to, so renaming one breaks the QML that uses it.
    // "routineID" also avoids "id", which QML reserves.
    return {{IDRole, "routineID"},          {TitleRole, "title"}, {DetailRole, "detail"},
            {EvidenceRole, "evidence"},     {StateRole, "state"}, {ProposedRole, "proposed"},
            {PauseLabelRole, "pauseLabel"}, {ErrorRole, "error"}};
}

// The seconds arrive as finished text, so the countdown moves only when update() brings new rows.
QVariant HeldSendsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HeldRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return row.label;
    case IDRole:
        return row.id;
    case SecondsLeftRole:
        return row.secondsLeft;
    case UndoEnabledRole:
        return row.undoEnabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> HeldSendsModel::roleNames() const
{
    return {
        {IDRole, "heldID"}, {LabelRole, "label"}, {SecondsLeftRole, "secondsLeft"}, {UndoEnabledRole, "undoEnabled"}};
}

} // namespace Corvick::Routines
