// Alterar Estoque: the product's price (PRECO_ANTERIOR goes with the price the person saw),
// ENTRADA or SAIDA with a quantity, saved to the queue and then told how it went: "Produto
// Atualizado!" once the service booked it (the screen waits up to 3 s for that), "Sem conexão:
// salvo no coletor…" without network, the service's text when it refused.
import { guardarMudanca, novaMudanca } from './fila.js';
import { codigoTexto, dinheiro, dinheiroParaEditar, lerNumero, quantidade } from './numeros.js';
import { resolverConflito } from './pendencias.js';

export const ATUALIZADO = 'Produto Atualizado!';
export const SALVO_NO_COLETOR = 'Sem conexão: salvo no coletor. Será enviado quando a rede voltar.';
const ESPERA_RESPOSTA = 3000;

export function iniciarAuditoria(app) {
    const { $ } = app;
    let produto = null;
    let pessoaDoMovimento = null;

    function passo(delta) {
        const atual = lerNumero($('audQtde').value) ?? 1;
        let novo = delta > 0 ? Math.floor(atual) + delta : Math.ceil(atual) + delta;
        if (!(novo >= 1)) novo = 1;
        $('audQtde').value = quantidade(novo);
    }
    $('audMenos').addEventListener('click', () => passo(-1));
    $('audMais').addEventListener('click', () => passo(1));

    function resultado(texto, tipo) {
        const r = $('audResultado');
        r.textContent = texto;
        r.className = `resultado ${tipo || ''}`;
    }

    function mostrarProduto() {
        $('audBarras').textContent = produto.CODBARRA || codigoTexto(produto.CODIGO);
        $('audProduto').textContent = produto.DESCRICAO;
        $('audPreco').value = dinheiroParaEditar(produto.PRECOVENDA);
        $('audCusto').textContent = dinheiro(produto.PRECOCUSTO);
        const oculto = app.estoqueOculto();
        $('audEstoque').textContent = oculto ? 'Contagem cega' : quantidade(produto.QTD_ATUAL);
        $('audQtde').value = '1';
    }

    // Waits for the service's answer to change `id`, at most `limite` ms: the answer's
    // {status, texto, mudanca}, or null.
    function esperarResposta(id, limite) {
        return new Promise((ok) => {
            const ouvir = (e) => {
                if (e.detail.mudanca.id !== id) return;
                fim(e.detail);
            };
            const relogio = setTimeout(() => fim(null), limite);
            function fim(valor) {
                clearTimeout(relogio);
                app.enviador.removeEventListener('resposta', ouvir);
                ok(valor);
            }
            app.enviador.addEventListener('resposta', ouvir);
        });
    }

    async function salvar() {
        const inicio = performance.now();
        let medido = false;
        const medir = () => {
            if (!medido) performance.measure('coletor:salvo', { start: inicio });
            medido = true;
        };
        const textoPreco = $('audPreco').value;
        const preco = lerNumero(textoPreco);
        if (preco === null || preco < 0) {
            resultado(`'${textoPreco}' não é um número válido.`, 'erro');
            return;
        }
        const textoQtde = $('audQtde').value;
        const qtde = lerNumero(textoQtde);
        if (qtde === null || qtde <= 0) {
            resultado(`'${textoQtde}' não é um número válido.`, 'erro');
            return;
        }
        const pessoa = app.sessao.pessoa;
        const codigo = codigoTexto(produto.CODIGO);
        const descricao = produto.DESCRICAO;
        const mudancasFeitas = [];
        // Compared as shown: a price typed again as it was listed is no change.
        if (dinheiro(preco) !== dinheiro(produto.PRECOVENDA)) {
            mudancasFeitas.push(
                novaMudanca(
                    'AlterarPreco',
                    {
                        CODIGO: codigo,
                        PRECOVENDA: quantidade(preco),
                        PRECO_ANTERIOR: quantidade(produto.PRECOVENDA),
                    },
                    pessoa,
                    { descricao, codigo: produto.CODIGO, valor: preco },
                ),
            );
        }
        const movimento = $('audMovimento').value;
        const mov = novaMudanca(
            'AlterarQtde',
            {
                CODIGO: codigo,
                QTDE: quantidade(qtde),
                QTD_ATUAL: quantidade(produto.QTD_ATUAL),
                MOVIMENTO: movimento,
            },
            pessoa,
            { descricao, codigo: produto.CODIGO, valor: qtde, movimento },
        );
        mudancasFeitas.push(mov);
        $('audSalvar').disabled = true;
        try {
            const respostas = mudancasFeitas.map((m) => esperarResposta(m.id, ESPERA_RESPOSTA));
            for (const m of mudancasFeitas) m.seq = await guardarMudanca(m);
            app.atualizarBadge();
            // The next save starts from what was saved.
            produto = { ...produto, PRECOVENDA: preco };
            if (app.enviador.semRede) {
                // Known to be without network: the person goes on at once; what the service
                // answers later is in Pendências.
                resultado(SALVO_NO_COLETOR, 'info');
                medir();
                app.enviador.acordar();
                return;
            }
            app.enviador.acordar();
            const [precoRespondido, movRespondido] =
                respostas.length === 2 ? await Promise.all(respostas) : [null, await respostas[0]];
            if (precoRespondido && precoRespondido.mudanca.estado === 'conflito') {
                resolverConflito(app, precoRespondido.mudanca);
            }
            if (!movRespondido || movRespondido.status === 0) {
                resultado(SALVO_NO_COLETOR, 'info');
            } else if (movRespondido.status === 200) {
                const lido = estoqueLido(movRespondido.texto);
                if (lido !== null) produto = { ...produto, QTD_ATUAL: lido };
                resultado(ATUALIZADO, 'ok');
                mostrarEstoque();
                app.telas.pesquisa.recarregar();
            } else {
                resultado(`${movRespondido.mudanca.erro}\nA alteração ficou em Pendências.`, 'erro');
            }
            medir();
        } catch (erro) {
            resultado(`Não foi possível salvar o produto. ${erro.message || ''}`, 'erro');
        } finally {
            $('audSalvar').disabled = false;
            $('audQtde').value = '1';
        }
    }

    function mostrarEstoque() {
        $('audEstoque').textContent = app.estoqueOculto() ? 'Contagem cega' : quantidade(produto.QTD_ATUAL);
    }

    $('audSalvar').addEventListener('click', salvar);

    return {
        temProduto: () => !!produto,
        abrir(novo) {
            produto = novo;
            // Another person starts from ENTRADA; the same person keeps the choice.
            if (pessoaDoMovimento !== app.sessao.pessoa) $('audMovimento').value = 'ENTRADA';
            pessoaDoMovimento = app.sessao.pessoa;
            mostrarProduto();
            resultado('');
        },
        mostrar() {
            $('audCega').hidden = !app.estoqueOculto();
        },
    };
}

// The stock in AlterarQtde's reply (the product's row as read back), or null.
function estoqueLido(texto) {
    try {
        const linhas = JSON.parse(texto).RESULT[0];
        const q = linhas && linhas[0] && linhas[0].QTD_ATUAL;
        return typeof q === 'number' ? q : null;
    } catch {
        return null;
    }
}
