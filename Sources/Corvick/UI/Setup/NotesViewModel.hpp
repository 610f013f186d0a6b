// The notes page: the notes folders found (the notes app's vaults and the saved choice), a switch
// for each, the rules folders among their top folders, and the saving of the choice on Continue.
#pragma once

#include "Corvick/UI/Setup/SetupPage.hpp"

#include <QMap>
#include <QSet>
#include <QStringList>

namespace Corvick::Setup {

class NotesViewModel : public SetupPage
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the setup flow")
    /// @brief {root, name, path, on} per folder.
    Q_PROPERTY(QVariantList vaultRows READ vaultRows NOTIFY vaultRowsChanged)
    /// @brief {name, chosen} per rules folder offered.
    Q_PROPERTY(QVariantList rulesChoices READ rulesChoices NOTIFY rulesChoicesChanged)

public:
    using SetupPage::SetupPage;

    [[nodiscard]] QVariantList vaultRows() const { return shown(m_rows); }
    [[nodiscard]] QVariantList rulesChoices() const { return shown(m_choices); }
    [[nodiscard]] const QStringList &vaultRoots() const { return m_vaultRoots; }
    [[nodiscard]] const QSet<QString> &vaultOn() const { return m_vaultOn; }
    [[nodiscard]] const QSet<QString> &vaultRules() const { return m_vaultRules; }
    [[nodiscard]] bool loaded() const { return m_loaded; }

    /// @brief A folder's switch, a rules folder, the picker and its answer.
    Q_INVOKABLE void setVaultOn(const QString &root, bool on);
    Q_INVOKABLE void toggleRule(const QString &name);
    Q_INVOKABLE void chooseVaultFolder();
    Q_INVOKABLE void folderChosen(const QString &path);

    // Reads the saved choice and the notes app's vaults.
    void load();
    // Saves the choice; false (with the sentence shown) when it could not be written.
    [[nodiscard]] bool save();

    void publish() override;

Q_SIGNALS:
    void vaultRowsChanged();
    void rulesChoicesChanged();

private:
    std::optional<QVariantList> m_rows;
    std::optional<QVariantList> m_choices;
    QStringList m_vaultRoots;
    QSet<QString> m_vaultOn;
    QSet<QString> m_vaultRules;
    QMap<QString, QStringList> m_vaultFolders;
    bool m_loaded = false;
};

} // namespace Corvick::Setup
