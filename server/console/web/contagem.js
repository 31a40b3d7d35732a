// The count page: the count open (or one chosen from the list), its progress and figures, and
// every product of the catalogue in a table that holds only the rows on screen. A small first
// answer (the figures and a screen of rows) shows at once; the whole catalogue comes through a
// worker, which fetches and decodes it into typed arrays off this thread, and then the filters
// open. Every 1,5 s the page asks what changed since its mark and changes those rows in place,
// so the table keeps its place. Filters run in the page.
import { iniciar, api, enviar, endereco, numero, dinheiro, avisar, Recusa } from './comum.js';
import { colunas } from './contagem-colunas.js';

const INTERVALO_MS = 1500;
// Every this many refreshes the service is also asked which counted products' stock moved
// (a sale at the till is not in the journal).
const MOVIMENTADOS_A_CADA = 6;
const SOBRA_LINHAS = 8; // rows drawn beyond the screen's edges
// The rows of the first answer: a tall screen's worth (1.680 px) with room to scroll; the rest
// come with the whole catalogue. As in contagem.html's preload.
const PRIMEIRA_TELA = 60;

const el = (id) => document.getElementById(id);

// The catalogue: row r of each column is one product. The number columns are typed arrays
// (NaN: no cost, never counted) with room to grow; the descriptions are one string and the
// offsets of each, except those a refresh wrote (`descricaoNova`). The rows arrive in code
// order, so a code's row is found by halving; rows a refresh adds go after them (`extras`).
const dados = {
    n: 0,
    codigo: new Float64Array(0),
    esperado: new Float64Array(0),
    custo: new Float64Array(0),
    contado: new Float64Array(0),
    movimentado: new Uint8Array(0),
    descricoes: '',
    inicio: new Uint32Array(1),
    descricaoNova: new Map(), // row -> description
    ordenadas: 0, // rows [0, ordenadas) are in code order
    extras: new Map(), // code -> row, for the rest
    por: new Map(), // row -> [counter, quantity, ...] with counters as indices into `contadores`
    locais: new Map(), // row -> [place, ...] as indices into `locaisNomes`
    contadores: [],
    contadorIndice: new Map(),
    locaisNomes: [],
    localIndice: new Map(),
};

let sessao = null;
let totais = null;
let marca = null;
let idPedido = 0; // a count asked for in the address (?id=), 0: the open one
let visiveis = new Int32Array(0);
let refreshes = 0;
let timer = 0;
let lendo = false;
let ocupado = false;
let completo = false; // the whole catalogue is in (else only a first screen of it)
let carga = 0; // the latest load; answers of an earlier one are dropped
const alturaLinha = 28; // as --altura-linha in contagem.css
const linhasTela = []; // the row elements reused while scrolling
// The table's geometry, read where the layout is clean anyway (a scroll's frame, a resize), so
// that a refresh writes the rows without making the browser lay the page out first.
const geometria = { topo: 0, altura: 0, cabeca: 0, medida: false };

function quantidade(v) {
    return numero(v, 6);
}

// "3 leituras", "1 contador": a count and its word.
function contagemBr(n, singular, plural) {
    return `${numero(n, 0)} ${n === 1 ? singular : plural}`;
}

// Puts a text only when it differs: an unchanged text costs the browser nothing.
function porTexto(elemento, valor) {
    if (elemento.textContent !== valor) elemento.textContent = valor;
}

function limparDados() {
    instalar(colunas({
        LINHAS: { CODIGO: [], DESCRICAO: [], ESPERADO: [], CUSTO: [] },
        CONTADOS: { LINHA: [], CONTADO: [], MOVIMENTADO: [], POR: [], LOCAIS: [] },
        CONTADORES: [],
        LOCAIS: [],
    }));
}

function indiceDe(nome, nomes, indices) {
    let i = indices.get(nome);
    if (i === undefined) {
        i = nomes.length;
        nomes.push(nome);
        indices.set(nome, i);
    }
    return i;
}

