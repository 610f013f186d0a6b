// The local-databases page: a card per probed database with the path it reads, and "Show in file
// manager".
#pragma once

#include "Corvick/UI/Setup/SetupPage.hpp"

namespace Corvick::Setup {

class AccessViewModel : public SetupPage
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the setup flow")
    /// @brief {key, title, detail, ready, path} per probed source.
    Q_PROPERTY(QVariantList accessCards READ accessCards NOTIFY accessCardsChanged)
    /// @brief The page's first line; with none of the databases here it says so, and the page
    /// offers no folder to show (`databasesHere` false).
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(bool databasesHere READ databasesHere NOTIFY changed)

public:
    using SetupPage::SetupPage;

    [[nodiscard]] QVariantList accessCards() const { return shown(m_cards); }
    [[nodiscard]] bool openedPrivacy() const { return m_openedPrivacy; }
    [[nodiscard]] QString intro() const;
    [[nodiscard]] bool databasesHere() const;

    /// @brief Shows ~/Library (or its nearest existing parent).
    Q_INVOKABLE void showInFileManager();

    void publish() override;

Q_SIGNALS:
    void accessCardsChanged();

private:
    [[nodiscard]] QVariantList computeCards() const;

    std::optional<QVariantList> m_cards;
    bool m_openedPrivacy = false;
};

} // namespace Corvick::Setup
