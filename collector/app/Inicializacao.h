#pragma once

#include "collector/app/OpcoesColetor.h"

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class Tdm;

namespace tallyra::collector {

class TFrmConexao;
class TLigacoes;

// The app's start-up once the data module and the wiring of the screens exist: it points the
// data module at the server (the command line's, else the saved one) and opens the search
// screen as FrmPesquisaProduto once the server has answered. On first start, or when the
// server cannot be reached with those settings, the connection screen asks for them first.
class TInicializacao final : public QObject {
    Q_OBJECT

public:
    // dm and ligacoes outlive the start-up; the screens it opens are handed dm and wired by
    // ligacoes.
    TInicializacao(TOpcoesColetor opcoes, Tdm& dm, TLigacoes& ligacoes, QObject* parent = nullptr);

    void Iniciar();
    // The connection of this run came from the command line (nothing of it is saved).
    bool conexaoDaLinhaDeComando() const { return !m_opcoes.servidor.isEmpty(); }

    // The connection screen while it is open.
    TFrmConexao* conexao() const;
    // The port the connection screen tries HTTPS on for an address without one (see
    // TFrmConexao::setPortaSegura); 0 leaves the screen's own.
    void setPortaSegura(int porta) { m_portaSegura = porta; }
    // Lets the connection screen go on without network for a person whose password it
    // recognises (see TFrmConexao::setAcessoSemRede).
    void setAcessoSemRede(std::function<bool(const QString&, const QString&)> pode) {
        m_acessoSemRede = std::move(pode);
    }

signals:
    // The search screen is open.
    void pesquisaAberta();
    // This person signed in on the connection screen: accepted by the server, or, semRede,
    // recognised by the handheld while the server was not reached.
    void sessaoIniciada(const QString& usuario, const QString& senha, bool semRede);

private:
    // Opens the connection screen filled with these values; with a password it tries them at
    // once (saving them only when `salvar`, and the confirmations made on the way only when
    // `guardarConfirmacoes`).
    void pedirConexao(const QString& servidor, const QString& usuario, const QString& senha,
                      bool testar, bool salvar, const QString& erro = QString(),
                      bool guardarConfirmacoes = true);
    void abrirPesquisa(bool semRede = false);

    TOpcoesColetor m_opcoes;
    Tdm* m_dm;
    TLigacoes* m_ligacoes;
    QPointer<TFrmConexao> m_conexao;
    int m_portaSegura = 0;
    std::function<bool(const QString&, const QString&)> m_acessoSemRede;
};

} // namespace tallyra::collector