// Takes decoded columns (see contagem-colunas.js) as the whole table.
function instalar(c) {
    dados.n = c.n;
    dados.codigo = c.codigo;
    dados.esperado = c.esperado;
    dados.custo = c.custo;
    dados.contado = c.contado;
    dados.movimentado = c.movimentado;
    dados.descricoes = c.descricoes;
    dados.inicio = c.inicio;
    dados.descricaoNova = new Map();
    dados.ordenadas = c.ordenado ? c.n : 0;
    dados.extras = new Map();
    if (!c.ordenado) for (let r = 0; r < c.n; r++) dados.extras.set(c.codigo[r], r);
    dados.por = new Map();
    dados.locais = new Map();
    dados.contadores = [];
    dados.contadorIndice = new Map();
    dados.locaisNomes = [];
    dados.localIndice = new Map();
    guardarContados(c, null);
}

// The counted rows' counters and places, as the page's indices; `linhas`: each decoded row's
// row in the table (null: the same).
function guardarContados(c, linhas) {
    const contadores = c.contadores.map((n) => indiceDe(n, dados.contadores, dados.contadorIndice));
    const locais = c.nomesLocais.map((n) => indiceDe(n, dados.locaisNomes, dados.localIndice));
    for (let j = 0; j < c.linhaContada.length; j++) {
        const r = linhas ? linhas[c.linhaContada[j]] : c.linhaContada[j];
        const por = c.por[j];
        for (let k = 0; k < por.length; k += 2) por[k] = contadores[por[k]];
        dados.por.set(r, por);
        dados.locais.set(r, c.locais[j].map((l) => locais[l]));
    }
}

function linhaDe(codigo) {
    let baixo = 0;
    let alto = dados.ordenadas - 1;
    const cod = dados.codigo;
    while (baixo <= alto) {
        const meio = (baixo + alto) >> 1;
        if (cod[meio] < codigo) baixo = meio + 1;
        else if (cod[meio] > codigo) alto = meio - 1;
        else return meio;
    }
    return dados.extras.get(codigo);
}

function descricao(r) {
    const nova = dados.descricaoNova.get(r);
    return nova !== undefined ? nova : dados.descricoes.slice(dados.inicio[r], dados.inicio[r + 1]);
}

// Makes room for `n` rows in every number column (doubling, so that adding rows one refresh at
// a time stays cheap).
function reservar(n) {
    if (n <= dados.codigo.length) return;
    const capacidade = Math.max(n, dados.codigo.length * 2, 64);
    for (const k of ['codigo', 'esperado', 'custo', 'contado', 'movimentado']) {
        const maior = new dados[k].constructor(capacidade);
        maior.set(dados[k]);
        dados[k] = maior;
    }
}

// Puts the rows of a refresh's answer into the columns. Answers whether rows were added, and
// puts each row it wrote into `mudadas`.
function aplicarLinhas(resposta, mudadas) {
    const c = colunas(resposta);
    const linhas = new Int32Array(c.n);
    let novas = false;
    for (let i = 0; i < c.n; i++) {
        const codigo = c.codigo[i];
        let r = linhaDe(codigo);
        if (r === undefined) {
            r = dados.n++;
            reservar(dados.n);
            dados.codigo[r] = codigo;
            dados.extras.set(codigo, r);
            novas = true;
        }
        linhas[i] = r;
        mudadas.add(r);
        dados.descricaoNova.set(r, c.descricoes.slice(c.inicio[i], c.inicio[i + 1]));
        dados.esperado[r] = c.esperado[i];
        dados.custo[r] = c.custo[i];
        dados.contado[r] = c.contado[i];
        dados.movimentado[r] = c.movimentado[i];
        dados.por.delete(r);
        dados.locais.delete(r);
    }
    guardarContados(c, linhas);
    return novas;
}

