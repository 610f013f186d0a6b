// The Ready page: its headline, and the cards of the four sources above the notes, agents and
// notifications summaries.
#pragma once

#include "Corvick/UI/Setup/SetupPage.hpp"

#include <QString>

namespace Corvick::Setup {

class ReadyViewModel : public SetupPage
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the setup flow")
    Q_PROPERTY(QString readyHeadline READ readyHeadline NOTIFY changed)
    /// @brief {title, detail, ready} per card: the four sources, then notes, agents, notifications.
    Q_PROPERTY(QVariantList readyCards READ readyCards NOTIFY readyCardsChanged)

public:
    using SetupPage::SetupPage;

    [[nodiscard]] QString readyHeadline() const;
    [[nodiscard]] QVariantList readyCards() const { return shown(m_cards); }

    void publish() override;

Q_SIGNALS:
    void readyCardsChanged();

private:
    std::optional<QVariantList> m_cards;
};

} // namespace Corvick::Setup
