#include "collector/data/Tdm.h"

#include "collector/data/BancoLocal.h"
#include "collector/data/ProdutoJson.h"
#include "collector/data/Protocolo.h"
#include "collector/data/RestError.h"

#include <atomic>
#include <exception>
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QStandardPaths>
#include <QVariant>

using tallyra::collector::camposListagem;
using tallyra::collector::camposPreco;
using tallyra::collector::camposQtde;
using tallyra::collector::ConnectionSettings;
using tallyra::collector::ConsultaCertificado;
using tallyra::collector::contagemDoCabecalho;
using tallyra::collector::lerPagina;
using tallyra::collector::lerProdutoAlterado;
using tallyra::collector::PaginaProdutos;
using tallyra::collector::PedidoPreco;
using tallyra::collector::PedidoQtde;
using tallyra::collector::RestRequest;
using tallyra::collector::RestResponse;
using tallyra::collector::ResultadoPreco;
using tallyra::collector::ResultadoQtde;
using tallyra::collector::textoDaRecusa;

namespace {

const QString errorPrefix = QStringLiteral("Erro ao listar produto: ");

// The module's own table for how to reach the server, one row per setting.
const QString serverTable = QStringLiteral("TAB_SERVIDOR");
const QString keyBaseUrl = QStringLiteral("URL_BASE");
const QString keyUserName = QStringLiteral("USUARIO");
// The confirmations kept beside them, one row per server: "CERTIFICADO https://host:port"
// holds the fingerprint confirmed there, "SEM_PROTECAO http://host:port" the person's consent
// to reach that server without HTTPS.
const QString kindCertificate = QStringLiteral("CERTIFICADO");
const QString kindPlain = QStringLiteral("SEM_PROTECAO");

// A server as its confirmations name it: scheme, host and port, whatever path follows.
QString serverKey(const QString& kind, const QUrl& url) {
    const int port = url.port(url.scheme() == u"https" ? 443 : 80);
    return kind + u' ' + url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() +
           u':' + QString::number(port);
}

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("tallyra-banco-%1").arg(++counter);
}

QString credentialService() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("TallyraColetor") : name;
}

QString passwordKey(const QString& userName) {
    return QStringLiteral("servidor:") + userName;
}

QString exceptionText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

Tdm::Tdm(QObject* parent)
    : QObject(parent)
    , m_credentialStore(m_worker, credentialService())
    , RESTClient1(m_worker)
    , RequestListarProduto(RESTClient1, tallyra::collector::kListarProduto)
    , RequestAlterarQtde(RESTClient1, tallyra::collector::kAlterarQtde)
    , RequestAlterarPreco(RESTClient1, tallyra::collector::kAlterarPreco)
    , m_connectionName(nextConnectionName()) {
    RESTClient1.setAuthenticator(&HTTPBasicAuthenticator1);
    DataModuleCreate();
}

