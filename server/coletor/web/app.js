// The collector in a phone's browser: who is signed in, the title bar (the person's name, the
// badge of what waits), the menu, the screens by the address's #, the count open on the
// service, and the service worker that lets the pages load without network.
import { Enviador, abrirBanco, ajuste, contarMudancas, guardarAjuste } from './fila.js';
import { iniciarPesquisa } from './pesquisa.js';
import { iniciarAuditoria } from './auditoria.js';
import { iniciarContagem } from './contagem.js';
import { iniciarPendencias } from './pendencias.js';

const $ = (id) => document.getElementById(id);

const app = {
    sessao: null, // { pessoa, token, sessoes }
    contagem: null, // the count open: { ID, NOME, CEGA, GERENTE }, or null
    enviador: new Enviador(),
    semRede: false,
    telas: {},
    $,

    // One of the handhelds' reads (listing, the count open, this person's entries), at once
    // and in the current person's name. Resolves { status, texto, json } (status 0: no
    // network).
    async operacao(nome, campos = {}, opcoes = {}) {
        let r;
        try {
            r = await fetch(`api/op/${nome}`, {
                method: 'POST',
                credentials: 'same-origin',
                cache: 'no-store',
                headers: { 'X-Tallyra-Token': app.sessao ? app.sessao.token : '' },
                body: new URLSearchParams(campos),
                signal: opcoes.signal || AbortSignal.timeout(20000),
            });
        } catch (erro) {
            if (erro && erro.name === 'AbortError') throw erro;
            marcarRede(false);
            return { status: 0, texto: '', json: null };
        }
        marcarRede(true);
        const texto = await r.text();
        if (r.status === 401) irParaEntrar('sessao');
        notarContagem(r.headers.get('Tallyra-Contagem'));
        let json = null;
        if ((r.headers.get('Content-Type') || '').startsWith('application/json')) {
            try {
                json = JSON.parse(texto);
            } catch {
                json = null;
            }
        }
        return { status: r.status, texto, json };
    },

    // Whether the screens may show a stock: not to a counter during a blind count.
    estoqueOculto() {
        return !!(app.contagem && app.contagem.CEGA && !app.contagem.GERENTE);
    },

    ir(tela) {
        location.hash = tela === 'pesquisa' ? '' : `#${tela}`;
    },

    avisar(texto, tipo = 'erro') {
        const area = $('aviso');
        area.textContent = texto || '';
        area.className = texto ? `aviso ${tipo}` : 'aviso';
    },

    // Asks a question with buttons [{ texto, valor, principal }]; resolves with the value.
    perguntar(titulo, texto, botoes) {
        return new Promise((ok) => {
            $('pgTitulo').textContent = titulo;
            $('pgTexto').textContent = texto;
            const area = $('pgBotoes');
            area.replaceChildren();
            for (const b of botoes) {
                const botao = document.createElement('button');
                botao.type = 'button';
                botao.textContent = b.texto;
                if (b.principal) botao.className = 'principal';
                botao.addEventListener('click', () => {
                    $('pergunta').hidden = true;
                    ok(b.valor);
                });
                area.append(botao);
            }
            $('pergunta').hidden = false;
            area.lastChild.focus();
        });
    },

    atualizarBadge,
};

function irParaEntrar(erro) {
    // Not while the queue's store is being made: a page left in the middle of that would hold
    // the next page's opening of the store.
    const ir = () => (location.href = erro ? `entrar.html?erro=${erro}` : 'entrar.html');
    abrirBanco().then(ir, ir);
}

function marcarRede(com) {
    if (app.semRede === !com) return;
    app.semRede = !com;
    mostrarUsuario();
    // A request that got through: what waits goes now rather than after its back-off.
    if (com && app.enviador.semRede) app.enviador.acordar();
}

function mostrarUsuario() {
    const linha = $('usuario');
    linha.replaceChildren();
    if (!app.sessao) return;
    linha.append(`Usuário: ${app.sessao.pessoa}`);
    if (app.semRede || app.enviador.semRede) {
        const semRede = document.createElement('span');
        semRede.className = 'semrede';
        semRede.textContent = ' · Sem rede';
        linha.append(semRede);
    }
}

let atualizandoBadge = null;
async function atualizarBadge() {
    if (atualizandoBadge) return atualizandoBadge;
    atualizandoBadge = (async () => {
        try {
            const quantas = await contarMudancas();
            const badge = $('badge');
            badge.textContent = String(quantas);
            badge.hidden = quantas === 0;
            badge.setAttribute('aria-label', `Pendências: ${quantas}`);
        } finally {
            atualizandoBadge = null;
        }
    })();
    return atualizandoBadge;
}

// --- the count open on the service ---------------------------------------------------------
let contagemConhecida = null; // the id the replies' header named last
let perguntaContagem = null;

function notarContagem(cabecalho) {
    if (cabecalho === null || cabecalho === contagemConhecida) return;
    contagemConhecida = cabecalho;
    lerContagem();
}

async function lerContagem() {
    if (perguntaContagem) return perguntaContagem;
    perguntaContagem = (async () => {
        try {
            const { status, json } = await app.operacao('contagemAberta');
            if (status !== 200 || !json) return;
            const antes = app.contagem;
            app.contagem = json.ID ? json : null;
            $('irContagem').hidden = !app.contagem;
            if ((antes && antes.ID) !== (app.contagem && app.contagem.ID)) {
                document.dispatchEvent(new CustomEvent('contagem', { detail: { antes } }));
            }
        } finally {
            perguntaContagem = null;
        }
    })();
    return perguntaContagem;
}

