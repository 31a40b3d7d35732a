#pragma once

#include "collector/data/Alteracao.h"
#include "collector/data/PedidoPreco.h"
#include "collector/data/PedidoQtde.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkReply;

// The wire between the handheld and the service, written once for the data module, the count
// and the queue: the operations' names, the headers, the form fields each sends, how a refusal's
// body reads, the addresses and the secure QR code, and the check of the server's certificate.
// The product replies are read by ProdutoJson, the count's by the count's ContagemJson.
namespace tallyra::collector {

// The operations: each a POST to the server's root followed by its name.
inline const QString kListarProduto = QStringLiteral("listarProduto");
inline const QString kAlterarQtde = QStringLiteral("AlterarQtde");
inline const QString kAlterarPreco = QStringLiteral("AlterarPreco");
inline const QString kContagemAberta = QStringLiteral("contagemAberta");
inline const QString kRegistrarContagem = QStringLiteral("RegistrarContagem");
inline const QString kDesfazerContagem = QStringLiteral("DesfazerContagem");
inline const QString kListarContagem = QStringLiteral("listarContagem");

// The headers every request carries.
inline constexpr char kAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
inline constexpr char kAcceptCharset[] = "utf-8, *;q=0.8";
inline constexpr char kContentType[] = "application/x-www-form-urlencoded";
// Every reply names the count open on the server (its id, 0 for none) in this header.
inline constexpr char kCabecalhoContagem[] = "Tallyra-Contagem";
// The service's root, asked without credentials, names its HTTPS port in this header.
inline constexpr char kCabecalhoPortaSegura[] = "X-Tallyra-Porta-Segura";

// The service's ports when an address names none.
inline constexpr int kPortaHttp = 8182;
inline constexpr int kPortaHttps = 8183;

// The form fields of a request, in the order they are sent.
using CamposFormulario = std::vector<std::pair<QString, QString>>;

// listarProduto: codigo, termo_busca, pagina, camerabarras.
CamposFormulario camposListagem(int codigo, const QString& termoBusca, const QString& cameraBarras,
                                int pagina);
// AlterarQtde: CODIGO (zero-padded), QTDE, QTD_ATUAL, MOVIMENTO, then ID_OPERACAO when given.
// Numbers in the general form with `locale`'s decimal separator.
CamposFormulario camposQtde(const PedidoQtde& pedido, const QLocale& locale);
// AlterarPreco: CODIGO, PRECOVENDA, PRECO_ANTERIOR when given, then ID_OPERACAO when given.
CamposFormulario camposPreco(const PedidoPreco& pedido, const QLocale& locale);
// RegistrarContagem as the count sends it at once: the product by its code (CODIGO,
// zero-padded) or else by the barcode read (CODBARRA), QTDE, LOCAL (empty included) and
// ID_OPERACAO.
CamposFormulario camposContagem(std::optional<qint64> codigo, const QString& codBarra, double qtde,
                                const QString& local, const QString& idOperacao,
                                const QLocale& locale);
// DesfazerContagem: the ID_OPERACAO of the entry undone.
CamposFormulario camposDesfazer(const QString& idOperacao);
// listarContagem: the page.
CamposFormulario camposListarContagem(int pagina);

// A queued change's operation and fields. Movements and prices travel as the data module sends
// them; a count entry as CODIGO or CODBARRA, QTDE, LOCAL (when given) and ID_OPERACAO; each of
// the three then with FEITO_EM, when the change was made on the handheld (UTC, ISO 8601 with
// milliseconds: "2026-12-17T23:16:34.120Z"). An undo goes as the ID_OPERACAO of the entry it
// undoes. Count entries and undos end with ID_CONTAGEM when their count is known.
QString recursoDe(const Alteracao& alteracao);
CamposFormulario camposDe(const Alteracao& alteracao, const QLocale& locale);

// The open count a reply's kCabecalhoContagem names (0: none); nothing when it names none.
std::optional<qint64> contagemDoCabecalho(const QByteArray& valor);
// The HTTPS port kCabecalhoPortaSegura names; 0 when it names no port.
int portaSeguraDoCabecalho(const QByteArray& valor);

// A count operation's refusal: the server's own Portuguese text (a plain body), trimmed; "Erro "
// and the status when the body is empty.
QString textoDaRecusa(int status, const QByteArray& corpo);
// A queued change's refusal: the same text; "O servidor recusou a alteração (409)." when the
// body is empty.
QString textoDaRecusaDaAlteracao(int status, const QByteArray& corpo);
// A price refused because the server holds another: {"MENSAGEM": "...", "PRECOVENDA": n}, as
// told apart from the plain text of an operation id used for another change.
std::optional<std::pair<QString, double>> conflitoDePreco(const QByteArray& corpo);
// Whether a refusal says that the count is no longer open ("Nenhuma contagem aberta.", "A
// contagem 3 já foi aplicada.", "… foi cancelada.", "… está sendo aplicada.").
bool recusaDeContagemEncerrada(int status, const QString& texto);

// The base URL for an address as the server shows it ("192.168.0.10", port 8182 unless one is
// given) or a full "http://" URL ("https://", port 8183 unless one is given).
QUrl urlDoEndereco(const QString& endereco);
// The secure QR code of the server's window: "TALLYRA://host:port/SHA256/<64 hex digits>".
// The fingerprint it carries (upper case), empty for any other text.
QString impressaoDoQrCode(const QString& texto);
// The https URL a secure QR code stands for (host in lower case, no path); empty for any other
// text.
QUrl urlDoQrCode(const QString& texto);

// The SHA-256 fingerprint of a certificate in DER form, as 64 upper-case hex digits.
QString fingerprintOf(const QByteArray& der);
// How a refused certificate begins its error text: the server presented another certificate
// than the one confirmed for it, and the connection was dropped before anything was sent.
inline const char* const kCertificadoNaoConfirmado =
    "o servidor apresentou um certificado diferente do confirmado";
// The fingerprint a handheld pins for the certificates a server presented: the server's own
// certificate authority when the last of them is an authority that signs itself (every
// certificate it signs for the server is then trusted), otherwise the first certificate's.
QString impressaoAFixar(const QList<QSslCertificate>& cadeia);
// The name a handheld gives in its handshake to be shown the certificate it pinned before the
// server had an authority of its own, followed by the authority's certificate.
inline const char* const kNomeMigracao = "tallyra-migracao.invalid";
// The authority a server moves a pin to: `cadeia`, presented to a handshake naming
// kNomeMigracao, starts with the certificate pinned as `pin` (so the server holds its key) and
// ends with an authority that signs itself. Its fingerprint, or empty.
QString autoridadeDaMigracao(const QList<QSslCertificate>& cadeia, const QString& pin);
// Holds an HTTPS reply to the pin `pin` (64 hex digits, upper case), or the connection is
// dropped before the request is written and `recusa` gets the reason
// (kCertificadoNaoConfirmado, the start of the certificate presented). The pin is either the
// server's certificate (it signs itself: every error is forgiven for it alone) or the
// authority the server's certificate comes with: then the only error forgiven is that the
// authority is not among the trusted ones, so its signature on the server's certificate, the
// validity and the address were all checked. A certificate some other authority vouches for
// is still refused. Without a pin no certificate is accepted. Runs on the reply's thread.
void exigirCertificado(QNetworkReply& reply, const QString& pin,
                       const std::shared_ptr<QString>& recusa);

} // namespace tallyra::collector
