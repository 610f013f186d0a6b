// The command palette's state and rules: the choices for the typed line, the agent and the time
// of a hand-off, opening with dictation, and what Return and a click do. QML only binds to it.
#pragma once

#include "Corvick/UI/Chat/ChatDictation.hpp"
#include "Corvick/UI/Kit/DateTimeFieldModel.hpp"
#include "CorvickCore/Presenters/PaletteIntent.hpp"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace Corvick {
class Store;
}

namespace Corvick::ChatUI {

// The palette's rows: one per choice, in the order the palette reads the text.
class PaletteChoicesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the palette")

public:
    enum Role {
        ChoiceIDRole = Qt::UserRole + 1,
        SymbolRole,
        TitleRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<PaletteChoice> &choices() const { return m_choices; }
    void setChoices(const QList<PaletteChoice> &choices);

private:
    QList<PaletteChoice> m_choices;
};

class CommandPaletteModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    /// @brief The typed or dictated line (the main window's palette text).
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// @brief "claude" or "codex".
    Q_PROPERTY(QString runner READ runner WRITE setRunner NOTIFY runnerChanged)
    /// @brief "now", "run" or "remind".
    Q_PROPERTY(QString when READ when WRITE setWhen NOTIFY whenChanged)
    /// @brief The time of a "run" or "remind" hand-off (the picker's value).
    Q_PROPERTY(QDateTime at READ at WRITE setAt NOTIFY atChanged)
    /// @brief The date-time field over `at`: day, hour and minute in the owner's zone, from now on.
    Q_PROPERTY(Corvick::Kit::DateTimeFieldModel *picker READ picker CONSTANT)
    /// @brief A hand-off is under way: rows are disabled and Return does nothing.
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    /// @brief The last refusal or failure; empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// @brief No choices: the hint line shows.
    Q_PROPERTY(bool hintShown READ hintShown NOTIFY choicesChanged)
    Q_PROPERTY(Corvick::ChatUI::PaletteChoicesModel *choices READ choices CONSTANT)

public:
    using Compose =
        std::function<QCoro::Task<QString>(QString text, QString runner, std::optional<QDateTime> at, QString mode)>;

    struct Options
    {
        ChatDictation dictation;
        // The engine's compose: creates the job (and, without a time, runs its agent).
        Compose compose;
        // Carries out a choice and closes the palette (the main window's).
        std::function<void(const PaletteChoice &)> choose;
        // Closes the palette without a choice.
        std::function<void()> dismiss;
        // The one text the field and dictation write, held by the main window.
        std::function<QString()> readText;
        std::function<void(const QString &)> writeText;
        // The people directory as persons with an id and a name only, in directory order.
        QList<Person> people;
        // Start dictation 0.3 s after opening.
        bool autoListen = false;
        // The time source of `at` and its minimum; none: the store's.
        const Clock *clock = nullptr;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    CommandPaletteModel(Store &store, Options options, QObject *parent = nullptr);
    ~CommandPaletteModel() override;

    [[nodiscard]] QString text() const;
    void setText(const QString &text);
    [[nodiscard]] const QString &runner() const { return m_runner; }
    void setRunner(const QString &runner);
    [[nodiscard]] const QString &when() const { return m_when; }
    void setWhen(const QString &when);
    [[nodiscard]] QDateTime at() const { return m_picker.value(); }
    void setAt(const QDateTime &at);
    [[nodiscard]] Kit::DateTimeFieldModel *picker() { return &m_picker; }
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool hintShown() const { return m_choices->rowCount() == 0; }
    [[nodiscard]] PaletteChoicesModel *choices() const { return m_choices; }
    // The choices for the text as it stands.
    [[nodiscard]] QList<PaletteChoice> currentChoices() const;
    // The auto-listen start, pending from opening until 0.3 s later or until closing.
    [[nodiscard]] QTimer &autoListenTimer() { return m_autoListen; }

    /// @brief The sheet is on screen: with auto-listen, dictation starts 0.3 s later.
    Q_INVOKABLE void opened();
    /// @brief "Close" (and Escape): cancels a pending start and closes the palette.
    Q_INVOKABLE void close();
    /// @brief Return in the field: the first choice, once dictation has committed its words.
    Q_INVOKABLE void returnPressed();
    /// @brief A click on the row `row`.
    Q_INVOKABLE void select(int row);
    /// @brief The main window's text changed (typed, dictated or set from outside).
    Q_INVOKABLE void textChangedOutside();

Q_SIGNALS:
    void textChanged();
    void runnerChanged();
    void whenChanged();
    void atChanged();
    void workingChanged();
    void errorChanged();
    void choicesChanged();

private:
    void selectChoice(const PaletteChoice &selected);
    void selectFinal(const PaletteChoice &selected);
    void startListening();
    void setWorking(bool working);
    void setError(std::optional<QString> error);
    // `forget` empties the main window's text once the task is handed off, open palette or not.
    static QCoro::Task<void> handOff(QPointer<CommandPaletteModel> self, Compose compose, PaletteChoice choice,
                                     QString runner, std::optional<QDateTime> at, QString mode,
                                     std::function<void()> forget);

    Store &m_store;
    Options m_options;
    QString m_seenText;
    QString m_runner = QStringLiteral("claude");
    QString m_when = QStringLiteral("now");
    Kit::DateTimeFieldModel m_picker;
    bool m_working = false;
    std::optional<QString> m_error;
    PaletteChoicesModel *m_choices;
    QTimer m_autoListen;
};

} // namespace Corvick::ChatUI
