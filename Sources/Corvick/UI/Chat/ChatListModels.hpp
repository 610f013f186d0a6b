// The chat panel's lists as item models: the turns of the current chat with their cards, the
// context chips, and the "@" choices.
#pragma once

#include "Corvick/UI/Chat/ChatCard.hpp"
#include "CorvickCore/Chat/ChatContext.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace Corvick::ChatUI {

// One row per turn of the shown chat, identified by the turn's id. A change to the same chat
// inserts, updates or removes single rows; only another chat resets the model.
class ChatTurnsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat panel")

public:
    enum Role {
        TurnIDRole = Qt::UserRole + 1,
        RoleLabelRole,
        TextRole,
        ContextLineRole,
        CardsRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        QString turnID;
        QString roleLabel;
        QString text;
        QString contextLine;
        QList<ChatCard> cards;

        friend bool operator==(const Row &, const Row &) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    // Shows `rows` of the chat `chatID`.
    void show(const QString &chatID, const QList<Row> &rows);

    // "You", "Note", or "Corvick" for any other role.
    [[nodiscard]] static QString roleLabel(const QString &role);

private:
    QString m_chatID;
    QList<Row> m_rows;
};

// Context references shown as chips or as "@" choices.
class ChatReferenceModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat panel")

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        LabelRole,
        KindRole,
        ActiveRole,
        HelpRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        ChatContextRef ref;
        bool active = false;

        friend bool operator==(const Row &, const Row &) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    // Same length: rows that differ change in place; otherwise the short list is replaced whole.
    void setRows(const QList<Row> &rows);

private:
    QList<Row> m_rows;
};

} // namespace Corvick::ChatUI