Tdm::~Tdm() {
    qry_camera = QSqlQuery();
    qry_config = QSqlQuery();
    if (Conn.isValid()) {
        Conn.close();
        Conn = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void Tdm::DataModuleCreate() {
    try {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw std::runtime_error(
                QStringLiteral("pasta de dados do app indisponível: %1").arg(folder).toStdString());
        m_databasePath = QDir(folder).filePath(QStringLiteral("banco.db"));

        if (!Conn.isValid())
            Conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        Conn.setDatabaseName(m_databasePath);
        if (!Conn.open())
            throw std::runtime_error(Conn.lastError().text().toStdString());
        ConnAfterConnect();
        qry_config = QSqlQuery(Conn);
        qry_camera = QSqlQuery(Conn);

        QSqlQuery confirmations(Conn);
        if (confirmations.exec(
                QStringLiteral("SELECT CHAVE, VALOR FROM %1 WHERE CHAVE LIKE '%2 %' OR CHAVE "
                               "LIKE '%3 %'")
                    .arg(serverTable, kindCertificate, kindPlain))) {
            std::lock_guard lock(m_lock);
            while (confirmations.next())
                m_confirmacoes[confirmations.value(0).toString()] =
                    confirmations.value(1).toString();
        }
    } catch (const std::exception& error) {
        throw std::runtime_error(
            (QStringLiteral("Erro de conexão com o banco de dados: ") + exceptionText(error))
                .toStdString());
    }
}

void Tdm::ConnAfterConnect() {
    tallyra::collector::criarTabelas(Conn);
}

PaginaProdutos Tdm::ListarProduto(int id_categoria, const QString& termo_busca,
                                  const QString& camerabarras, int pagina) noexcept {
    PaginaProdutos lida;
    const std::optional<QString> falha = enviar(
        RequestListarProduto,
        [&](const QLocale&) {
            return camposListagem(id_categoria, termo_busca, camerabarras, pagina);
        },
        [&lida](const RestResponse& resposta) { lida = lerPagina(resposta.jsonArray()); },
        &lida.semConexao);
    if (falha)
        lida.erro = *falha;
    return lida;
}

ResultadoQtde Tdm::AterarQtde(const PedidoQtde& pedido) noexcept {
    ResultadoQtde resultado;
    const std::optional<QString> falha = enviar(
        RequestAlterarQtde, [&pedido](const QLocale& locale) { return camposQtde(pedido, locale); },
        [&resultado](const RestResponse& resposta) {
            // A 200 means the server booked the movement; a reply without the row read back
            // leaves the product out, but must not make the person save it again.
            try {
                resultado.produto = lerProdutoAlterado(resposta.jsonValue());
            } catch (const std::exception&) {
                resultado.produto.reset();
            }
        });
    resultado.ok = !falha;
    resultado.erro = falha.value_or(QString());
    return resultado;
}

ResultadoPreco Tdm::AterarPreco(const PedidoPreco& pedido) noexcept {
    const std::optional<QString> falha =
        enviar(RequestAlterarPreco,
               [&pedido](const QLocale& locale) { return camposPreco(pedido, locale); }, {});
    return ResultadoPreco{!falha, falha.value_or(QString())};
}

void Tdm::anotarContagem(const RestResponse& resposta) noexcept {
    const std::optional<qint64> id =
        contagemDoCabecalho(resposta.header(tallyra::collector::kCabecalhoContagem));
    if (!id)
        return;
    m_contagemVista.store(*id);
    m_contagemVistaEm.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::optional<qint64> Tdm::contagemVista(std::chrono::milliseconds idadeMaxima) const {
    const qint64 id = m_contagemVista.load();
    if (id < 0)
        return std::nullopt;
    const std::chrono::steady_clock::time_point em{
        std::chrono::steady_clock::duration(m_contagemVistaEm.load())};
    if (std::chrono::steady_clock::now() - em > idadeMaxima)
        return std::nullopt;
    return id;
}

Tdm::Resposta Tdm::chamar(const QString& recurso,
                          const std::function<Campos(const QLocale&)>& campos,
                          const std::function<void(const QJsonValue&)>& ler) noexcept {
    Resposta resposta;
    try {
        std::lock_guard lock(m_lock);
        RestRequest request(RESTClient1, recurso);
        for (const auto& [nome, valor] : campos(numberLocale()))
            request.addParameter(nome, valor);
        request.execute();
        anotarContagem(request.response());

        resposta.status = request.response().statusCode();
        if (resposta.status != 200) {
            resposta.erro = textoDaRecusa(resposta.status, request.response().content());
            return resposta;
        }
        ler(request.response().jsonValue());
    } catch (const std::exception& error) {
        resposta.erro = exceptionText(error);
    } catch (...) {
        resposta.erro = QStringLiteral("erro desconhecido");
    }
    return resposta;
}

std::optional<QString> Tdm::enviar(RestRequest& request,
                                   const std::function<Campos(const QLocale&)>& campos,
                                   const std::function<void(const RestResponse&)>& ler,
                                   bool* semConexao) noexcept {
    try {
        std::lock_guard lock(m_lock);
        request.clearParams();
        for (const auto& [nome, valor] : campos(numberLocale()))
            request.addParameter(nome, valor);
        try {
            request.execute();
        } catch (const tallyra::collector::RestError&) {
            if (semConexao)
                *semConexao = true;
            throw;
        }

        anotarContagem(request.response());
        const int status = request.response().statusCode();
        if (status != 200)
            return errorPrefix + QString::number(status);
        if (ler)
            ler(request.response());
        return std::nullopt;
    } catch (const std::exception& error) {
        return errorPrefix + exceptionText(error);
    } catch (...) {
        return errorPrefix + QStringLiteral("erro desconhecido");
    }
}

void Tdm::setBaseUrl(const QUrl& url) {
    std::lock_guard lock(m_lock);
    aplicarBaseUrl(url);
}

void Tdm::aplicarBaseUrl(const QUrl& url) {
    RESTClient1.setBaseUrl(url);
    const auto pin = m_confirmacoes.find(serverKey(kindCertificate, url));
    RESTClient1.setPinnedFingerprint(
        url.scheme() == u"https" && pin != m_confirmacoes.end() ? pin->second : QString());
}

QUrl Tdm::baseUrl() const {
    std::lock_guard lock(m_lock);
    return RESTClient1.baseUrl();
}

bool Tdm::conexaoSegura() const {
    std::lock_guard lock(m_lock);
    return RESTClient1.baseUrl().scheme() == u"https";
}

QUrl Tdm::serverUrl(const QString& address) {
    return tallyra::collector::urlDoEndereco(address);
}

ConsultaCertificado Tdm::consultarCertificado(const QUrl& url) noexcept {
    ConsultaCertificado consulta;
    try {
        std::lock_guard lock(m_lock);
        consulta.impressao = RESTClient1.peerFingerprint(url);
        consulta.seguro = true;
    } catch (const std::exception& error) {
        consulta.erro = exceptionText(error);
    } catch (...) {
        consulta.erro = QStringLiteral("erro desconhecido");
    }
    return consulta;
}

int Tdm::portaSeguraAnunciada(const QUrl& url) noexcept {
    try {
        std::lock_guard lock(m_lock);
        return RESTClient1.advertisedSecurePort(url);
    } catch (...) {
        return 0;
    }
}

QString Tdm::impressaoConfirmada(const QUrl& url) const {
    return confirmacao(kindCertificate, url);
}

void Tdm::confirmarImpressao(const QUrl& url, const QString& impressao, bool guardar) {
    guardarConfirmacao(kindCertificate, url, impressao.toUpper(), guardar);
}

QString Tdm::migrarImpressao(const QUrl& url) noexcept {
    try {
        const QString antiga = impressaoConfirmada(url);
        if (antiga.isEmpty() || url.scheme() != u"https")
            return QString();
        QString nova;
        {
            std::lock_guard lock(m_lock);
            nova = RESTClient1.migratedFingerprint(url, antiga);
        }
        if (!nova.isEmpty() && nova != antiga)
            guardarConfirmacao(kindCertificate, url, nova, false);
        return nova == antiga ? QString() : nova;
    } catch (...) {
        return QString();
    }
}

bool Tdm::semProtecaoAceita(const QUrl& url) const {
    return confirmacao(kindPlain, url) == u"1";
}

void Tdm::aceitarSemProtecao(const QUrl& url, bool guardar) {
    guardarConfirmacao(kindPlain, url, QStringLiteral("1"), guardar);
}

QString Tdm::confirmacao(const QString& kind, const QUrl& url) const {
    std::lock_guard lock(m_lock);
    const auto found = m_confirmacoes.find(serverKey(kind, url));
    return found == m_confirmacoes.end() ? QString() : found->second;
}

void Tdm::guardarConfirmacao(const QString& kind, const QUrl& url, const QString& valor,
                             bool guardar) {
    const QString key = serverKey(kind, url);
    {
        std::lock_guard lock(m_lock);
        m_confirmacoes[key] = valor;
        // A new pin for the server in use takes effect from the next request on.
        aplicarBaseUrl(RESTClient1.baseUrl());
    }
    if (!guardar)
        return;
    QSqlQuery query(Conn);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO %1(CHAVE, VALOR) VALUES(:CHAVE, :VALOR)")
                      .arg(serverTable));
    query.bindValue(QStringLiteral(":CHAVE"), key);
    query.bindValue(QStringLiteral(":VALOR"), valor);
    query.exec();
}

void Tdm::setCredentials(const QString& userName, const QString& password) {
    std::lock_guard lock(m_lock);
    HTTPBasicAuthenticator1.setUsername(userName);
    HTTPBasicAuthenticator1.setPassword(password);
}

QString Tdm::userName() const {
    std::lock_guard lock(m_lock);
    return HTTPBasicAuthenticator1.username();
}

void Tdm::setRequestTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_lock);
    RESTClient1.setTimeout(timeout);
}

