#pragma once

#include "collector/data/ConnectionSettings.h"
#include "collector/data/ConsultaCertificado.h"
#include "collector/data/CredentialStore.h"
#include "collector/data/HttpBasicAuthenticator.h"
#include "collector/data/PaginaProdutos.h"
#include "collector/data/PedidoPreco.h"
#include "collector/data/PedidoQtde.h"
#include "collector/data/Protocolo.h"
#include "collector/data/RestClient.h"
#include "collector/data/RestRequest.h"
#include "collector/data/ResultadoLogin.h"
#include "collector/data/ResultadoPreco.h"
#include "collector/data/ResultadoQtde.h"
#include "collector/data/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QJsonValue>
#include <QLocale>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrl>

// The collector's data module: its only door to data. It owns the local settings database
// "banco.db" and the HTTP client of the three server operations.
//
// The operations are synchronous on the caller's thread (a worker thread or the UI thread)
// and never raise: each answers a value holding ok, the error text when not ok ("Erro ao
// listar produto: " followed by the status code or the reason) and the products read from
// the reply. The caller owns what it gets; nothing of it is shared with the module. One lock
// of the module serialises the operations, so at most one request is in flight; a UI thread
// waiting for the lock waits for one server round trip at most. While a call waits for the
// server, the calling thread runs no event loop: a second tap cannot start a second save
// meanwhile.
//
// The local database (Conn, qry_config, qry_camera and the connection settings) belongs to
// the thread that created the module, the app's UI thread.
class Tdm final : public QObject {
public:
    // Runs DataModuleCreate; raises std::runtime_error with "Erro de conexão com o banco de
    // dados: " and the database's message when the local database cannot be opened.
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // One page (ten products) of the listing: codigo, termo_busca, pagina and camerabarras
    // are sent in this order. ok with the page's products, none past the end of the data.
    tallyra::collector::PaginaProdutos ListarProduto(int id_categoria, const QString& termo_busca,
                                                     const QString& camerabarras,
                                                     int pagina) noexcept;
    // Books a stock movement (CODIGO, QTDE, QTD_ATUAL, MOVIMENTO, then ID_OPERACAO when
    // given). ok when the server accepted it, with the product as the server read it back.
    tallyra::collector::ResultadoQtde
    AterarQtde(const tallyra::collector::PedidoQtde& pedido) noexcept;
    // Sets the sale price (CODIGO, PRECOVENDA, then ID_OPERACAO when given). ok when the
    // server accepted it.
    tallyra::collector::ResultadoPreco
    AterarPreco(const tallyra::collector::PedidoPreco& pedido) noexcept;

    // One of the service's operations that answer plain JSON (the stock count's, made in the
    // count's own room): like the operations above it blocks the calling thread for one round
    // trip, never raises and is serialised with them. Sends `campos` (made in the module's number
    // format) to `recurso` and hands a 200 reply's JSON to `ler`, which raises when the reply is
    // not what the operation expects. A refusal's text is the server's own Portuguese text; the
    // status is 0 when no reply came.
    struct Resposta {
        int status = 0;
        std::optional<QString> erro; // nothing: the reply was read
    };
    Resposta
    chamar(const QString& recurso,
           const std::function<tallyra::collector::CamposFormulario(const QLocale&)>& campos,
           const std::function<void(const QJsonValue&)>& ler) noexcept;
    // The id of the count open on the server (0: none) as the last reply of any operation that
    // said so told it, if that reply came within `idadeMaxima`. Safe from any thread.
    std::optional<qint64> contagemVista(std::chrono::milliseconds idadeMaxima) const;

    // Opens "banco.db" in the app's private data folder (made when missing) and runs
    // ConnAfterConnect; raises as the constructor says.
    void DataModuleCreate();
    // Creates banco.db's tables when missing (criarTabelas).
    void ConnAfterConnect();

    // Where the requests go: HTTPS ("https://192.168.0.10:8183"), accepting only the
    // certificate confirmed for that address, or plain HTTP ("http://192.168.0.10:8182").
    // Until set: loopback.
    void setBaseUrl(const QUrl& url);
    QUrl baseUrl() const;
    // Whether the requests go over HTTPS.
    bool conexaoSegura() const;
    // The base URL for an address as the server shows it ("192.168.0.10", port 8182 unless
    // one is given) or a full "http://" URL ("https://", port 8183 unless one is given).
    static QUrl serverUrl(const QString& address);