// --- screens --------------------------------------------------------------------------------
const titulos = {
    pesquisa: 'Consultar Produto',
    auditoria: 'Alterar Estoque',
    contagem: 'Contagem',
    pendencias: 'Pendências',
};

function telaDoEndereco() {
    const nome = location.hash.replace('#', '');
    return titulos[nome] ? nome : 'pesquisa';
}

function mostrarTela() {
    let nome = telaDoEndereco();
    if (nome === 'auditoria' && !app.telas.auditoria.temProduto()) nome = 'pesquisa';
    if (nome === 'contagem' && !app.contagem) nome = 'pesquisa';
    for (const t of Object.keys(titulos)) {
        $(`tela${t[0].toUpperCase()}${t.slice(1)}`).hidden = t !== nome;
    }
    $('titulo').textContent = titulos[nome];
    $('voltar').hidden = nome === 'pesquisa' && !app.telas.pesquisa.escolhendo();
    $('opcoes').hidden = true;
    app.avisar('');
    app.telaAtual = nome;
    app.telas[nome].mostrar && app.telas[nome].mostrar();
}

function ligarMenu() {
    $('menu').addEventListener('click', () => {
        $('opcoes').hidden = !$('opcoes').hidden;
    });
    document.addEventListener('click', (e) => {
        if (!e.target.closest('#opcoes') && !e.target.closest('#menu')) $('opcoes').hidden = true;
    });
    $('irContagem').addEventListener('click', () => app.ir('contagem'));
    $('irPendencias').addEventListener('click', () => app.ir('pendencias'));
    $('badge').addEventListener('click', () => app.ir('pendencias'));
    $('trocarUsuario').addEventListener('click', () => (location.href = 'entrar.html?trocar=1'));
    $('sair').addEventListener('click', async () => {
        try {
            await fetch('sair', {
                method: 'POST',
                credentials: 'same-origin',
                headers: { 'X-Tallyra-Token': app.sessao.token },
            });
        } finally {
            irParaEntrar();
        }
    });
    $('voltar').addEventListener('click', () => history.back());
}

// --- the session ----------------------------------------------------------------------------
async function carregarSessao() {
    let r;
    try {
        r = await fetch('api/sessao', { credentials: 'same-origin', cache: 'no-store' });
    } catch {
        // Without network the page goes on with who was signed in last on this handheld.
        app.sessao = await ajuste('sessao');
        if (!app.sessao) irParaEntrar();
        app.semRede = true;
        return;
    }
    if (r.status === 401) {
        irParaEntrar();
        return new Promise(() => {});
    }
    app.sessao = await r.json();
    app.enviador.definirSessoes(app.sessao.sessoes || [app.sessao]);
    await guardarAjuste('sessao', app.sessao);
    localStorage.setItem('coletor.pessoa', app.sessao.pessoa);
}

// --- loading without network ----------------------------------------------------------------
// The service worker keeps the pages, so a handheld restarted without network still counts;
// the browser registers one only where it trusts the service's certificate. Whether it does is
// told to the service (which may then stop offering to install its authority), and without it
// the person is told once that the page must stay open.
async function registrarTrabalhador() {
    let confiavel = false;
    if ('serviceWorker' in navigator && isSecureContext) {
        try {
            await navigator.serviceWorker.register('sw.js', { scope: './' });
            confiavel = true;
        } catch {
            confiavel = false;
        }
    }
    try {
        // Without credentials: a service without that route asks for a password (401 with a
        // challenge), and the browser would open its own password box over the collector.
        await fetch('/ca/situacao', {
            method: 'POST',
            credentials: 'omit',
            body: new URLSearchParams({ confiavel: confiavel ? '1' : '0' }),
        });
    } catch {
        // the report is a courtesy: its failure changes nothing here
    }
    if (!confiavel && !localStorage.getItem('coletor.avisoSemCache')) {
        localStorage.setItem('coletor.avisoSemCache', '1');
        app.avisar(
            'Este aparelho não confia no certificado do serviço: sem rede, o coletor só continua ' +
                'enquanto esta página ficar aberta.',
            'info',
        );
    }
}

// The store's connection closed when the page is left, so that it never holds another page's.
addEventListener('pagehide', () => abrirBanco().then((db) => db.close(), () => {}));
// Brought back from the browser's back-and-forward cache, the page starts again with it open.
addEventListener('pageshow', (e) => {
    if (e.persisted) location.reload();
});

async function iniciar() {
    // The session asked for while the queue's store opens.
    const sessao = carregarSessao();
    await abrirBanco();
    await app.enviador.carregarSessoes();
    await sessao;
    mostrarUsuario();
    ligarMenu();
    app.enviador.addEventListener('mudou', atualizarBadge);
    app.enviador.addEventListener('rede', () => mostrarUsuario());
    app.enviador.addEventListener('sessao', (e) => {
        if (app.sessao && e.detail === app.sessao.pessoa) irParaEntrar('sessao');
    });
    app.telas.pesquisa = iniciarPesquisa(app);
    app.telas.auditoria = iniciarAuditoria(app);
    app.telas.contagem = iniciarContagem(app);
    app.telas.pendencias = iniciarPendencias(app);
    addEventListener('hashchange', mostrarTela);
    // The list first; whether a count is open comes beside it (the screen asked for in the
    // address waits for it: the count screen needs it).
    const contagem = lerContagem();
    if (telaDoEndereco() !== 'pesquisa') await contagem;
    mostrarTela();
    atualizarBadge();
    app.enviador.acordar();
    // An idle handheld looks for a count opened or closed now and then.
    setInterval(() => {
        if (document.visibilityState === 'visible') lerContagem();
    }, 5000);
    document.body.dataset.pronto = '1';
    registrarTrabalhador();
}

iniciar();
window.coletor = app; // for the tests and the benchmarks