void Tdm::setNumberLocale(const QLocale& locale) {
    std::lock_guard lock(m_lock);
    m_numberLocale = locale;
}

QLocale Tdm::numberLocale() const {
    return m_numberLocale ? *m_numberLocale : QLocale::system();
}

ConnectionSettings Tdm::loadConnectionSettings() {
    ConnectionSettings settings;
    QSqlQuery query(Conn);
    query.prepare(QStringLiteral("SELECT CHAVE, VALOR FROM %1").arg(serverTable));
    if (query.exec()) {
        while (query.next()) {
            const QString key = query.value(0).toString();
            const QString value = query.value(1).toString();
            if (key == keyBaseUrl)
                settings.baseUrl = QUrl(value);
            else if (key == keyUserName)
                settings.userName = value;
        }
    }
    if (!settings.userName.isEmpty()) {
        if (const auto password = m_credentialStore.readPassword(passwordKey(settings.userName))) {
            settings.password = *password;
            settings.passwordFound = true;
        }
    }

    std::lock_guard lock(m_lock);
    if (settings.baseUrl.isValid() && !settings.baseUrl.isEmpty())
        aplicarBaseUrl(settings.baseUrl);
    HTTPBasicAuthenticator1.setUsername(settings.userName);
    HTTPBasicAuthenticator1.setPassword(settings.password);
    return settings;
}

