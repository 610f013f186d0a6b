// The accounts page: a switch per source with its status, and the phone line's key, kept in the
// secret store and checked against the service for the lines it names.
#pragma once

#include "Corvick/UI/Setup/SetupPage.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace Corvick::Setup {

class AccountsViewModel : public SetupPage
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the setup flow")
    /// @brief {key, title, detail, ready, on, switchLabel} per row.
    Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY accountRowsChanged)
    /// @brief The phone-line key being typed.
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY changed)
    Q_PROPERTY(bool quoSaveEnabled READ quoSaveEnabled NOTIFY changed)
    Q_PROPERTY(QString quoSaveLabel READ quoSaveLabel NOTIFY changed)
    /// @brief The phone lines joined with " · ".
    Q_PROPERTY(QString lineNames READ lineNames NOTIFY changed)
    /// @brief Why the key just saved wasn't kept, said beside its field; "" otherwise.
    Q_PROPERTY(QString quoKeyNote READ quoKeyNote NOTIFY changed)
    /// @brief The key field's empty-state text: "Quo API key", or that a saved key is in use.
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder NOTIFY changed)

public:
    using SetupPage::SetupPage;

    [[nodiscard]] QVariantList accountRows() const { return shown(m_rows); }
    [[nodiscard]] const QString &key() const { return m_key; }
    void setKey(const QString &key);
    [[nodiscard]] bool quoSaveEnabled() const;
    [[nodiscard]] QString quoSaveLabel() const;
    [[nodiscard]] QString lineNames() const;
    [[nodiscard]] const QString &quoKeyNote() const { return m_quoKeyNote; }
    [[nodiscard]] QString keyPlaceholder() const;
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool quoChecked() const;

    /// @brief A source's switch.
    Q_INVOKABLE void setSourceEnabled(const QString &source, bool on);
    /// @brief Checks the typed key with the phone line and keeps it in the secret store, unless the
    /// line refused it.
    Q_INVOKABLE void saveQuo();

    // The flow came on screen: the field empties.
    void appear();
    // Then says whether a key is saved. The key itself never goes into the field: hidden there,
    // what the owner types would be added to it.
    void readSavedKey();
    // Checks the saved key, while `wanted` holds (the flow is still on the step that asked).
    QCoro::Task<void> checkSavedKey(std::function<bool()> wanted);
    // Lists the saved key's lines; the check passes when the service answers with some.
    QCoro::Task<void> checkQuo(QString key);

    void publish() override;

Q_SIGNALS:
    void accountRowsChanged();

private:
    // config.json's edit through the engine's side; throws without one.
    void updateConfig(const std::function<void(Config &)> &change);
    // One asking of the line: its lines, or why not (a refusal of the key or of the account).
    struct KeyCheck
    {
        std::optional<QStringList> lines;
        std::optional<PhoneLineRefusal::Reason> refusal;
        QString failure;
        // Another check was running, or the flow went away: nothing to show.
        bool skipped = false;

        static KeyCheck notRun()
        {
            KeyCheck check;
            check.skipped = true;
            return check;
        }
    };

    [[nodiscard]] QVariantList computeRows() const;
    QCoro::Task<KeyCheck> listLines(QString key);
    // A typed key: kept in the secret store unless the line refused it, then its check shown.
    QCoro::Task<void> checkAndKeep(QString key);
    // Shows a check that was not a refusal of the key: the lines, the account's refusal, or the failure.
    void takeCheck(const KeyCheck &check);
    // A key the line answered: the phone line's record loses an error left by an earlier key.
    void keyAccepted();
    // The footer's error with its detail, and the cause beside the key's field.
    void keyNotSaved(const QString &detail, const QString &note);

    std::optional<QVariantList> m_rows;
    QString m_key;
    QString m_quoKeyNote;
    bool m_savedKey = false;
    bool m_checking = false;
};

} // namespace Corvick::Setup