// The filters of the window: what to show, a place, a counter. `mudadas`: after a refresh, the
// rows that changed (the others on screen keep their elements' contents).
function filtrar(mudadas) {
    const mostrar = el('mostrar').value;
    const localNome = el('local').value;
    const contadorNome = el('contador').value;
    const local = localNome ? dados.localIndice.get(localNome) : -1;
    const contador = contadorNome ? dados.contadorIndice.get(contadorNome) : -1;
    const n = dados.n;
    const saida = new Int32Array(n);
    let m = 0;
    const { contado, esperado, movimentado, por, locais } = dados;
    for (let r = 0; r < n; r++) {
        const foi = contado[r] === contado[r]; // not NaN
        switch (mostrar) {
        case 'contados': if (!foi) continue; break;
        case 'diferencas': if (!foi || Math.abs(contado[r] - esperado[r]) < 1e-9) continue; break;
        case 'naoContados': if (foi) continue; break;
        case 'movimentados': if (!movimentado[r]) continue; break;
        default: break;
        }
        if (local !== -1) {
            const l = local === undefined ? undefined : locais.get(r);
            if (!l || !l.includes(local)) continue;
        }
        if (contador !== -1) {
            const p = contador === undefined ? undefined : por.get(r);
            if (!p) continue;
            let achou = false;
            for (let k = 0; k < p.length; k += 2) if (p[k] === contador) { achou = true; break; }
            if (!achou) continue;
        }
        saida[m++] = r;
    }
    visiveis = saida.subarray(0, m);
    el('espaco').style.height = `${m * alturaLinha}px`;
    porTexto(el('quantos'), completo ? contagemBr(m, 'produto', 'produtos') : 'Carregando o catálogo…');
    // The list's length changed: the scroll place may have moved with it.
    medir();
    desenhar(mudadas instanceof Set ? mudadas : true);
}

function novaLinhaTela() {
    const linha = document.createElement('div');
    linha.className = 'linha';
    linha.setAttribute('role', 'row');
    const classes = ['num', '', 'num', 'num', 'num', 'num', 'num', '', '', ''];
    for (const c of classes) {
        const s = document.createElement('span');
        s.setAttribute('role', 'cell');
        if (c) s.className = c;
        linha.appendChild(s);
    }
    linha.r = -1; // the row it shows
    linha.pos = -1; // its place in the list
    el('espaco').appendChild(linha);
    return linha;
}

function textoPor(p) {
    if (!p) return '';
    let t = '';
    for (let k = 0; k < p.length; k += 2) {
        t += `${t ? ', ' : ''}${dados.contadores[p[k]]} (${quantidade(p[k + 1])})`;
    }
    return t;
}

function preencher(linha, r) {
    const c = linha.children;
    const foi = dados.contado[r] === dados.contado[r];
    const dif = foi ? dados.contado[r] - dados.esperado[r] : 0;
    const custo = dados.custo[r];
    const temCusto = custo === custo; // not NaN
    // To the cent, and 0 rather than -0 (a product without cost).
    const valor = Math.round(dif * (temCusto ? custo : 0) * 100) / 100 || 0;
    const texto = descricao(r);
    c[0].textContent = String(dados.codigo[r]);
    c[1].textContent = texto;
    c[1].title = texto;
    c[2].textContent = quantidade(dados.esperado[r]);
    c[3].textContent = foi ? quantidade(dados.contado[r]) : '';
    c[4].textContent = foi ? quantidade(dif) : '';
    c[5].textContent = temCusto ? dinheiro(custo) : '';
    c[6].textContent = foi ? dinheiro(valor) : '';
    c[7].textContent = textoPor(dados.por.get(r));
    const locais = dados.locais.get(r);
    c[8].textContent = locais ? locais.map((l) => dados.locaisNomes[l]).join(', ') : '';
    c[9].textContent = dados.movimentado[r] ? 'Sim' : '';
    const difArred = Math.round(dif * 1e6);
    const valorArred = Math.round(valor * 100);
    c[4].className = `num${foi && difArred > 0 ? ' sobra' : foi && difArred < 0 ? ' falta' : ''}`;
    c[6].className = `num${foi && valorArred > 0 ? ' sobra' : foi && valorArred < 0 ? ' falta' : ''}`;
    linha.className = `linha${foi ? '' : ' nao-contado'}${dados.movimentado[r] ? ' movimentado' : ''}`;
    linha.title = dados.movimentado[r]
        ? 'O estoque mudou depois da primeira leitura: conte de novo antes de aplicar.'
        : '';
}

// Reads the table's geometry (a layout, when one is due).
function medir() {
    const grade = el('grade');
    geometria.cabeca = grade.querySelector('.cabeca').offsetHeight;
    geometria.altura = grade.clientHeight;
    geometria.topo = Math.max(0, grade.scrollTop);
    geometria.medida = true;
}

