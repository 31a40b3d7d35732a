#include "server/console/AutoridadeConsole.h"
#include "server/console/ConnectionTexts.h"
#include "server/console/InicioConsole.h"
#include "server/console/QrSvg.h"
#include "server/console/RecentHandhelds.h"
#include "server/service/TlsIdentity.h"
#include "server/text/Base64.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Text and level as UTF-8 std::string.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace tallyra::console {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFingerprint =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The symbol an SVG of qrSvg draws, read back: its side in modules (quiet zone included) and
// the text ZXing finds in it once painted at 4 pixels a module. Fails the test when the SVG
// is not the one shape qrSvg writes.
struct ReadBack {
    int side = 0;
    std::string text;
};

ReadBack readSvg(const std::string& svg) {
    std::smatch head;
    const std::regex shape(
        R"re(^<svg xmlns="http://www\.w3\.org/2000/svg" viewBox="0 0 (\d+) \1" )re"
        R"re(width="\1" height="\1" shape-rendering="crispEdges">)re"
        R"re(<rect width="\1" height="\1" fill="#fff"/><path fill="#000" d="([^"]*)"/></svg>$)re");
    if (!std::regex_match(svg, head, shape)) {
        ADD_FAILURE() << "not the SVG expected: " << svg.substr(0, 200);
        return {};
    }
    ReadBack back;
    back.side = std::stoi(head[1]);
    constexpr int scale = 4;
    const int pixels = back.side * scale;
    std::vector<unsigned char> image(static_cast<std::size_t>(pixels) * pixels, 0xFF);
    const std::string path = head[2];
    const std::regex run(R"(M(\d+) (\d+)h(\d+)v1h-\3z)");
    std::size_t covered = 0;
    for (auto it = std::sregex_iterator(path.begin(), path.end(), run);
         it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), length = std::stoi((*it)[3]);
        EXPECT_LE(x + length, back.side - 4);
        EXPECT_LT(y, back.side - 4);
        EXPECT_GE(x, 4);
        EXPECT_GE(y, 4);
        for (int py = y * scale; py < (y + 1) * scale; ++py)
            for (int px = x * scale; px < (x + length) * scale; ++px)
                image[static_cast<std::size_t>(py) * pixels + px] = 0;
        covered += it->length();
    }
    EXPECT_EQ(covered, path.size()) << "the path holds something else than runs";
    const ZXing::ImageView view(image.data(), pixels, pixels, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (result.isValid())
        back.text = result.text();
    return back;
}

std::string svgOfDataUrl(const QString& url) {
    const std::string prefix = "data:image/svg+xml;base64,";
    const std::string text = url.toStdString();
    if (text.rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "not an SVG data address: " << text.substr(0, 60);
        return {};
    }
    return tallyra::text::decodeBase64(text.substr(prefix.size())).value_or("");
}

QJsonObject replyOf(const InicioConsole& inicio) {
    const auto reply = inicio.reply({});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(reply.body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << reply.body;
    return document.object();
}

InicioState serving(int port, int securePort) {
    InicioState state;
    state.active = true;
    state.openPort = state.handheldPort = port;
    state.openSecurePort = state.handheldSecurePort = securePort;
    state.listenAddress = "0.0.0.0";
    state.fingerprint = kFingerprint;
    state.database = "OK";
    state.machineName = "balcao";
    state.machineAddresses = {"127.0.0.1", "192.168.0.10", "10.20.30.40"};
    return state;
}

TEST(QrSvg, DrawsTheSymbolOfTheTextWithItsQuietZone) {
    // An address is version 1 (21 modules) and 29 units with the quiet zone, as the window's
    // bitmap; the secure connection's text needs a larger version.
    const ReadBack address = readSvg(qrSvg("192.168.0.10"));
    EXPECT_EQ(address.side, 29);
    EXPECT_EQ(address.text, "192.168.0.10");
    const std::string secure = secureConnectionText("192.168.0.10", 8183, kFingerprint);
    const ReadBack back = readSvg(qrSvg(secure));
    EXPECT_GT(back.side, 29);
    EXPECT_EQ((back.side - 8 - 17) % 4, 0) << "a QR symbol's side is 17 + 4 × version";
    EXPECT_EQ(back.text, secure);
    EXPECT_EQ(qrSvg(""), "");
    EXPECT_EQ(qrDataUrl(""), "");
}

TEST(ConnectionTexts, AreTheWindowsOnes) {
    struct Case {
        std::string address;
        int port;
        std::string plain;
    };
    for (const Case& c : std::vector<Case>{{"192.168.0.10", 8182, "192.168.0.10"},
                                           {"192.168.0.10", 19420, "192.168.0.10:19420"},
                                           {"192.168.0.10", 0, "192.168.0.10"},
                                           {"", 19420, ""}})
        EXPECT_EQ(plainConnectionText(c.address, c.port), c.plain) << c.address << ":" << c.port;
    EXPECT_EQ(secureConnectionText("10.0.0.2", 8183, "ab12"),
              "TALLYRA://10.0.0.2:8183/SHA256/AB12");
    EXPECT_EQ(secureConnectionText("10.0.0.2", 0, "ab12"), "");
    EXPECT_EQ(secureConnectionText("10.0.0.2", 8183, ""), "");
    EXPECT_EQ(secureConnectionText("", 8183, "ab12"), "");

    const auto lines = fingerprintLines(kFingerprint);
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines)
        EXPECT_EQ(line.size(), 4u);
    EXPECT_EQ(lines[0][0], "9f86");
    EXPECT_EQ(lines[3][3], "0a08");
    EXPECT_TRUE(fingerprintLines("").empty());
}

TEST(InicioRoute, ListsTheLanAddressesWithBothCodes) {
    RecentHandhelds handhelds;
    const InicioConsole inicio([] { return serving(19420, 19421); }, handhelds);
    EXPECT_EQ(inicio.route().method, "GET");
    EXPECT_EQ(inicio.route().path, "/console/api/inicio");

    const QJsonObject json = replyOf(inicio);
    EXPECT_EQ(json["maquina"].toString(), "balcao");
    const QJsonObject servico = json["servico"].toObject();
    EXPECT_TRUE(servico["ligado"].toBool());
    EXPECT_EQ(servico["porta"].toInt(), 19420);
    EXPECT_EQ(servico["portaSegura"].toInt(), 19421);
    EXPECT_EQ(servico["banco"].toString(), "OK");

    // Loopback is no address for a handheld.
    const QJsonArray enderecos = json["enderecos"].toArray();
    ASSERT_EQ(enderecos.size(), 2);
    const char* const expected[] = {"192.168.0.10", "10.20.30.40"};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject e = enderecos[i].toObject();
        const std::string address = expected[i];
        EXPECT_EQ(e["endereco"].toString().toStdString(), address);
        EXPECT_EQ(e["texto"].toString().toStdString(), address + ":19420");
        EXPECT_EQ(readSvg(svgOfDataUrl(e["qr"].toString())).text, address + ":19420");
        const std::string secure = "TALLYRA://" + address + ":19421/SHA256/" +
                                   QString(kFingerprint).toUpper().toStdString();
        EXPECT_EQ(e["textoSeguro"].toString().toStdString(), secure);
        EXPECT_EQ(readSvg(svgOfDataUrl(e["qrSeguro"].toString())).text, secure);
    }

    EXPECT_EQ(json["impressaoDigital"].toString(), kFingerprint);
    const QJsonArray linhas = json["impressaoDigitalLinhas"].toArray();
    ASSERT_EQ(linhas.size(), 4);
    EXPECT_EQ(linhas[0].toArray()[0].toString(), "9f86");
    EXPECT_EQ(linhas[3].toArray()[3].toString(), "0a08");
}

