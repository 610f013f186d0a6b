// The review cards of a list of feature items (observations on "What I learned", facts on the
// person page): what each card shows and offers, its state by item id, and the review actions,
// which go through the feature model.
#pragma once

#include "Corvick/UI/Learned/ReviewCardState.hpp"
#include "Corvick/UI/Tables/KeyedRows.hpp"
#include "CorvickCore/Domain/FeatureItem.hpp"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick {
class FeatureModel;
}

namespace Corvick::Learned {

// What a card shows and which controls it offers, from the item alone.
struct ReviewCardLook
{
    QString id;
    FeatureItem item;
    bool approved = false; // accepted or edited: filled check, no border
    QString stateWord;     // the chip
    QStringList scopes;    // the picker's words (the default list when the item has none)
    bool showPicker = false;
    bool showEdit = false;
    bool showDecision = false; // "Reject" and the primary button
    QString primaryLabel;      // "Confirm", "Merge" or "Accept"
    bool showUndoMerge = false;

    [[nodiscard]] static ReviewCardLook of(const FeatureItem &item, bool fact);
    // The scope a new card starts on: the first word of its list, "Project" for an empty list.
    [[nodiscard]] static QString defaultScope(const FeatureItem &item);
    // "Approved", "Merge suggestion", else the state with each word capitalised.
    [[nodiscard]] static QString wordOf(const QString &state);
    // The text "Edit" starts from.
    [[nodiscard]] static QString editText(const FeatureItem &item, bool fact);

    friend bool operator==(const ReviewCardLook &, const ReviewCardLook &) = default;
};

class ReviewCardsModel : public Tables::KeyedRows<ReviewCardLook>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a page's view-model")

public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1,
        TitleRole,
        DetailRole,
        EvidenceRole,
        StateWordRole,
        ApprovedRole,
        ScopesRole,
        ShowPickerRole,
        ShowEditRole,
        ShowDecisionRole,
        PrimaryLabelRole,
        ShowUndoMergeRole,
        CardRole,
    };
    Q_ENUM(Role)

    ReviewCardsModel(FeatureModel &features, bool fact, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Brings the cards to the items by id; a new card takes its default scope, a card whose item
    // left the list loses its state.
    void setItems(const QList<FeatureItem> &items);
    [[nodiscard]] ReviewCardState *card(const QString &itemID) const;

    /// @brief Sends an action word ("accepted", "rejected", "undo") with an optional correction.
    Q_INVOKABLE void review(const QString &itemID, const QString &action, const QVariant &text = {});
    /// @brief The primary button: "accepted".
    Q_INVOKABLE void accept(const QString &itemID) { review(itemID, QStringLiteral("accepted")); }
    Q_INVOKABLE void reject(const QString &itemID) { review(itemID, QStringLiteral("rejected")); }
    Q_INVOKABLE void undoMerge(const QString &itemID) { review(itemID, QStringLiteral("undo")); }
    /// @brief "Edit": opens the editor on the item's text.
    Q_INVOKABLE void startEdit(const QString &itemID);
    /// @brief "Cancel": closes the editor, keeping the typed text, sending nothing.
    Q_INVOKABLE void cancelEdit(const QString &itemID);
    /// @brief "Save": "accepted" with the typed text; the editor closes only when that succeeded.
    Q_INVOKABLE void save(const QString &itemID);

private:
    [[nodiscard]] const ReviewCardLook *look(const QString &itemID) const;

    FeatureModel &m_features;
    bool m_fact;
    QHash<QString, ReviewCardState *> m_cards;
};

} // namespace Corvick::Learned