// Draws the rows on screen: each element of the pool takes the row at its place; `tudo` when
// the rows' contents changed, or the set of rows that changed; otherwise only rows that moved
// into view are filled. Uses the geometry last read, and writes only what differs.
function desenhar(tudo) {
    if (!geometria.medida) medir();
    const { topo, cabeca } = geometria;
    const altura = Math.max(geometria.altura - cabeca, alturaLinha);
    const primeira = Math.max(0, Math.floor(topo / alturaLinha) - SOBRA_LINHAS);
    const ultima = Math.min(visiveis.length, Math.ceil((topo + altura) / alturaLinha) + SOBRA_LINHAS);
    const precisa = ultima - primeira;
    while (linhasTela.length < precisa) linhasTela.push(novaLinhaTela());
    for (let i = 0; i < linhasTela.length; i++) {
        const linha = linhasTela[i];
        const pos = primeira + i;
        if (pos >= ultima) {
            if (!linha.hidden) linha.hidden = true;
            continue;
        }
        const r = visiveis[pos];
        if (linha.hidden) linha.hidden = false;
        if (linha.pos !== pos) {
            linha.pos = pos;
            linha.style.transform = `translateY(${pos * alturaLinha}px)`;
        }
        if (tudo === true || (tudo && tudo.has(r)) || linha.r !== r) {
            linha.r = r;
            preencher(linha, r);
        }
    }
}

let quadroPedido = false;
function aoRolar() {
    if (quadroPedido) return;
    quadroPedido = true;
    requestAnimationFrame(() => {
        quadroPedido = false;
        medir();
        desenhar(false);
    });
}

function preencherOpcoes(select, nomes) {
    const atuais = Array.from(select.options).slice(1).map((o) => o.value);
    const ordenados = nomes.filter((n) => n !== '').sort((a, b) => a.localeCompare(b, 'pt-BR'));
    if (atuais.length === ordenados.length && atuais.every((v, i) => v === ordenados[i])) return;
    const escolhido = select.value;
    while (select.options.length > 1) select.remove(1);
    for (const n of ordenados) select.add(new Option(n, n));
    select.value = ordenados.includes(escolhido) ? escolhido : '';
}

function situacaoTexto(s) {
    const aberta = `aberta em ${s.ABERTA_EM} por ${s.ABERTA_POR}`;
    switch (s.SITUACAO) {
    case 'ABERTA': return aberta;
    case 'APLICANDO': return `sendo aplicada (${aberta})`;
    case 'APLICADA': return `aplicada em ${s.ENCERRADA_EM} por ${s.ENCERRADA_POR} (${aberta})`;
    default: return `cancelada em ${s.ENCERRADA_EM} por ${s.ENCERRADA_POR} (${aberta})`;
    }
}

function encerrada() {
    return sessao && (sessao.SITUACAO === 'APLICADA' || sessao.SITUACAO === 'CANCELADA');
}

function mostrarCabecalho() {
    const s = sessao;
    const t = totais;
    porTexto(el('sessao'), `Contagem ${s.ID}: ${s.NOME}${s.CEGA ? ' (cega)' : ''} · ${situacaoTexto(s)}`);
    const titulo = `Contagem ${s.ID}: ${s.NOME} — Tallyra`;
    if (document.title !== titulo) document.title = titulo;
    const cat = t.PRODUTOS_CATALOGO;
    const progresso = cat > 0 ? Math.min(1000, Math.floor((t.PRODUTOS_CONTADOS * 1000) / cat)) : 0;
    if (el('progresso').value !== progresso) el('progresso').value = progresso;
    const pct = cat > 0 ? numero((100 * t.PRODUTOS_CONTADOS) / cat, 1, 1) : '0';
    porTexto(el('progressoTexto'),
        `${numero(t.PRODUTOS_CONTADOS, 0)} de ${numero(cat, 0)} produtos contados (${pct}%)`);
    porTexto(el('totais'), [
        `${contagemBr(t.LEITURAS, 'leitura', 'leituras')} de ${contagemBr(t.CONTADORES, 'contador', 'contadores')}`,
        `${contagemBr(t.PRODUTOS_COM_DIFERENCA, 'produto', 'produtos')} com diferença`,
        `sobra ${dinheiro(t.VALOR_SOBRA)}`,
        `falta ${dinheiro(Math.abs(t.VALOR_FALTA))}`,
        `${contagemBr(t.MOVIMENTADOS, 'movimentado', 'movimentados')} depois da primeira leitura`,
        contagemBr(t.CODIGOS_DESCONHECIDOS, 'código não cadastrado', 'códigos não cadastrados'),
    ].join(' · '));
    const csv = endereco('api/contagem/csv', { ID: s.ID });
    if (el('exportar').getAttribute('href') !== csv) {
        el('exportar').href = csv;
        el('exportar').setAttribute('download', `contagem-${s.ID}.csv`);
        el('relatorio').href = `relatorio.html?id=${s.ID}`;
    }
    refletirEstado();
}