// The authority to install: a QR code of its page on plain HTTP for every address, and the
// handhelds whose browsers still tap through the warning (the latest word of each address),
// named by the person last heard from there.
TEST(InicioRoute, ShowsTheAuthoritysPageAndWhoStillTapsThroughAWarning) {
    RecentHandhelds handhelds;
    handhelds.heard("maria", "192.168.0.31", "listarProduto");
    const auto now = std::chrono::system_clock::now();
    TrustReports reports;
    reports.told("192.168.0.31", false, now - 5s);
    reports.told("192.168.0.32", false, now - 9s);
    reports.told("192.168.0.32", true, now - 2s); // installed since
    reports.told("192.168.0.33", false, now - 1s);
    const InicioConsole inicio(
        [&] {
            InicioState state = serving(19420, 19421);
            state.authorityFingerprint = QString(kFingerprint).toUpper().toStdString();
            state.trustReports = reports.latest();
            return state;
        },
        handhelds);
    const QJsonObject autoridade = replyOf(inicio)["autoridade"].toObject();
    const QJsonArray paginas = autoridade["paginas"].toArray();
    ASSERT_EQ(paginas.size(), 2);
    const QJsonObject pagina = paginas[0].toObject();
    EXPECT_EQ(pagina["endereco"].toString(), "http://192.168.0.10:19420/ca");
    EXPECT_EQ(readSvg(svgOfDataUrl(pagina["qr"].toString())).text, "http://192.168.0.10:19420/ca");
    const QJsonArray sem = autoridade["semConfianca"].toArray();
    ASSERT_EQ(sem.size(), 2);
    EXPECT_EQ(sem[0].toObject()["endereco"].toString(), "192.168.0.33");
    EXPECT_EQ(sem[1].toObject()["endereco"].toString(), "192.168.0.31");
    EXPECT_EQ(sem[1].toObject()["pessoa"].toString(), "maria");
    EXPECT_EQ(autoridade["confiam"].toInt(), 1);
}

