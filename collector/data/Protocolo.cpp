#include "collector/data/Protocolo.h"

#include "collector/data/NumberText.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslConfiguration>
#include <QSslError>
#include <QVariantMap>

namespace tallyra::collector {

namespace {

// The operation id goes last, and only when there is one.
void comOperacao(CamposFormulario& campos, const QString& idOperacao) {
    if (!idOperacao.isEmpty())
        campos.emplace_back(QStringLiteral("ID_OPERACAO"), idOperacao);
}

// When the change was made on the handheld, in UTC: it may reach the server long after.
void comMomento(CamposFormulario& campos, const Alteracao& a) {
    if (a.momento.isValid())
        campos.emplace_back(QStringLiteral("FEITO_EM"),
                            a.momento.toUTC().toString(Qt::ISODateWithMs));
}

// The count a count entry or undo was made in, when known: the server refuses it once that
// count is closed rather than count it in another.
void comContagem(CamposFormulario& campos, const Alteracao& a) {
    if (a.idContagem > 0)
        campos.emplace_back(QStringLiteral("ID_CONTAGEM"), QString::number(a.idContagem));
}

// A count entry's product: its code, zero-padded, or the barcode as read.
std::pair<QString, QString> produtoContado(bool porCodigo, qint64 codigo, const QString& barras) {
    return porCodigo ? std::make_pair(QStringLiteral("CODIGO"), productCodeText(codigo))
                     : std::make_pair(QStringLiteral("CODBARRA"), barras);
}

QString textoDoCorpo(const QByteArray& corpo) {
    return QString::fromUtf8(corpo).trimmed();
}

QString refusedText(const QString& presented) {
    return QString::fromUtf8(kCertificadoNaoConfirmado) + QStringLiteral(" (") + presented.left(8) +
           QStringLiteral("…); nada foi enviado");
}

} // namespace

CamposFormulario camposListagem(int codigo, const QString& termoBusca, const QString& cameraBarras,
                                int pagina) {
    return {{QStringLiteral("codigo"), QString::number(codigo)},
            {QStringLiteral("termo_busca"), termoBusca},
            {QStringLiteral("pagina"), QString::number(pagina)},
            {QStringLiteral("camerabarras"), cameraBarras}};
}

CamposFormulario camposQtde(const PedidoQtde& pedido, const QLocale& locale) {
    CamposFormulario campos{
        {QStringLiteral("CODIGO"), productCodeText(pedido.codigo)},
        {QStringLiteral("QTDE"), generalNumberText(pedido.qtde, locale)},
        {QStringLiteral("QTD_ATUAL"), generalNumberText(pedido.qtdAtual, locale)},
        {QStringLiteral("MOVIMENTO"), pedido.movimento}};
    comOperacao(campos, pedido.idOperacao);
    return campos;
}

CamposFormulario camposPreco(const PedidoPreco& pedido, const QLocale& locale) {
    CamposFormulario campos{
        {QStringLiteral("CODIGO"), productCodeText(pedido.codigo)},
        {QStringLiteral("PRECOVENDA"), generalNumberText(pedido.precoVenda, locale)}};
    if (pedido.precoAnterior)
        campos.emplace_back(QStringLiteral("PRECO_ANTERIOR"),
                            generalNumberText(*pedido.precoAnterior, locale));
    comOperacao(campos, pedido.idOperacao);
    return campos;
}

CamposFormulario camposContagem(std::optional<qint64> codigo, const QString& codBarra, double qtde,
                                const QString& local, const QString& idOperacao,
                                const QLocale& locale) {
    return {produtoContado(codigo.has_value(), codigo.value_or(0), codBarra),
            {QStringLiteral("QTDE"), generalNumberText(qtde, locale)},
            {QStringLiteral("LOCAL"), local},
            {QStringLiteral("ID_OPERACAO"), idOperacao}};
}

CamposFormulario camposDesfazer(const QString& idOperacao) {
    return {{QStringLiteral("ID_OPERACAO"), idOperacao}};
}

CamposFormulario camposListarContagem(int pagina) {
    return {{QStringLiteral("pagina"), QString::number(pagina)}};
}

QString recursoDe(const Alteracao& alteracao) {
    switch (alteracao.tipo) {
    case TipoAlteracao::Movimento:
        return kAlterarQtde;
    case TipoAlteracao::Preco:
        return kAlterarPreco;
    case TipoAlteracao::Contagem:
        return kRegistrarContagem;
    case TipoAlteracao::DesfazerContagem:
        return kDesfazerContagem;
    }
    return QString();
}

CamposFormulario camposDe(const Alteracao& a, const QLocale& locale) {
    switch (a.tipo) {
    case TipoAlteracao::Movimento: {
        CamposFormulario campos = camposQtde(
            PedidoQtde{a.codigo, a.valor, a.qtdAtual, a.movimento, a.idOperacao}, locale);
        comMomento(campos, a);
        return campos;
    }
    case TipoAlteracao::Preco: {
        CamposFormulario campos =
            camposPreco(PedidoPreco{a.codigo, a.valor, a.idOperacao, a.precoAnterior}, locale);
        comMomento(campos, a);
        return campos;
    }
    case TipoAlteracao::Contagem: {
        CamposFormulario campos{produtoContado(a.codigo > 0, a.codigo, a.codBarra),
                                {QStringLiteral("QTDE"), generalNumberText(a.valor, locale)}};
        if (!a.local.isEmpty())
            campos.emplace_back(QStringLiteral("LOCAL"), a.local);
        comOperacao(campos, a.idOperacao);
        comMomento(campos, a);
        comContagem(campos, a);
        return campos;
    }
    case TipoAlteracao::DesfazerContagem: {
        CamposFormulario campos = camposDesfazer(a.idAlvo);
        comContagem(campos, a);
        return campos;
    }
    }
    return {};
}

std::optional<qint64> contagemDoCabecalho(const QByteArray& valor) {
    bool ok = false;
    const qint64 id = valor.trimmed().toLongLong(&ok);
    if (!ok || id < 0)
        return std::nullopt;
    return id;
}

int portaSeguraDoCabecalho(const QByteArray& valor) {
    bool ok = false;
    const int porta = valor.trimmed().toInt(&ok);
    return ok && porta > 0 && porta <= 65535 ? porta : 0;
}

QString textoDaRecusa(int status, const QByteArray& corpo) {
    const QString texto = textoDoCorpo(corpo);
    return texto.isEmpty() ? QStringLiteral("Erro %1").arg(status) : texto;
}

QString textoDaRecusaDaAlteracao(int status, const QByteArray& corpo) {
    const QString texto = textoDoCorpo(corpo);
    return texto.isEmpty() ? QStringLiteral("O servidor recusou a alteração (%1).").arg(status)
                           : texto;
}

std::optional<std::pair<QString, double>> conflitoDePreco(const QByteArray& corpo) {
    const QJsonDocument documento = QJsonDocument::fromJson(corpo);
    if (!documento.isObject())
        return std::nullopt;
    const QJsonObject objeto = documento.object();
    if (!objeto.value(QStringLiteral("PRECOVENDA")).isDouble())
        return std::nullopt;
    return std::make_pair(objeto.value(QStringLiteral("MENSAGEM")).toString(),
                          objeto.value(QStringLiteral("PRECOVENDA")).toDouble());
}

bool recusaDeContagemEncerrada(int status, const QString& texto) {
    static const QRegularExpression encerrada(QStringLiteral(
        "^(Nenhuma contagem aberta|A contagem \\d+ (já foi aplicada|foi cancelada|está sendo "
        "aplicada))\\.$"));
    return status == 409 && encerrada.match(texto.trimmed()).hasMatch();
}

QUrl urlDoEndereco(const QString& endereco) {
    const QString text = endereco.trimmed();
    QUrl url =
        text.contains(QStringLiteral("://")) ? QUrl(text) : QUrl(QStringLiteral("http://") + text);
    if (url.port() == -1)
        url.setPort(url.scheme() == u"https" ? kPortaHttps : kPortaHttp);
    return url;
}

QString impressaoDoQrCode(const QString& texto) {
    static const QRegularExpression kQrSeguro(
        QStringLiteral("^TALLYRA://[^/\\s]+:[0-9]+/SHA256/([0-9A-F]{64})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kQrSeguro.match(texto.trimmed());
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

QUrl urlDoQrCode(const QString& texto) {
    if (impressaoDoQrCode(texto).isEmpty())
        return QUrl();
    QUrl url(texto.trimmed());
    url.setScheme(QStringLiteral("https"));
    url.setHost(url.host().toLower());
    url.setPath(QString());
    return url;
}

QString fingerprintOf(const QByteArray& der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex())
        .toUpper();
}

namespace {

bool ehAutoridade(const QSslCertificate& certificado) {
    if (!certificado.isSelfSigned())
        return false;
    for (const QSslCertificateExtension& extensao : certificado.extensions())
        if (extensao.name() == u"basicConstraints")
            return extensao.value().toMap().value(QStringLiteral("ca")).toBool();
    return false;
}

// The pinned authority is the last certificate presented, after the server's.
bool autoridadeFixada(const QList<QSslCertificate>& cadeia, const QString& pin) {
    return !pin.isEmpty() && cadeia.size() >= 2 && ehAutoridade(cadeia.last()) &&
           fingerprintOf(cadeia.last().toDer()) == pin;
}

} // namespace

QString impressaoAFixar(const QList<QSslCertificate>& cadeia) {
    if (cadeia.isEmpty())
        return QString();
    if (cadeia.size() >= 2 && ehAutoridade(cadeia.last()))
        return fingerprintOf(cadeia.last().toDer());
    return fingerprintOf(cadeia.first().toDer());
}

QString autoridadeDaMigracao(const QList<QSslCertificate>& cadeia, const QString& pin) {
    if (pin.isEmpty() || cadeia.size() < 2 || fingerprintOf(cadeia.first().toDer()) != pin ||
        !ehAutoridade(cadeia.last()))
        return QString();
    return fingerprintOf(cadeia.last().toDer());
}

void exigirCertificado(QNetworkReply& reply, const QString& pin,
                       const std::shared_ptr<QString>& recusa) {
    QNetworkReply* resposta = &reply;
    auto apresentado = [resposta] {
        return fingerprintOf(resposta->sslConfiguration().peerCertificate().toDer());
    };
    QObject::connect(
        resposta, &QNetworkReply::sslErrors, resposta,
        [resposta, pin, recusa, apresentado](const QList<QSslError>& erros) {
            const QString atual = apresentado();
            if (!pin.isEmpty() && atual == pin) {
                resposta->ignoreSslErrors(erros);
                return;
            }
            const bool soAutoridadeNaoConfiavel =
                std::all_of(erros.begin(), erros.end(), [](const QSslError& erro) {
                    return erro.error() == QSslError::SelfSignedCertificateInChain;
                });
            if (soAutoridadeNaoConfiavel &&
                autoridadeFixada(resposta->sslConfiguration().peerCertificateChain(), pin)) {
                resposta->ignoreSslErrors(erros);
                return;
            }
            *recusa = refusedText(atual);
            resposta->abort();
        });
    QObject::connect(
        resposta, &QNetworkReply::encrypted, resposta, [resposta, pin, recusa, apresentado] {
            const QString atual = apresentado();
            if (pin.isEmpty() ||
                (atual != pin &&
                 !autoridadeFixada(resposta->sslConfiguration().peerCertificateChain(), pin))) {
                *recusa = refusedText(atual);
                resposta->abort();
            }
        });
}

} // namespace tallyra::collector
