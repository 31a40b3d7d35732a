/*
 * Sends the queued changes one at a time on a thread of its own. executar() waits for work or for
 * the end of a pause, takes the next pending change, passes it to enviar() and books the outcome
 * in the table: removed, refused, or kept for another try. m_mutex guards the flags and the pause
 * shared with callers; m_selecao makes choosing a change and marking it as on its way one step.
 * Where both are held, m_selecao is taken first. Nothing is sent before iniciar().
 */
#include "collector/data/EnviadorAlteracoes.h"

#include "collector/data/Protocolo.h"
#include "collector/data/RestRequest.h"
#include "collector/data/TabelaFila.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <QTcpSocket>

namespace tallyra::collector {

EnviadorAlteracoes::EnviadorAlteracoes(QString caminhoBanco, Ligacoes ligacoes, Ajustes ajustes)
    : m_caminhoBanco(std::move(caminhoBanco))
    , m_ligacoes(std::move(ligacoes))
    , m_ajustes(std::move(ajustes))
    , m_cliente(m_rede) {
    // Given to the client once; enviar() changes the name and password inside it before each
    // request.
    m_cliente.setAuthenticator(&m_autenticador);
    m_cliente.setTimeout(m_ajustes.tempoLimite);
}

// The join can take a while: m_parar is looked at only between changes, so a request on its way
// first comes to its end and is still booked and reported. Changes not yet sent stay in the table.
EnviadorAlteracoes::~EnviadorAlteracoes() {
    {
        std::lock_guard lock(m_mutex);
        m_parar = true;
    }
    m_acordar.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void EnviadorAlteracoes::iniciar() {
    if (!m_thread.joinable())
        m_thread = std::thread([this] { executar(); });
}

// Does not cut a pause short, since the waits during one wake only for m_parar or m_agora. The
// flag stays set and is seen when the pause is over.
void EnviadorAlteracoes::novas() {
    {
        std::lock_guard lock(m_mutex);
        m_novas = true;
    }
    m_acordar.notify_all();
}

void EnviadorAlteracoes::agora() {
    {
        std::lock_guard lock(m_mutex);
        m_agora = true;
        // Set as well, because ending the pause alone would leave the thread waiting for new
        // changes.
        m_novas = true;
    }
    m_acordar.notify_all();
}

bool EnviadorAlteracoes::semRede() const {
    std::lock_guard lock(m_mutex);
    return m_semRede;
}

QString EnviadorAlteracoes::emEnvio() const {
    std::lock_guard lock(m_mutex);
    return m_emEnvio;
}

// False means the change is on its way, or that retirar itself said so. retirar runs with
// m_selecao held, so the sender cannot pick the change meanwhile; it should be brief, as the
// sender waits for it.
bool EnviadorAlteracoes::retirarSeNaoEnviando(const QString& idOperacao,
                                              const std::function<bool()>& retirar) {
    std::lock_guard selecao(m_selecao);
    {
        std::lock_guard lock(m_mutex);
        if (m_emEnvio == idOperacao)
            return false;
    }
    return retirar();
}

void EnviadorAlteracoes::executar() {
    std::unique_ptr<TabelaFila> tabela;
    QString falhaAnterior; // the change whose last answers were 5xx
    int falhasSeguidas = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_parar)
                    return;
                if (m_agora) {
                    m_agora = false;
                    m_pausa = std::chrono::milliseconds(0);
                    m_pausaAte = {};
                }
                const auto agora = std::chrono::steady_clock::now();
                if (agora < m_pausaAte) {
                    // When the last send did reach a server, or probing is switched off, there is
                    // nothing to look for and the pause is slept through.
                    if (!m_semRede || m_ajustes.intervaloSonda.count() <= 0) {
                        m_acordar.wait_until(lock, m_pausaAte,
                                             [this] { return m_parar || m_agora; });
                        continue;
                    }
                    // No server found: a cheap look at its port every few seconds ends the
                    // pause as soon as the network is back.
                    const auto sondaEm = std::min(m_pausaAte, agora + m_ajustes.intervaloSonda);
                    if (m_acordar.wait_until(lock, sondaEm, [this] { return m_parar || m_agora; }))
                        continue;
                    // The pause ended by itself, so the next round sends without a probe.
                    if (std::chrono::steady_clock::now() >= m_pausaAte)
                        continue;
                    // The probe may block for tempoSonda; without the lock, novas(), agora() and
                    // semRede() do not have to wait for it.
                    lock.unlock();
                    const bool voltou = sondar();
                    lock.lock();
                    // Has the effect of agora(): the pause and its growth are dropped. m_novas is
                    // still set from the failed send, so the change is tried at once.
                    if (voltou)
                        m_agora = true;
                    continue;
                }
                if (m_novas)
                    break;
                m_acordar.wait(lock, [this] { return m_parar || m_agora || m_novas; });
            }
            // Cleared before the table is read, so a change announced during the read or the send
            // sets it again and is not missed.
            m_novas = false;
        }

        std::optional<Alteracao> proxima;
        // Held from the read until m_emEnvio is set. Otherwise a change could be withdrawn after
        // it was picked and be sent all the same.
        std::unique_lock selecao(m_selecao);
        try {
            if (!tabela)
                tabela = std::make_unique<TabelaFila>(m_caminhoBanco);
            proxima = tabela->proximaPendente();
        } catch (const std::exception&) {
            // The file is busy or gone for the moment: tried again after a pause.
            tabela.reset();
            std::lock_guard lock(m_mutex);
            m_novas = true;
            // A fixed pause: m_pausa is left alone, so a busy file does not lengthen the pauses
            // between sends.
            m_pausaAte = std::chrono::steady_clock::now() + m_ajustes.pausaInicial;
            continue;
        }
        if (!proxima)
            continue; // nothing pending: wait for new changes

        {
            std::lock_guard lock(m_mutex);
            m_emEnvio = proxima->idOperacao;
        }
        // Released before the request, so withdrawing another change does not wait for the
        // network; this one is protected by m_emEnvio.
        selecao.unlock();
        ResultadoEnvio resultado = enviar(*proxima);
        bool pausar = false;
        bool contaComoRede = false;
        try {
            switch (resultado.desfecho) {
            case DesfechoEnvio::Aceita:
                // Removed only after the server's answer. If the app ends before this, or the
                // removal fails, the change is still pending and is sent again.
                tabela->remover(proxima->idOperacao);
                break;
            case DesfechoEnvio::Recusada:
            case DesfechoEnvio::Conflito:
                tabela->recusar(proxima->idOperacao, resultado.texto, resultado.precoServidor);
                // Its count is closed: what else waits for that count would only be refused
                // one by one, so it is refused now, together, and the person told once.
                if ((proxima->tipo == TipoAlteracao::Contagem ||
                     proxima->tipo == TipoAlteracao::DesfazerContagem) &&
                    recusaDeContagemEncerrada(resultado.status, resultado.texto)) {
                    resultado.contagemEncerrada = true;
                    resultado.recusadasJunto =
                        tabela->recusarContagensPendentes(resultado.texto, proxima->idContagem);
                }
                break;
            case DesfechoEnvio::Falha:
                // Counts failures of the same change in a row; a failure of another one starts
                // again at 1. Having no connection neither adds to the count nor resets it.
                falhasSeguidas = falhaAnterior == proxima->idOperacao ? falhasSeguidas + 1 : 1;
                falhaAnterior = proxima->idOperacao;
                // With falhasDoServidor at 3, a change answered with 500 three times is refused at
                // the third, so it no longer holds up those behind it.
                if (resultado.status >= 500 && falhasSeguidas >= m_ajustes.falhasDoServidor) {
                    tabela->recusar(proxima->idOperacao, resultado.texto, std::nullopt);
                } else {
                    tabela->registrarFalha(proxima->idOperacao, resultado.texto);
                    pausar = true;
                }
                break;
            case DesfechoEnvio::SemConexao:
                tabela->registrarFalha(proxima->idOperacao, resultado.texto);
                pausar = true;
                contaComoRede = true;
                break;
            }
        } catch (const std::exception&) {
            // The outcome could not be written, so the table is opened anew and the queue goes on
            // after a pause.
            tabela.reset();
            pausar = true;
        }

        {
            std::lock_guard soltar(m_selecao);
            std::lock_guard lock(m_mutex);
            m_emEnvio.clear();
            m_novas = true; // the next change, or this one after the pause
            m_semRede = contaComoRede;
            if (pausar) {
                // Doubles with each pause in a row up to the maximum: from 2 s with a maximum of
                // 30 s it goes 2, 4, 8, 16, 30. An outcome that needs no pause starts it over.
                m_pausa = m_pausa.count() == 0 ? m_ajustes.pausaInicial
                                               : std::min(m_pausa * 2, m_ajustes.pausaMaxima);
                m_pausaAte = std::chrono::steady_clock::now() + m_pausa;
            } else {
                m_pausa = std::chrono::milliseconds(0);
                m_pausaAte = {};
            }
        }
        Alteracao concluida = *proxima;
        if (resultado.desfecho == DesfechoEnvio::Recusada ||
            resultado.desfecho == DesfechoEnvio::Conflito) {
            concluida.estado = EstadoAlteracao::Recusada;
            concluida.precoServidor = resultado.precoServidor;
        }
        concluida.erro = resultado.desfecho == DesfechoEnvio::Aceita ? QString() : resultado.texto;
        // Called on the sender's thread with no lock held and m_emEnvio already cleared, so the
        // receiver may call novas() or agora() from it. Anything for the UI has to be handed over
        // to its thread.
        if (m_ligacoes.concluido)
            m_ligacoes.concluido(concluida, resultado);
    }
}