function refletirEstado() {
    const fechado = ocupado || !sessao || encerrada();
    if (el('encerrada').hidden !== !encerrada()) el('encerrada').hidden = !encerrada();
    if (el('aplicar').disabled !== fechado) el('aplicar').disabled = fechado;
    if (el('cancelar').disabled !== fechado) el('cancelar').disabled = fechado;
    // The filters work on the whole catalogue: closed until it is in.
    for (const id of ['mostrar', 'local', 'contador']) el(id).disabled = !completo;
}

function agora() {
    return new Date().toLocaleTimeString('pt-BR');
}

// Fetches and decodes the whole catalogue in a worker of its own, ended once it answered: the
// worker's heap (the JSON text and its parse, some 100 MB at 100.000 products) goes with it,
// and only the columns handed over stay.
function pedirCatalogo(campos) {
    // A test can have the next asks fail as a cut network fails them (sessionStorage
    // 'contagem.falhasDoCatalogo': how many).
    const falhas = Number(sessionStorage.getItem('contagem.falhasDoCatalogo') || 0);
    if (falhas > 0) {
        sessionStorage.setItem('contagem.falhasDoCatalogo', String(falhas - 1));
        return Promise.reject(new Recusa(0, 'Failed to fetch'));
    }
    return new Promise((resolver, rejeitar) => {
        const trabalhador = new Worker('contagem-catalogo.js', { type: 'module' });
        trabalhador.addEventListener('message', (evento) => {
            trabalhador.terminate();
            const d = evento.data;
            if (d.status === 401) location.href = 'entrar.html'; // the session ended
            else if (d.erro !== undefined) rejeitar(new Recusa(d.status, d.erro));
            else resolver(d);
        });
        trabalhador.addEventListener('error', () => {
            trabalhador.terminate();
            rejeitar(new Error('o leitor do catálogo parou'));
        });
        trabalhador.postMessage({ pedido: 1, endereco: new URL(endereco('api/contagem/catalogo', campos), location.href).href });
    });
}

// A test can hold the whole catalogue back (sessionStorage 'contagem.reterCatalogo'), to see
// the page work on its first screen until the event 'contagem:soltarCatalogo'.
function catalogoSolto() {
    if (!sessionStorage.getItem('contagem.reterCatalogo')) return Promise.resolve();
    return new Promise((solta) => window.addEventListener('contagem:soltarCatalogo', solta, { once: true }));
}

function mostrarContagem(resposta, c) {
    instalar(c);
    sessao = resposta.sessao;
    totais = resposta.totais;
    marca = resposta.marca;
    el('semContagem').hidden = true;
    el('contagem').hidden = false;
    mostrarCabecalho();
    preencherOpcoes(el('local'), dados.locaisNomes);
    preencherOpcoes(el('contador'), dados.contadores);
    filtrar();
}

function semContagem() {
    sessao = null;
    completo = true;
    el('contagem').hidden = true;
    el('semContagem').hidden = false;
    limparDados();
    visiveis = new Int32Array(0);
}

// The first answer: the count (the open one, or the one in the address), its figures and a
// screen of rows. The open count's is the address contagem.html preloads, asked for the same
// way so that the browser hands over what it already fetched.
async function pedirPrimeira() {
    if (idPedido) return api('api/contagem/catalogo', { ID: idPedido, PRIMEIRAS: PRIMEIRA_TELA });
    const r = await fetch(`api/contagem/catalogo?PRIMEIRAS=${PRIMEIRA_TELA}`, { credentials: 'same-origin' });
    if (r.status === 401) {
        location.href = 'entrar.html';
        return new Promise(() => {});
    }
    if (!r.ok) throw new Recusa(r.status, (await r.text()) || `Erro ${r.status}`);
    return r.json();
}