void Tdm::lembrarUsuario(const QString& usuario) {
    if (usuario.isEmpty())
        return;
    QSqlQuery query(Conn);
    query.prepare(QStringLiteral("UPDATE %1 SET VALOR = :VALOR WHERE CHAVE = :CHAVE AND "
                                 "EXISTS(SELECT 1 FROM %1 WHERE CHAVE = :URL)")
                      .arg(serverTable));
    query.bindValue(QStringLiteral(":VALOR"), usuario);
    query.bindValue(QStringLiteral(":CHAVE"), keyUserName);
    query.bindValue(QStringLiteral(":URL"), keyBaseUrl);
    query.exec();
}

bool Tdm::saveConnectionSettings(const ConnectionSettings& settings, QString& erro) {
    erro.clear();
    {
        std::lock_guard lock(m_lock);
        aplicarBaseUrl(settings.baseUrl);
        HTTPBasicAuthenticator1.setUsername(settings.userName);
        HTTPBasicAuthenticator1.setPassword(settings.password);
    }

    bool saved = Conn.transaction();
    QSqlQuery query(Conn);
    saved = saved && query.prepare(QStringLiteral("INSERT OR REPLACE INTO %1(CHAVE, VALOR) "
                                                  "VALUES(:CHAVE, :VALOR)")
                                       .arg(serverTable));
    const std::pair<QString, QString> rows[] = {
        {keyBaseUrl, settings.baseUrl.toString()},
        {keyUserName, settings.userName},
    };
    for (const auto& [key, value] : rows) {
        if (!saved)
            break;
        query.bindValue(QStringLiteral(":CHAVE"), key);
        query.bindValue(QStringLiteral(":VALOR"), value);
        saved = query.exec();
    }
    if (saved) {
        saved = Conn.commit();
    }
    if (!saved) {
        const QString reason =
            query.lastError().isValid() ? query.lastError().text() : Conn.lastError().text();
        Conn.rollback();
        erro = QStringLiteral("Erro ao salvar as configurações: ") + reason;
        return false;
    }

    QString failure;
    if (!m_credentialStore.writePassword(passwordKey(settings.userName), settings.password,
                                         failure)) {
        erro = QStringLiteral("A senha fica guardada só até o app fechar: ") + failure;
        return false;
    }
    return true;
}

tallyra::collector::ResultadoLogin Tdm::ConferirUsuario(const QString& usuario,
                                                        const QString& senha) noexcept {
    tallyra::collector::ResultadoLogin resultado;
    try {
        std::lock_guard lock(m_lock);
        const QString usuarioAntes = HTTPBasicAuthenticator1.username();
        const QString senhaAntes = HTTPBasicAuthenticator1.password();
        HTTPBasicAuthenticator1.setUsername(usuario);
        HTTPBasicAuthenticator1.setPassword(senha);
        RestRequest pedido(RESTClient1, tallyra::collector::kListarProduto);
        for (const auto& [nome, valor] : camposListagem(0, QString(), QStringLiteral("ALFA"), 1))
            pedido.addParameter(nome, valor);
        try {
            pedido.execute();
        } catch (...) {
            HTTPBasicAuthenticator1.setUsername(usuarioAntes);
            HTTPBasicAuthenticator1.setPassword(senhaAntes);
            throw;
        }
        HTTPBasicAuthenticator1.setUsername(usuarioAntes);
        HTTPBasicAuthenticator1.setPassword(senhaAntes);
        const int status = pedido.response().statusCode();
        resultado.aceito = status == 200;
        resultado.recusado = status == 401;
        if (!resultado.aceito && !resultado.recusado)
            resultado.erro = errorPrefix + QString::number(status);
    } catch (const tallyra::collector::RestError& error) {
        resultado.semConexao = true;
        resultado.erro = errorPrefix + exceptionText(error);
    } catch (const std::exception& error) {
        resultado.erro = errorPrefix + exceptionText(error);
    }
    return resultado;
}

std::optional<QString> Tdm::senhaGuardada(const QString& usuario) {
    return m_credentialStore.readPassword(passwordKey(usuario));
}

bool Tdm::guardarSenha(const QString& usuario, const QString& senha, QString& erro) {
    return m_credentialStore.writePassword(passwordKey(usuario), senha, erro);
}

bool Tdm::credentialStoreAvailable() const {
    return m_credentialStore.available();
}