// Shows only that the port takes a connection, not that a request would succeed. Without a usable
// address it says no, and the pause runs to its end.
bool EnviadorAlteracoes::sondar() {
    const DestinoEnvio destino = m_ligacoes.destino ? m_ligacoes.destino() : DestinoEnvio{};
    const QUrl& url = destino.url;
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // A port in the address wins; without one it is 443 for https and 80 for anything else.
    const int porta = url.port(url.scheme() == u"https" ? 443 : 80);
    // Blocking calls on this thread, which runs no event loop: a connection, then closed.
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(porta));
    const bool ligou = socket.waitForConnected(static_cast<int>(m_ajustes.tempoSonda.count()));
    socket.abort();
    return ligou;
}

ResultadoEnvio EnviadorAlteracoes::enviar(const Alteracao& alteracao) {
    ResultadoEnvio resultado;
    const std::optional<QString> senha =
        m_ligacoes.senha ? m_ligacoes.senha(alteracao.usuario) : std::nullopt;
    // A failure, not a refusal: the change stays pending and can go once the person has signed in
    // here again.
    if (!senha) {
        resultado.desfecho = DesfechoEnvio::Falha;
        resultado.texto = QStringLiteral("A senha de %1 não está guardada neste coletor: entre "
                                         "como %1 em \"Trocar usuário\" para enviar.")
                              .arg(alteracao.usuario);
        return resultado;
    }
    // Asked for at each send, so a new address or certificate holds from the next change on.
    const DestinoEnvio destino = m_ligacoes.destino ? m_ligacoes.destino() : DestinoEnvio{};
    m_cliente.setBaseUrl(destino.url);
    m_cliente.setPinnedFingerprint(destino.impressao);
    m_autenticador.setUsername(alteracao.usuario);
    m_autenticador.setPassword(*senha);

    RestRequest pedido(m_cliente, recursoDe(alteracao));
    for (const auto& [nome, valor] :
         camposDe(alteracao, m_ajustes.locale.value_or(QLocale::system())))
        pedido.addParameter(nome, valor);
    try {
        pedido.execute();
    } catch (const std::exception& erro) {
        resultado.desfecho = DesfechoEnvio::SemConexao;
        resultado.texto = QString::fromUtf8(erro.what());
        return resultado;
    }
    const int status = pedido.response().statusCode();
    const QByteArray& corpo = pedido.response().content();
    resultado.status = status;
    // Only a price change answered with 409 and a body that gives the server's price is a
    // conflict. Any other 409 falls to the 4xx branch below and is a plain refusal.
    const std::optional<std::pair<QString, double>> conflito =
        status == 409 && alteracao.tipo == TipoAlteracao::Preco ? conflitoDePreco(corpo)
                                                                : std::nullopt;
    // Nothing but 200 counts as accepted: a 204 or a 302 ends in the last branch as a failure and
    // is tried again.
    if (status == 200) {
        resultado.desfecho = DesfechoEnvio::Aceita;
        resultado.corpo = corpo;
    } else if (conflito) {
        resultado.desfecho = DesfechoEnvio::Conflito;
        resultado.texto = conflito->first;
        resultado.precoServidor = conflito->second;
    } else if (status >= 400 && status < 500) {
        resultado.desfecho = DesfechoEnvio::Recusada;
        resultado.texto = textoDaRecusaDaAlteracao(status, corpo);
    } else {
        resultado.desfecho = DesfechoEnvio::Falha;
        resultado.texto = QStringLiteral("Erro no servidor (%1): %2")
                              .arg(status)
                              .arg(QString::fromUtf8(corpo).trimmed());
    }
    return resultado;
}

} // namespace tallyra::collector