// Anyone may tell, so the record keeps one line per address and forgets the oldest.
TEST(TrustReports, KeepsTheLatestWordOfEachAddressWithinItsBound) {
    TrustReports reports(3);
    const auto t = std::chrono::system_clock::now();
    for (int i = 0; i < 10; ++i)
        reports.told("10.0.0." + std::to_string(i), i % 2 == 0, t + std::chrono::seconds(i));
    reports.told("10.0.0.8", false, t + 20s);
    const auto latest = reports.latest();
    ASSERT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest[0].address, "10.0.0.8");
    EXPECT_FALSE(latest[0].trusted);
    EXPECT_EQ(latest[1].address, "10.0.0.9");
    EXPECT_EQ(latest[2].address, "10.0.0.7");
}

// The authority's page and file, and what a page tells of its browser.
TEST(AutoridadeConsole, OffersTheAuthorityAndRecordsWhoTrustsIt) {
    const auto authority = std::make_shared<const tallyra::service::TlsIdentity>(
        tallyra::service::TlsIdentity::createAuthority("balcao"));
    TrustReports reports;
    const AutoridadeConsole autoridade([&] { return authority; }, reports);
    auto call = [&](const std::string& method, const std::string& path,
                    std::map<std::string, std::string, std::less<>> fields = {}) {
        for (const auto& route : autoridade.routes())
            if (route.method == method && route.path == path) {
                tallyra::service::BrowserRequest request;
                request.method = method;
                request.path = path;
                request.fields = std::move(fields);
                request.clientAddress = "192.168.0.40";
                return route.handler(request);
            }
        ADD_FAILURE() << "no route " << method << " " << path;
        return tallyra::service::BrowserReply{};
    };
    const auto page = call("GET", "/ca");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(tallyra::service::groupedFingerprint(authority->fingerprint())),
              std::string::npos);
    EXPECT_NE(page.body.find("Criptografia e credenciais"), std::string::npos);
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    const auto file = call("GET", "/ca/tallyra-ca.crt");
    EXPECT_EQ(file.contentType, "application/x-x509-ca-cert");
    EXPECT_EQ(file.body, authority->certificateDer());
    EXPECT_EQ(call("GET", "/ca/android-3.svg").contentType, "image/svg+xml");

    EXPECT_EQ(call("POST", "/ca/situacao", {{"confiavel", "sim"}}).status, 400);
    EXPECT_TRUE(reports.latest().empty());
    EXPECT_EQ(call("POST", "/ca/situacao", {{"confiavel", "0"}}).status, 200);
    ASSERT_EQ(reports.latest().size(), 1u);
    EXPECT_EQ(reports.latest()[0].address, "192.168.0.40");
    EXPECT_FALSE(reports.latest()[0].trusted);

    // The shop's own certificate: nothing of the service's to install.
    const AutoridadeConsole none([] { return nullptr; }, reports);
    for (const auto& route : none.routes())
        if (route.path == "/ca" || route.path == "/ca/tallyra-ca.crt")
            EXPECT_EQ(route.handler({}).status, 404);
}

