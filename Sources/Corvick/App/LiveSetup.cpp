// The live services of the setup screen.
#include "Corvick/App/LiveSetup.hpp"

#include "Corvick/Platform/TransportOptions.hpp"
#include "Corvick/Readers/MailSource.hpp"
#include "Corvick/UI/Setup/DesktopServices.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"

namespace Corvick::Setup {

namespace {

// The phone line's lines through the phone-line source itself.
class QuoLines final : public QuoLineLister
{
public:
    QuoLines(QString key, QString webURL, QString api, QuoSource::Services services)
        : m_source(std::move(key), std::move(webURL), std::move(api), std::move(services))
    {
    }
    QCoro::Task<QStringList> lineNames() override
    {
        auto names = m_source.quoLineNames();
        co_return co_await std::move(names);
    }

private:
    QuoSource m_source;
};

} // namespace

std::function<std::unique_ptr<QuoLineLister>(const QString &key)> quoLineLister(QString webURL, QString api,
                                                                                QuoSource::Services services)
{
    return [webURL = std::move(webURL), api = std::move(api), services = std::move(services)](const QString &key) {
        return std::make_unique<QuoLines>(key, webURL, api, services);
    };
}

SetupViewModel::Services liveServices(std::shared_ptr<SetupDesktop> desktop, std::shared_ptr<SecretStore> secrets,
                                      const QString &quoWebURL, std::function<void()> startEngine,
                                      std::function<void()> reloadVault)
{
    SetupViewModel::Services services;
    services.startEngine = std::move(startEngine);
    services.reloadVault = std::move(reloadVault);
    services.mailAccountCount = [] {
        try {
            MailSource::Opened opened = MailSource::open();
            return MailSource::accountCount(opened.db);
        } catch (const std::exception &) {
            return 0;
        }
    };
    services.notificationsOn = &DesktopServices::notificationsOn;
    services.secrets = std::move(secrets);
    services.quoLister =
        quoLineLister(quoWebURL, QuoSource::apiRoot, QuoSource::Services{.transport = TransportOptions::program()});
    services.desktop = std::move(desktop);
    return services;
}

} // namespace Corvick::Setup