// Reads the count: first its figures and a screen of rows (`primeira`, when already asked
// for), shown at once; then the whole catalogue through the worker. Resolves when it is in.
async function carregar(primeira) {
    const esta = ++carga;
    completo = false;
    const r = await (primeira || pedirPrimeira());
    if (esta !== carga) return;
    if (!r.SESSAO) {
        semContagem();
        return;
    }
    mostrarContagem({ sessao: r.SESSAO, totais: r.TOTAIS, marca: r.MARCA }, colunas(r));
    el('estado').textContent = 'Carregando o catálogo…';
    performance.mark('contagem:primeira');
    await catalogoSolto();
    if (esta !== carga) return;
    // GZIP: the browser takes the long answer compressed (see ContagemConsole). When it does
    // not come (the network, the worker), the page says so and asks again, working on its
    // first screen meanwhile; a refusal of the service stands.
    let todo;
    for (let espera = 2000; ; espera = Math.min(espera * 2, 30000)) {
        try {
            todo = await pedirCatalogo({ ID: r.SESSAO.ID, GZIP: 1 });
            break;
        } catch (e) {
            if (esta !== carga) return;
            if (e instanceof Recusa && e.status >= 400) throw e;
            const motivo = e instanceof Recusa && e.status === 0 ? 'sem resposta do serviço' : e.message;
            el('estado').textContent = `O catálogo não chegou (${motivo}); tentando de novo…`;
            await new Promise((pronto) => setTimeout(pronto, espera));
            if (esta !== carga) return;
            el('estado').textContent = 'Carregando o catálogo…';
        }
    }
    if (esta !== carga) return;
    if (!todo.sessao) {
        semContagem();
        return;
    }
    completo = true;
    mostrarContagem(todo, todo.colunas);
    el('estado').textContent = `Atualizado às ${agora()}`;
    // For the benchmark and the browser's tools: when the whole catalogue was in.
    performance.mark('contagem:catalogo');
}

// Asks what changed since the mark and changes those rows in place.
async function atualizar() {
    if (!sessao || !completo || lendo) return;
    lendo = true;
    try {
        const campos = { ID: sessao.ID, ...marca };
        if (++refreshes % MOVIMENTADOS_A_CADA === 0) campos.MOVIMENTADOS = 1;
        const r = await api('api/contagem/mudancas', campos);
        if (!r.MUDOU) return;
        const inicio = performance.now();
        if (r.MARCA.SITUACAO !== marca.SITUACAO) {
            // Applied or cancelled elsewhere: the count is read again as it now stands.
            await carregar();
            await listarContagens();
            return;
        }
        marca = r.MARCA;
        sessao = r.SESSAO;
        totais = r.TOTAIS;
        const mudadas = new Set();
        const novas = aplicarLinhas(r, mudadas);
        if (r.MOVIMENTADOS) {
            const mov = new Set(r.MOVIMENTADOS);
            const { codigo, contado, movimentado } = dados;
            for (let i = 0; i < dados.n; i++) {
                if (contado[i] !== contado[i]) continue; // never counted
                const agora = mov.has(codigo[i]) ? 1 : 0;
                if (agora !== movimentado[i]) {
                    movimentado[i] = agora;
                    mudadas.add(i);
                }
            }
        }
        mostrarCabecalho();
        preencherOpcoes(el('local'), dados.locaisNomes);
        preencherOpcoes(el('contador'), dados.contadores);
        const semFiltro = el('mostrar').value === 'todos' && !el('local').value && !el('contador').value;
        if (semFiltro && !novas) desenhar(mudadas);
        else filtrar(mudadas);
        el('estado').textContent = `Atualizado às ${agora()}`;
        // The main thread's share of a refresh, for the benchmark and the browser's tools.
        performance.measure('contagem:atualizacao', { start: inicio, detail: { linhas: mudadas.size } });
    } catch (e) {
        el('estado').textContent = `Erro ao ler a contagem: ${e.message}`;
    } finally {
        lendo = false;
    }
}

function iniciarAtualizacao() {
    clearInterval(timer);
    timer = setInterval(() => {
        if (!document.hidden && !encerrada()) atualizar();
    }, INTERVALO_MS);
}

