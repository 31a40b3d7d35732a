#pragma once

#include "collector/contagem/PedidoContagem.h"
#include "collector/contagem/ResultadoContagem.h"
#include "collector/contagem/SessaoContagem.h"

#include <QString>

namespace tallyra::collector {

// What the count screen holds and decides about the next read, without widgets: the quantity
// (typed for one read, 1 again after it; always 1 with "Somar 1 a cada leitura"), the place,
// and the entry a read makes; and the texts of them. TFrmContagem binds its controls to it;
// another face can bind its own. Texts follow the default locale (QLocale()).
class ModeloContagem final {
public:
    // The place counted, trimmed; answers whether it changed (and so is to be kept).
    bool setLocal(const QString& local);
    const QString& local() const { return m_local; }

    void setSomarUm(bool somarUm) { m_somarUm = somarUm; }
    bool somarUm() const { return m_somarUm; }

    // Whole steps, never below 0 (a count may be 0): a typed fraction moves to the next whole
    // number in the step's direction.
    void passo(int passo);
    // The quantity editor's answer: any number from 0 up; a text that is no number, or a
    // negative one, gives 1.
    void quantidadeDigitada(const QString& texto);
    // The quantity typed or stepped to; a read counts 1 instead while somarUm.
    double quantidade() const { return m_quantidade; }
    // What the quantity shows, and what the next read counts.
    QString textoQuantidade() const;
    QString quantidadeParaEditar() const;

    // A read of `produto` (its tipo and codigo set): the entry, with the quantity shown, the
    // place and an operation id of its own made now; the quantity is 1 again for the next read.
    PedidoContagem novaLeitura(PedidoContagem produto);

    // The count's name on the title bar: "Balanço", "Balanço cego · cega".
    static QString textoSessao(const SessaoContagem& sessao);
    // What was read, as the person knows it: the barcode, or the code (zero-padded); then with
    // the quantity and the place: "7890000000406 · 1 · Corredor 1".
    static QString codigoLido(const PedidoContagem& pedido);
    static QString textoLeitura(const PedidoContagem& pedido);

    // The panel under the code field after a read: what each of its lines says (an empty
    // text: the line is hidden), and whether it is the red line of a read not counted.
    struct Painel {
        QString produto; // "00015 · ACHOCOLATADO..."
        QString contado; // "Contado: 12 (ana 8, bia 4)"
        QString meu;     // "Sua contagem: 3", in a blind count
        QString aviso;   // "Já contado por bia em Corredor 3: ...", or a notice
        QString erro;    // why the read was not counted
    };
    // A counted read, as `usuario` sees it.
    static Painel painelContado(const ResultadoContagem& resultado, const QString& usuario);
    // A read refused (the server's text; "A leitura não foi contada." without one).
    static Painel painelRecusado(const QString& motivo);
    // A notice in the notice's colour, not the error's red (a read kept on the handheld).
    static Painel painelAviso(const QString& texto);
    // A read kept on the handheld while no server answers: what was read, and that it waits.
    static Painel painelGuardado(const PedidoContagem& pedido);

private:
    QString m_local;
    bool m_somarUm = false;
    double m_quantidade = 1;
};

} // namespace tallyra::collector
