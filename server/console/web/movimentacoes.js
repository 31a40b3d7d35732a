// Movimentações: the journal, newest first, a window at a time, narrowed by the filters; the
// CSV link carries the same filter.
import { iniciar, api, endereco, numero, dinheiro, texto, avisar } from './comum.js';

const campos = ['de', 'ate', 'pessoa', 'produto', 'tipo'];
const corpo = document.querySelector('#movimentos tbody');
const botaoMais = document.getElementById('mais');
const resumo = document.getElementById('resumo');
let filtroAtual = {};
let maisAntigo = null; // id of the oldest row shown: the next window starts before it
let linhas = 0;
let pedido = null; // the read under way, dropped when a newer one starts
let maisRecente = null; // id of the newest row shown
const janela = 100; // rows of one read (the service's default)

function lerFiltro() {
    const filtro = {};
    for (const nome of campos) {
        const valor = document.getElementById(`filtro-${nome}`).value.trim();
        if (valor) filtro[nome] = valor;
    }
    return filtro;
}

function mostrarFiltro(filtro) {
    for (const nome of campos) document.getElementById(`filtro-${nome}`).value = filtro[nome] || '';
}

const nomesTipo = { PRECO: 'Preço' };

// A price with its cents; a quantity or a count's difference as typed (2,5).
function valor(tipo, v) {
    if (v === null || v === undefined) return '-';
    return tipo === 'PRECO' ? dinheiro(v) : numero(v, 3);
}

function celula(linha, conteudo, classe) {
    const td = document.createElement('td');
    texto(td, conteudo);
    if (classe) td.className = classe;
    linha.appendChild(td);
    return td;
}

function acrescentar(m) {
    const tr = document.createElement('tr');
    const quando = celula(tr, m.momento);
    // Made on a handheld without network: it reached the server later.
    if (m.recebidoEm && m.recebidoEm !== m.momento) {
        quando.title = `Feita em ${m.momento} no coletor; recebida em ${m.recebidoEm}`;
    }
    celula(tr, m.pessoa);
    celula(tr, m.coletor);
    celula(tr, m.codigo);
    celula(tr, m.descricao || '', 'descricao');
    celula(tr, nomesTipo[m.tipo] || m.tipo, `tipo-${m.tipo}`);
    celula(tr, valor(m.tipo, m.valor), 'num');
    celula(tr, valor(m.tipo, m.antes), 'num');
    celula(tr, valor(m.tipo, m.depois), 'num');
    corpo.appendChild(tr);
}

function vazio() {
    const tr = document.createElement('tr');
    tr.className = 'vazio';
    const td = celula(tr, 'Nenhuma movimentação com este filtro.');
    td.colSpan = 9;
    corpo.appendChild(tr);
}

async function carregar(doComeco) {
    if (pedido) pedido.abort();
    const meu = new AbortController();
    pedido = meu;
    const consulta = { ...filtroAtual };
    if (!doComeco && maisAntigo !== null) consulta.antes = maisAntigo;
    botaoMais.disabled = true;
    try {
        const r = await api('api/movimentacoes', consulta, { signal: meu.signal });
        if (pedido !== meu) return;
        avisar(r.problema || '');
        if (doComeco) {
            corpo.replaceChildren();
            linhas = 0;
            maisRecente = r.movimentacoes.length ? r.movimentacoes[0].id : null;
        }
        for (const m of r.movimentacoes) acrescentar(m);
        linhas += r.movimentacoes.length;
        if (r.movimentacoes.length) maisAntigo = r.movimentacoes[r.movimentacoes.length - 1].id;
        if (!linhas) vazio();
        botaoMais.hidden = !r.mais;
        resumo.textContent =
            linhas === 1 ? '1 movimentação mostrada' : `${numero(linhas, 0)} movimentações mostradas`;
        if (r.mais) resumo.textContent += ' (há mais antigas)';
    } catch (erro) {
        if (erro.name === 'AbortError') return;
        avisar(erro.message);
    } finally {
        if (pedido === meu) {
            pedido = null;
            botaoMais.disabled = false;
        }
    }
}

function aplicar() {
    filtroAtual = lerFiltro();
    maisAntigo = null;
    document.getElementById('csv').href = endereco('api/movimentacoes.csv', filtroAtual);
    // The filter in the page's address: a reload or a shared link shows the same rows.
    const consulta = new URLSearchParams(filtroAtual).toString();
    history.replaceState(null, '', consulta ? `?${consulta}` : location.pathname);
    carregar(true);
}

// The rows are asked for beside the session, not after it (a browser not signed in leaves for
// the sign-in page from either answer).
mostrarFiltro(Object.fromEntries(new URLSearchParams(location.search)));
aplicar();
await iniciar();
document.getElementById('filtro').addEventListener('submit', (evento) => {
    evento.preventDefault();
    aplicar();
});
for (const nome of ['de', 'ate', 'tipo']) {
    document.getElementById(`filtro-${nome}`).addEventListener('change', aplicar);
}
document.getElementById('limpar').addEventListener('click', () => {
    mostrarFiltro({});
    aplicar();
});
botaoMais.addEventListener('click', () => carregar(false));
// New changes show up by themselves while the page holds only the newest window; once older
// rows were asked for, the table stays as it is (Filtrar reads it again).
setInterval(async () => {
    if (document.hidden || pedido || linhas > janela) return;
    try {
        const r = await api('api/movimentacoes', { ...filtroAtual, quantos: 1 });
        const novo = r.movimentacoes.length ? r.movimentacoes[0].id : null;
        if (novo !== maisRecente && !pedido) carregar(true);
    } catch {
        // the next look tries again
    }
}, 5000);
// The people for the person field's suggestions.
api('api/pessoas')
    .then((r) => {
        const lista = document.getElementById('nomes');
        for (const p of r.pessoas) {
            const opcao = document.createElement('option');
            opcao.value = p.nome;
            lista.appendChild(opcao);
        }
    })
    .catch(() => {});