async function listarContagens() {
    const lista = await api('api/contagens');
    const corpo = el('listaContagens');
    corpo.replaceChildren();
    if (lista.length === 0) {
        const tr = document.createElement('tr');
        const td = document.createElement('td');
        td.colSpan = 6;
        td.className = 'fraco';
        td.textContent = 'Nenhuma contagem ainda.';
        tr.appendChild(td);
        corpo.appendChild(tr);
    }
    for (const s of lista) {
        const tr = document.createElement('tr');
        const celula = (texto, classe) => {
            const td = document.createElement('td');
            td.textContent = texto;
            if (classe) td.className = classe;
            tr.appendChild(td);
            return td;
        };
        celula(String(s.ID), 'num');
        celula(`${s.NOME}${s.CEGA ? ' (cega)' : ''}`, 'nome');
        celula({ ABERTA: 'aberta', APLICANDO: 'sendo aplicada', APLICADA: 'aplicada', CANCELADA: 'cancelada' }[s.SITUACAO] || s.SITUACAO);
        celula(`${s.ABERTA_EM} (${s.ABERTA_POR})`);
        celula(s.ENCERRADA_EM ? `${s.ENCERRADA_EM} (${s.ENCERRADA_POR})` : '');
        const acoes = celula('');
        const link = (texto, href, extra) => {
            const a = document.createElement('a');
            a.textContent = texto;
            a.href = href;
            if (extra) extra(a);
            acoes.appendChild(a);
        };
        link('Ver', `contagem.html?id=${s.ID}`);
        link('Relatório', `relatorio.html?id=${s.ID}`, (a) => { a.target = '_blank'; a.rel = 'noopener'; });
        link('CSV', endereco('api/contagem/csv', { ID: s.ID }), (a) => a.setAttribute('download', `contagem-${s.ID}.csv`));
        corpo.appendChild(tr);
    }
}

async function abrirContagem(evento) {
    evento.preventDefault();
    const nome = el('nome').value.trim();
    if (!nome) return;
    el('abrir').disabled = true;
    try {
        await enviar('api/contagem/abrir', { NOME: nome, CEGA: el('cega').checked ? 1 : 0 });
        avisar('');
        idPedido = 0;
        history.replaceState(null, '', 'contagem.html');
        await carregar();
        await listarContagens();
    } catch (e) {
        avisar(e.message);
    } finally {
        el('abrir').disabled = !el('nome').value.trim();
    }
}

// "Aplicar…": the window's confirmation, with the figures the service adds up.
async function perguntarAplicar() {
    ocupado = true;
    refletirEstado();
    try {
        const p = await api('api/contagem/aplicar', { ID: sessao.ID });
        el('aplicarTitulo').textContent = `Aplicar a contagem ${sessao.ID}: ${sessao.NOME}?`;
        el('aplicarResumo').textContent =
            `Produtos com o estoque alterado: ${numero(p.PRODUTOS_ALTERADOS, 0)}\n` +
            `Valor a custo para cima (sobra): ${dinheiro(p.VALOR_SOBRA)}\n` +
            `Valor a custo para baixo (falta): ${dinheiro(Math.abs(p.VALOR_FALTA))}\n` +
            'O estoque de cada produto contado passa a ser o estoque atual mais a diferença; ' +
            'vendas feitas depois da primeira leitura ficam.';
        const mov = p.MOVIMENTADOS;
        el('aplicarMovimentados').hidden = mov <= 0;
        el('aplicarMovimentados').textContent = mov === 1
            ? 'Atenção: 1 produto teve o estoque movimentado depois da primeira leitura; conte-o de novo antes de aplicar.'
            : `Atenção: ${numero(mov, 0)} produtos tiveram o estoque movimentado depois da primeira leitura; conte-os de novo antes de aplicar.`;
        const semNoticias = p.SEM_NOTICIAS;
        el('aplicarSemNoticias').hidden = !semNoticias;
        el('aplicarSemNoticias').textContent = semNoticias
            ? `Coletores sem notícias desde a última leitura: ${semNoticias}.\n\nEles podem guardar leituras feitas sem rede que ainda não chegaram; aplicar agora as deixa de fora. Aplique quando eles voltarem à rede.`
            : '';
        el('zerar').checked = false;
        el('zerarTexto').textContent = `Zerar o estoque dos ${numero(p.NAO_CONTADOS_COM_ESTOQUE, 0)} produtos não contados`;
        const confirmar = el('aplicarConfirmar');
        confirmar.textContent = semNoticias ? 'Aplicar assim mesmo' : 'Aplicar';
        confirmar.dataset.semAguardar = semNoticias ? '1' : '0';
        el('dlgAplicar').showModal();
        // With a silent handheld, "Voltar" is what Enter picks.
        (semNoticias ? el('aplicarVoltar') : confirmar).focus();
    } catch (e) {
        avisar(e.message);
    } finally {
        ocupado = false;
        refletirEstado();
    }
}

