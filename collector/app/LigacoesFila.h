#pragma once

#include "collector/data/Alteracao.h"

#include <deque>

#include "collector/pendencias/TPergunta.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class Tdm;

namespace tallyra::collector {

class FilaAlteracoes;
class TFrmAuditoria;
class TFrmContagem;
class TFrmPendencias;
class TFrmPesquisaProduto;
class TFrmTrocarUsuario;
class TInicializacao;
class TLigacoes;
class UsuariosColetor;
struct ResultadoEnvio;

// The app's wiring of the handheld's queue of changes to its screens:
// - the audit and stock count screens (which write only to the queue) name who is signed in;
// - the search screen shows the number of changes waiting (badge on its menu) and who is
//   signed in, offers "Pendências" and "Trocar usuário" in its menu, keeps its list when the
//   server is not reached, and any page that arrives makes the queue try at once;
// - a price refused over another price asks whether to keep the person's price, over whatever
//   screen is in front, one question at a time;
// - closing the search screen (the app) with changes still waiting asks first.
// UI thread only.
class TLigacoesFila final : public QObject {
    Q_OBJECT

public:
    static inline const QString kOpcaoPendencias = QStringLiteral("PENDENCIAS");
    static inline const QString kOpcaoTrocarUsuario = QStringLiteral("TROCAR_USUARIO");

    // All outlive this.
    TLigacoesFila(Tdm& dm, FilaAlteracoes& fila, UsuariosColetor& usuarios,
                  QObject* parent = nullptr);

    // Follows the screens the app's wiring makes and the sign-in of the start-up.
    void Ligar(TLigacoes& ligacoes, TInicializacao& inicio);
    void LigarPesquisa(TFrmPesquisaProduto& pesquisa);
    void LigarAuditoria(TFrmAuditoria& auditoria);
    // This person signed in at start-up (accepted by the server, or recognised without
    // network): their changes are theirs.
    void SessaoIniciada(const QString& usuario, const QString& senha, bool semRede = false);

    TFrmPendencias* AbrirPendencias(QWidget* sobre);
    TFrmTrocarUsuario* AbrirTrocarUsuario(QWidget* sobre);
    TFrmPendencias* pendencias() const;
    TFrmTrocarUsuario* trocarUsuario() const;
    // The price question open now, if any.
    TPergunta* conflitoAberto() const { return m_conflitoAberto; }
    // The question asked when the app is closed with changes waiting, while open.
    TPergunta* confirmacaoDeSaida() const { return m_saida; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void usuarioTrocado(const QString& usuario);
    void setSemRede(bool semRede);
    // Count entries made without network met a closed count: the person is told once.
    void contagemEncerrada(int quantidade);
    void alteracaoConcluida(const Alteracao& alteracao, const ResultadoEnvio& resultado);
    void mostrarNaLista(const Alteracao& alteracao, const ResultadoEnvio& resultado);
    void proximoConflito();

    Tdm* m_dm;
    FilaAlteracoes* m_fila;
    UsuariosColetor* m_usuarios;
    QPointer<TFrmPesquisaProduto> m_pesquisa;
    QPointer<TFrmAuditoria> m_auditoria;
    QPointer<TFrmContagem> m_contagem;
    QPointer<TFrmPendencias> m_pendencias;
    QPointer<TFrmTrocarUsuario> m_trocar;
    std::deque<Alteracao> m_conflitos;
    QPointer<TPergunta> m_conflitoAberto;
    QPointer<TPergunta> m_saida;
    bool m_saidaConfirmada = false;
    // The person who signs in becomes the saved connection's user (not for a connection given
    // on the command line, which is never saved).
    bool m_lembrarUsuario = true;
    // No server answered the last request (a page, a send, a sign-in): the search screen says
    // so beside the name.
    bool m_semRede = false;
};

} // namespace tallyra::collector
