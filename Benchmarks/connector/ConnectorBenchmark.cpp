// The recipe runner against a loopback TLS server serving 100 pages of 100 records, beside a
// floor: the same requests made by a bare libcurl loop with the same JSON parsing.
// The loopback TLS server of the ConnectorKit tests, shared rather than written twice.
#include "../../Tests/TestSupport/TlsTestServer.hpp"

#include "ConnectorKit/JSON/JSONPath.hpp"
#include "ConnectorKit/Runtime/RecipeRunner.hpp"

#include <QCoreApplication>
#include <QThread>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <curl/curl.h>

#include <clocale>

using namespace ConnectorKit;
using CorvickTest::SeenRequest;
using CorvickTest::TlsTestServer;

namespace {
constexpr int pageCount = 100;
constexpr int pageSize = 100;

QByteArray pageBody(int page)
{
    QByteArray body = "{\"data\": [";
    for (int i = 0; i < pageSize; ++i) {
        const int id = (page - 1) * pageSize + i + 1;
        if (i)
            body += ',';
        body += "{\"id\": " + QByteArray::number(id) + ", \"name\": \"Vendor " + QByteArray::number(id) +
                "\", \"email\": \"v" + QByteArray::number(id) + "@example.test\", \"phone\": \"555 010 " +
                QByteArray::number(1000 + i) + "\"}";
    }
    return body + "]}";
}

// The server runs on its own thread so the runner's main thread and the server never wait on
// each other.
struct ServerThread
{
    QThread thread;
    std::unique_ptr<QObject> anchor = std::make_unique<QObject>();
    TlsTestServer *server = nullptr;
    QList<QByteArray> pages;

    ServerThread()
    {
        for (int p = 1; p <= pageCount + 1; ++p)
            pages.append(p <= pageCount ? pageBody(p) : QByteArray("{\"data\": []}"));
        anchor->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            anchor.get(),
            [this] {
                server = new TlsTestServer([this](const SeenRequest &r) {
                    const QByteArray target = r.target;
                    const qsizetype at = target.indexOf("page=");
                    const int page = at < 0 ? 1 : target.mid(at + 5).split('&').first().toInt();
                    return TlsTestServer::response(200, {{"Content-Type", "application/json"}},
                                                   pages.value(std::clamp(page, 1, pageCount + 1) - 1));
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

ServerThread &serverThread()
{
    static ServerThread s;
    return s;
}

QByteArray recipeJSON()
{
    return R"({"recipeFormat": 1, "capabilitySchema": 1, "vendor": "Bench", "version": "1",
               "docsURL": "https://docs.example.test/", "baseURL": "https://api.example.test/v1/",
               "variables": [], "auth": {"type": "bearer", "keySlot": "token"}, "notes": [],
               "capabilities": {"vendors": {"steps": [{"id": "v", "method": "GET", "path": "vendors", "query": {},
                 "pagination": {"style": "pageParam", "maxPages": 1000, "pageParam": "page", "sizeParam": "size", "size": 100},
                 "items": "$.data[*]", "requestVerified": true,
                 "map": {"id": {"path": "$.id", "transforms": [], "verified": true},
                         "name": {"path": "$.name", "transforms": [], "verified": true},
                         "emails": {"path": "$.email", "transforms": [], "verified": true},
                         "phones": {"path": "$.phone", "transforms": [{"type": "phone"}], "verified": true}}}]}}})";
}

class FixedSecret : public SecretProvider
{
public:
    QCoro::Task<QString> secret(QString) override { co_return QStringLiteral("token"); }
};

URLSessionTransport::Options transportOptions()
{
    URLSessionTransport::Options options;
    options.connectTo = serverThread().server->connectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    return options;
}

void runner(benchmark::State &state)
{
    auto transport = std::make_shared<URLSessionTransport>(transportOptions());
    qint64 records = 0;
    for (auto _ : state) {
        auto r = std::make_shared<RecipeRunner>(Recipe::read(recipeJSON()), transport, std::make_shared<FixedSecret>(),
                                                TextMap{}, RetryPolicy{3, 0.5, 30}, std::make_shared<TaskSleeper>(),
                                                std::make_shared<SilentLog>(), 4, 30, 120);
        const auto result = QCoro::waitFor(r->vendors());
        if (result.items.size() != pageCount * pageSize)
            state.SkipWithError("wrong record count");
        records += result.items.size();
    }
    state.counters["records_per_second"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// The floor: one libcurl handle, the same 101 requests, the same JSON reader and items path.
void bareLibcurl(benchmark::State &state)
{
    const auto options = transportOptions();
    curl_slist *connectTo = curl_slist_append(nullptr, options.connectTo.first().toUtf8().constData());
    curl_slist *headers = curl_slist_append(nullptr, "Accept: application/json");
    headers = curl_slist_append(headers, "Authorization: Bearer token");
    const QByteArray ca = options.caFile.toUtf8();
    CURL *h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    const JSONPath items(QStringLiteral("$.data[*]"));
    qint64 records = 0;
    for (auto _ : state) {
        for (int page = 1;; ++page) {
            QByteArray body;
            const QByteArray url = "https://api.example.test/v1/vendors?page=" + QByteArray::number(page) + "&size=100";
            curl_easy_setopt(h, CURLOPT_URL, url.constData());
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
            if (curl_easy_perform(h) != CURLE_OK) {
                state.SkipWithError("transfer failed");
                break;
            }
            const qsizetype n = items.values(JSONValue::parse(body)).size();
            records += n;
            if (n < pageSize)
                break;
        }
    }
    curl_easy_cleanup(h);
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);
    state.counters["records_per_second"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(bareLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(runner)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CorvickTest::TestCertificates::shared();
    serverThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