TEST(InicioRoute, SaysWhatIsMissing) {
    struct Case {
        const char* name;
        void (*change)(InicioState&);
        int addresses;
        bool plain;
        bool secure;
    };
    const Case cases[] = {
        {"without HTTPS", [](InicioState& s) { s.fingerprint.clear(), s.handheldSecurePort = 0; },
         2, true, false},
        {"HTTPS only", [](InicioState& s) { s.handheldPort = 0; }, 2, false, true},
        {"on one address", [](InicioState& s) { s.listenAddress = "192.168.7.7"; }, 1, true, true},
        {"without network", [](InicioState& s) { s.machineAddresses = {"127.0.0.1"}; }, 0, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecentHandhelds handhelds;
        InicioState state = serving(8182, 8183);
        c.change(state);
        const QJsonObject json = replyOf(InicioConsole([state] { return state; }, handhelds));
        const QJsonArray enderecos = json["enderecos"].toArray();
        ASSERT_EQ(enderecos.size(), c.addresses);
        for (const auto& value : enderecos) {
            const QJsonObject e = value.toObject();
            EXPECT_EQ(!e["qr"].toString().isEmpty(), c.plain);
            EXPECT_EQ(!e["texto"].toString().isEmpty(), c.plain);
            EXPECT_EQ(!e["qrSeguro"].toString().isEmpty(), c.secure);
            EXPECT_EQ(!e["textoSeguro"].toString().isEmpty(), c.secure);
        }
        EXPECT_EQ(json["impressaoDigitalLinhas"].toArray().isEmpty(), state.fingerprint.empty());
    }
}

TEST(InicioRoute, TellsTheSearchCopysState) {
    RecentHandhelds handhelds;
    InicioState state = serving(8182, 8183);
    state.searchCopy.phase = tallyra::search::SearchCopy::State::Phase::Ready;
    state.searchCopy.products = 100000;
    state.searchCopy.caughtUp = std::chrono::system_clock::now() - 3s;
    QJsonObject copia =
        replyOf(InicioConsole([state] { return state; }, handhelds))["copiaBusca"].toObject();
    EXPECT_EQ(copia["situacao"].toString(), "pronta");
    EXPECT_EQ(copia["produtos"].toInt(), 100000);
    EXPECT_GE(copia["segundos"].toDouble(), 3.0);
    EXPECT_TRUE(copia["atualizada"].toString().endsWith('Z'));

    state.searchCopy = {};
    state.searchCopy.phase = tallyra::search::SearchCopy::State::Phase::Building;
    copia = replyOf(InicioConsole([state] { return state; }, handhelds))["copiaBusca"].toObject();
    EXPECT_EQ(copia["situacao"].toString(), "montando");
    EXPECT_TRUE(copia["atualizada"].isNull());
}

TEST(RecentHandhelds, KeepsTheLatestRequestOfEachPersonAndAddress) {
    RecentHandhelds handhelds(3);
    const auto t0 = std::chrono::system_clock::now();
    handhelds.heard("joao", "192.168.0.21", "listarProduto", t0);
    handhelds.heard("ana", "192.168.0.22", "listarProduto", t0 + 1s);
    handhelds.heard("joao", "192.168.0.21", "AlterarQtde", t0 + 2s);
    // The same person on another handheld is another line.
    handhelds.heard("joao", "192.168.0.23", "listarProduto", t0 + 3s);

    auto latest = handhelds.latest();
    ASSERT_EQ(latest.size(), 3u);
    EXPECT_EQ(latest[0].address, "192.168.0.23");
    EXPECT_EQ(latest[1].person, "joao");
    EXPECT_EQ(latest[1].operation, "AlterarQtde");
    EXPECT_EQ(latest[1].requests, 2u);
    EXPECT_EQ(latest[2].person, "ana");

    // Full: the one heard from longest ago goes.
    handhelds.heard("bia", "192.168.0.24", "listarProduto", t0 + 4s);
    latest = handhelds.latest();
    ASSERT_EQ(latest.size(), 3u);
    for (const auto& entry : latest)
        EXPECT_NE(entry.person, "ana");
}

TEST(RecentHandhelds, TakesRequestsFromManyThreadsWhileRead) {
    RecentHandhelds handhelds(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&handhelds, t] {
            for (int i = 0; i < 2000; ++i)
                handhelds.heard("p" + std::to_string(t), "10.0.0." + std::to_string(i % 100),
                                "listarProduto");
        });
    std::size_t seen = 0;
    for (int i = 0; i < 200; ++i)
        seen = std::max(seen, handhelds.latest().size());
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(seen, 50u);
    EXPECT_EQ(handhelds.latest().size(), 50u);
}

TEST(IsoUtc, WritesTheMomentInUtc) {
    EXPECT_EQ(isoUtc(std::chrono::system_clock::time_point(std::chrono::seconds(1797577294))),
              "2026-12-18T07:01:34Z");
}

} // namespace
} // namespace tallyra::console