async function aplicarConfirmado() {
    const semAguardar = el('aplicarConfirmar').dataset.semAguardar;
    const zerar = el('zerar').checked ? 1 : 0;
    el('dlgAplicar').close();
    ocupado = true;
    refletirEstado();
    el('estado').textContent = `Aplicando a contagem ${sessao.ID} (${numero(totais.PRODUTOS_CONTADOS, 0)} produtos contados)…`;
    try {
        const a = await enviar('api/contagem/aplicar', {
            ID: sessao.ID, ZERAR_NAO_CONTADOS: zerar, SEM_AGUARDAR: semAguardar,
        });
        const msg = `Contagem aplicada: ${contagemBr(a.PRODUTOS_ALTERADOS, 'produto alterado', 'produtos alterados')}, ` +
            `${contagemBr(a.PRODUTOS_CONFIRMADOS, 'confirmado', 'confirmados')}, ` +
            `${contagemBr(a.PRODUTOS_ZERADOS, 'zerado', 'zerados')}; a custo, sobra ${dinheiro(a.VALOR_SOBRA)} ` +
            `e falta ${dinheiro(Math.abs(a.VALOR_FALTA))}.`;
        avisar(msg, 'ok');
        idPedido = sessao.ID; // the applied count stays on screen, with its reports
        await carregar();
        await listarContagens();
        el('estado').textContent = msg;
    } catch (e) {
        avisar(e.message);
        el('estado').textContent = e.message;
    } finally {
        ocupado = false;
        refletirEstado();
    }
}

function perguntarCancelar() {
    el('cancelarTexto').textContent =
        `Cancelar a contagem ${sessao.ID}: ${sessao.NOME}?\nAs leituras ficam guardadas, mas nenhum estoque será alterado e os coletores não poderão mais contar nela.`;
    el('dlgCancelar').showModal();
    el('cancelarVoltar').focus();
}

async function cancelarConfirmado() {
    el('dlgCancelar').close();
    ocupado = true;
    refletirEstado();
    try {
        await enviar('api/contagem/cancelar', { ID: sessao.ID });
        avisar('Contagem cancelada.', 'ok');
        idPedido = sessao.ID;
        await carregar();
        await listarContagens();
    } catch (e) {
        avisar(e.message);
    } finally {
        ocupado = false;
        refletirEstado();
    }
}

async function principal() {
    // For the benchmark: when the page's own script starts, after the page and its files.
    performance.mark('contagem:modulo');
    const pedido = new URLSearchParams(location.search).get('id');
    idPedido = pedido && /^\d+$/.test(pedido) ? Number(pedido) : 0;
    // The first screen is asked for beside the session: a page not signed in goes to the
    // sign-in page either way.
    const primeira = pedirPrimeira();
    primeira.catch(() => {}); // answered in carregar
    // The session is asked for beside it; the first screen does not wait for it (a page not
    // signed in leaves for the sign-in page from either answer).
    const sessaoLida = iniciar();
    const grade = el('grade');
    grade.addEventListener('scroll', aoRolar, { passive: true });
    window.addEventListener('resize', aoRolar);
    for (const id of ['mostrar', 'local', 'contador']) el(id).addEventListener('change', filtrar);
    el('nome').addEventListener('input', () => { el('abrir').disabled = !el('nome').value.trim(); });
    el('formAbrir').addEventListener('submit', abrirContagem);
    el('aplicar').addEventListener('click', perguntarAplicar);
    el('aplicarConfirmar').addEventListener('click', aplicarConfirmado);
    el('aplicarVoltar').addEventListener('click', () => el('dlgAplicar').close());
    el('cancelar').addEventListener('click', perguntarCancelar);
    el('cancelarConfirmar').addEventListener('click', cancelarConfirmado);
    el('cancelarVoltar').addEventListener('click', () => el('dlgCancelar').close());
    const leitura = carregar(primeira);
    try {
        await sessaoLida;
        await Promise.all([leitura, listarContagens()]);
    } catch (e) {
        avisar(e instanceof Recusa ? e.message : `Erro ao ler a contagem: ${e.message}`);
    }
    iniciarAtualizacao();
}

principal();
