// The count page: the count open (or one chosen from the list), its progress and figures, and
// every product of the catalogue in a table that holds only the rows on screen. The catalogue is
// read once into compact arrays; every 1,5 s the page asks what changed since its mark and
// changes those rows in place, so the table keeps its place. Filters run in the page.
import { iniciar, api, enviar, endereco, numero, dinheiro, avisar, Recusa } from './comum.js';

const INTERVALO_MS = 1500;
// Every this many refreshes the service is also asked which counted products' stock moved
// (a sale at the till is not in the journal).
const MOVIMENTADOS_A_CADA = 6;
const SOBRA_LINHAS = 8; // rows drawn beyond the screen's edges

const el = (id) => document.getElementById(id);

// The catalogue, one array per column; row i of each is one product.
const dados = {
    codigo: [],
    descricao: [],
    esperado: [],
    custo: [], // null: no cost
    contado: [], // NaN: never counted
    movimentado: [],
    por: [], // [counter, quantity, ...] with counters as indices into `contadores`, or null
    locais: [], // [place, ...] as indices into `locais`, or null
    linhaDe: new Map(), // code -> row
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
const alturaLinha = 28; // as --altura-linha in contagem.css
const linhasTela = []; // the row elements reused while scrolling

function quantidade(v) {
    return numero(v, 6);
}

// "3 leituras", "1 contador": a count and its word.
function contagemBr(n, singular, plural) {
    return `${numero(n, 0)} ${n === 1 ? singular : plural}`;
}

function limparDados() {
    for (const k of ['codigo', 'descricao', 'esperado', 'custo', 'contado', 'movimentado', 'por', 'locais']) {
        dados[k] = [];
    }
    dados.linhaDe = new Map();
    dados.contadores = [];
    dados.contadorIndice = new Map();
    dados.locaisNomes = [];
    dados.localIndice = new Map();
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

// Puts the rows of a reply (the whole catalogue, or what changed) into the arrays. Answers
// whether rows were added, and puts each row it wrote into `mudadas` when given.
function aplicarLinhas(resposta, mudadas) {
    const L = resposta.LINHAS;
    const C = resposta.CONTADOS;
    const contadores = resposta.CONTADORES.map((n) => indiceDe(n, dados.contadores, dados.contadorIndice));
    const locais = resposta.LOCAIS.map((n) => indiceDe(n, dados.locaisNomes, dados.localIndice));
    const linhas = new Int32Array(L.CODIGO.length);
    let novas = false;
    for (let i = 0; i < L.CODIGO.length; i++) {
        const codigo = L.CODIGO[i];
        let r = dados.linhaDe.get(codigo);
        if (r === undefined) {
            r = dados.codigo.length;
            dados.linhaDe.set(codigo, r);
            dados.codigo.push(codigo);
            novas = true;
        }
        linhas[i] = r;
        if (mudadas) mudadas.add(r);
        dados.descricao[r] = L.DESCRICAO[i];
        dados.esperado[r] = L.ESPERADO[i];
        dados.custo[r] = L.CUSTO[i];
        dados.contado[r] = NaN;
        dados.movimentado[r] = 0;
        dados.por[r] = null;
        dados.locais[r] = null;
    }
    for (let j = 0; j < C.LINHA.length; j++) {
        const r = linhas[C.LINHA[j]];
        dados.contado[r] = C.CONTADO[j];
        dados.movimentado[r] = C.MOVIMENTADO[j];
        const por = C.POR[j];
        for (let k = 0; k < por.length; k += 2) por[k] = contadores[por[k]];
        dados.por[r] = por;
        dados.locais[r] = C.LOCAIS[j].map((l) => locais[l]);
    }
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
    const n = dados.codigo.length;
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
            if (local === undefined || !locais[r] || !locais[r].includes(local)) continue;
        }
        if (contador !== -1) {
            const p = por[r];
            if (contador === undefined || !p) continue;
            let achou = false;
            for (let k = 0; k < p.length; k += 2) if (p[k] === contador) { achou = true; break; }
            if (!achou) continue;
        }
        saida[m++] = r;
    }
    visiveis = saida.subarray(0, m);
    el('espaco').style.height = `${m * alturaLinha}px`;
    el('quantos').textContent = contagemBr(m, 'produto', 'produtos');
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
    linha.dataset.r = '-1';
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
    // To the cent, and 0 rather than -0 (a product without cost).
    const valor = Math.round(dif * (custo ?? 0) * 100) / 100 || 0;
    c[0].textContent = String(dados.codigo[r]);
    c[1].textContent = dados.descricao[r];
    c[1].title = dados.descricao[r];
    c[2].textContent = quantidade(dados.esperado[r]);
    c[3].textContent = foi ? quantidade(dados.contado[r]) : '';
    c[4].textContent = foi ? quantidade(dif) : '';
    c[5].textContent = custo === null || custo === undefined ? '' : dinheiro(custo);
    c[6].textContent = foi ? dinheiro(valor) : '';
    c[7].textContent = textoPor(dados.por[r]);
    c[8].textContent = dados.locais[r] ? dados.locais[r].map((l) => dados.locaisNomes[l]).join(', ') : '';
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

// Draws the rows on screen: each element of the pool takes the row at its place; `tudo` when
// the rows' contents changed, or the set of rows that changed; otherwise only rows that moved
// into view are filled.
function desenhar(tudo) {
    const grade = el('grade');
    const cabeca = grade.querySelector('.cabeca').offsetHeight;
    const topo = Math.max(0, grade.scrollTop);
    const altura = Math.max(grade.clientHeight - cabeca, alturaLinha);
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
        linha.hidden = false;
        linha.style.transform = `translateY(${pos * alturaLinha}px)`;
        if (tudo === true || (tudo && tudo.has(r)) || linha.dataset.r !== String(r)) {
            linha.dataset.r = String(r);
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
    el('sessao').textContent = `Contagem ${s.ID}: ${s.NOME}${s.CEGA ? ' (cega)' : ''} · ${situacaoTexto(s)}`;
    document.title = `Contagem ${s.ID}: ${s.NOME} — Tallyra`;
    const cat = t.PRODUTOS_CATALOGO;
    el('progresso').value = cat > 0 ? Math.min(1000, Math.floor((t.PRODUTOS_CONTADOS * 1000) / cat)) : 0;
    const pct = cat > 0 ? numero((100 * t.PRODUTOS_CONTADOS) / cat, 1, 1) : '0';
    el('progressoTexto').textContent =
        `${numero(t.PRODUTOS_CONTADOS, 0)} de ${numero(cat, 0)} produtos contados (${pct}%)`;
    el('totais').textContent = [
        `${contagemBr(t.LEITURAS, 'leitura', 'leituras')} de ${contagemBr(t.CONTADORES, 'contador', 'contadores')}`,
        `${contagemBr(t.PRODUTOS_COM_DIFERENCA, 'produto', 'produtos')} com diferença`,
        `sobra ${dinheiro(t.VALOR_SOBRA)}`,
        `falta ${dinheiro(Math.abs(t.VALOR_FALTA))}`,
        `${contagemBr(t.MOVIMENTADOS, 'movimentado', 'movimentados')} depois da primeira leitura`,
        contagemBr(t.CODIGOS_DESCONHECIDOS, 'código não cadastrado', 'códigos não cadastrados'),
    ].join(' · ');
    el('exportar').href = endereco('api/contagem/csv', { ID: s.ID });
    el('exportar').setAttribute('download', `contagem-${s.ID}.csv`);
    el('relatorio').href = `relatorio.html?id=${s.ID}`;
    refletirEstado();
}

function refletirEstado() {
    el('encerrada').hidden = !encerrada();
    el('aplicar').disabled = ocupado || !sessao || encerrada();
    el('cancelar').disabled = ocupado || !sessao || encerrada();
}

function agora() {
    return new Date().toLocaleTimeString('pt-BR');
}

// Reads the whole catalogue with the count (the open one, or the one in the address).
async function carregar() {
    // GZIP: the browser takes the long answer compressed (see ContagemConsole).
    const resposta = await api('api/contagem/catalogo', { ID: idPedido || undefined, GZIP: 1 });
    if (!resposta.SESSAO) {
        sessao = null;
        el('contagem').hidden = true;
        el('semContagem').hidden = false;
        limparDados();
        visiveis = new Int32Array(0);
        return;
    }
    limparDados();
    sessao = resposta.SESSAO;
    totais = resposta.TOTAIS;
    marca = resposta.MARCA;
    aplicarLinhas(resposta);
    el('semContagem').hidden = true;
    el('contagem').hidden = false;
    mostrarCabecalho();
    preencherOpcoes(el('local'), dados.locaisNomes);
    preencherOpcoes(el('contador'), dados.contadores);
    filtrar();
    el('estado').textContent = `Atualizado às ${agora()}`;
}

// Asks what changed since the mark and changes those rows in place.
async function atualizar() {
    if (!sessao || lendo) return;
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
            for (let i = 0; i < codigo.length; i++) {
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
        performance.measure('contagem:atualizacao', { start: inicio });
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
    await iniciar();
    const pedido = new URLSearchParams(location.search).get('id');
    idPedido = pedido && /^\d+$/.test(pedido) ? Number(pedido) : 0;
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
    try {
        await carregar();
        await listarContagens();
    } catch (e) {
        avisar(e instanceof Recusa ? e.message : `Erro ao ler a contagem: ${e.message}`);
    }
    iniciarAtualizacao();
}

principal();