    // The certificate an https URL's server presents, asked for with the TLS handshake alone:
    // no request, no credentials. Never raises.
    tallyra::collector::ConsultaCertificado consultarCertificado(const QUrl& url) noexcept;
    // The secure port the service at an http URL says it has, asked without credentials; 0
    // when it says none or does not answer. Never raises.
    int portaSeguraAnunciada(const QUrl& url) noexcept;
    // The fingerprint confirmed for an https URL (its host and port), empty when none: from
    // then on only that certificate is accepted there. Confirmations are kept in banco.db
    // when `guardar` (otherwise for this run only) and replace an earlier one.
    QString impressaoConfirmada(const QUrl& url) const;
    void confirmarImpressao(const QUrl& url, const QString& impressao, bool guardar);
    // When the server at an https URL no longer presents the certificate confirmed for it, but
    // proves it still holds that certificate's key and names the authority it now uses, the pin
    // moves to that authority for this run (the caller keeps it, on its own thread, with
    // confirmarImpressao). The new fingerprint, or empty when nothing moved (the person then
    // reads the secure QR code again). Safe from any thread.
    QString migrarImpressao(const QUrl& url) noexcept;
    // Whether the person agreed to reach an http URL's server without protection; kept the
    // same way.
    bool semProtecaoAceita(const QUrl& url) const;
    void aceitarSemProtecao(const QUrl& url, bool guardar);

    // The HTTP Basic pair sent from the next request on; held in memory only.
    void setCredentials(const QString& userName, const QString& password);
    QString userName() const;

    // A request with no complete reply within this time fails (default 15 s).
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // The regional format of the numbers sent; without one, the device's at each call.
    void setNumberLocale(const QLocale& locale);

    // Reads the saved address and user name from banco.db and the password from the
    // credential store, applies what was found and returns it. passwordFound false means
    // the app must ask for the password (and hand it to setCredentials or
    // saveConnectionSettings).
    tallyra::collector::ConnectionSettings loadConnectionSettings();
    // The person signed in last becomes the saved connection's user, so the next start offers
    // them (with their password from the credential store). Nothing when no connection is
    // saved.
    void lembrarUsuario(const QString& usuario);
    // Applies the settings and saves them: address and user name in banco.db, the password
    // in the credential store. False, with the reason in erro, when something could not be
    // saved; a password the store refused is still kept in memory for this run.
    bool saveConnectionSettings(const tallyra::collector::ConnectionSettings& settings,
                                QString& erro);
    // Asks the server whether it takes this user name and password (a first page of the
    // listing, sent with them); the module's own credentials stay as they were.
    tallyra::collector::ResultadoLogin ConferirUsuario(const QString& usuario,
                                                       const QString& senha) noexcept;
    // The password kept in the credential store for a user of the service, and keeping one
    // there (false with the reason when only memory holds it). Safe from any thread.
    std::optional<QString> senhaGuardada(const QString& usuario);
    bool guardarSenha(const QString& usuario, const QString& senha, QString& erro);
    // False once the platform's credential store failed: passwords then live in memory only.
    bool credentialStoreAvailable() const;

    QString databasePath() const { return m_databasePath; }

    // The local database and two queries on it, for the app's other screens.
    QSqlDatabase Conn;
    QSqlQuery qry_config;
    QSqlQuery qry_camera;

private:
    using Campos = std::vector<std::pair<QString, QString>>;

    // The frame of every operation: under the module's lock, sends request with the form
    // fields that `campos` makes (given the number format of this call), in their order, and
    // on status 200 hands the reply to `ler` (when given), which raises when the reply is not
    // what the operation expects. Nothing when all went well; otherwise the error text.
    // semConexao, when given, is set when no complete reply came (no connection, dropped,
    // timed out), as opposed to a reply the operation could not use.
    std::optional<QString>
    enviar(tallyra::collector::RestRequest& request,
           const std::function<Campos(const QLocale&)>& campos,
           const std::function<void(const tallyra::collector::RestResponse&)>& ler,
           bool* semConexao = nullptr) noexcept;
    QLocale numberLocale() const;
    // Keeps the open count a reply names in its header, with when it came.
    void anotarContagem(const tallyra::collector::RestResponse& resposta) noexcept;
    // Points the client at url with the pin confirmed for it; under m_lock.
    void aplicarBaseUrl(const QUrl& url);
    // Keeps a confirmation of the kind `prefixo` for url in banco.db and in memory.
    void guardarConfirmacao(const QString& prefixo, const QUrl& url, const QString& valor,
                            bool guardar);
    QString confirmacao(const QString& prefixo, const QUrl& url) const;

    tallyra::collector::WorkerThread m_worker;
    tallyra::collector::CredentialStore m_credentialStore;
    // Serialises the operations and guards every member below.
    mutable std::mutex m_lock;

    tallyra::collector::RestClient RESTClient1;
    tallyra::collector::RestRequest RequestListarProduto;
    tallyra::collector::HttpBasicAuthenticator HTTPBasicAuthenticator1;
    tallyra::collector::RestRequest RequestAlterarQtde;
    tallyra::collector::RestRequest RequestAlterarPreco;

    std::optional<QLocale> m_numberLocale;
    std::atomic<qint64> m_contagemVista{-1};
    std::atomic<std::chrono::steady_clock::rep> m_contagemVistaEm{0};
    // Confirmed certificates and accepted plain servers, by kind and server
    // ("CERTIFICADO https://192.168.0.10:8183"), as kept in banco.db.
    std::map<QString, QString> m_confirmacoes;
    const QString m_connectionName;
    QString m_databasePath;
};
