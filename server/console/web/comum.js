// What every page of the console shares: the session, asking the service, Brazilian numbers
// and the menu. A page imports what it needs:
//   import { iniciar, api, enviar, numero, dinheiro, dataHora, texto } from './comum.js';

let sessao = null; // { pessoa, token } once known

// Starts a page: learns who is signed in (or goes to the sign-in page), marks the page's
// entry in the menu and wires "Sair". Resolves with { pessoa }.
export async function iniciar() {
    const resposta = await fetch('api/sessao', { credentials: 'same-origin', cache: 'no-store' });
    if (resposta.status === 401) {
        irParaEntrar();
        return new Promise(() => {}); // the page is leaving
    }
    if (!resposta.ok) throw new Error(await resposta.text());
    sessao = await resposta.json();
    const aqui = location.pathname.split('/').pop() || 'index.html';
    for (const link of document.querySelectorAll('nav.menu a')) {
        if (link.getAttribute('href') === aqui) link.setAttribute('aria-current', 'page');
    }
    const quem = document.getElementById('pessoa');
    if (quem) quem.textContent = sessao.pessoa;
    const sair = document.getElementById('sair');
    if (sair) {
        sair.addEventListener('click', async (evento) => {
            evento.preventDefault();
            try {
                await enviar('sair', {});
            } finally {
                location.href = 'entrar.html';
            }
        });
    }
    return { pessoa: sessao.pessoa };
}

function irParaEntrar() {
    location.href = 'entrar.html';
}

// The error of a refused request: the service's Portuguese text.
export class Recusa extends Error {
    constructor(status, texto) {
        super(texto);
        this.status = status;
    }
}

async function resposta(r) {
    if (r.status === 401) {
        irParaEntrar();
        return new Promise(() => {});
    }
    if (!r.ok) throw new Recusa(r.status, (await r.text()) || `Erro ${r.status}`);
    const tipo = r.headers.get('Content-Type') || '';
    return tipo.startsWith('application/json') ? r.json() : r.text();
}

function consulta(campos) {
    const p = new URLSearchParams();
    for (const [nome, valor] of Object.entries(campos || {})) {
        if (valor !== undefined && valor !== null && valor !== '') p.set(nome, String(valor));
    }
    const texto = p.toString();
    return texto ? `?${texto}` : '';
}

// A read: GET of `caminho` (relative to /console/, e.g. 'api/contagem') with `campos` in the
// query. Resolves with the JSON (or the text) of the answer; rejects with a Recusa.
export async function api(caminho, campos, opcoes = {}) {
    const r = await fetch(caminho + consulta(campos), {
        credentials: 'same-origin',
        cache: 'no-store',
        signal: opcoes.signal,
    });
    return resposta(r);
}

// A change: POST of `campos` as a form to `caminho`, with the session's token.
export async function enviar(caminho, campos) {
    const corpo = new URLSearchParams();
    for (const [nome, valor] of Object.entries(campos || {})) {
        if (valor !== undefined && valor !== null) corpo.set(nome, String(valor));
    }
    const r = await fetch(caminho, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'X-Tallyra-Token': sessao ? sessao.token : '' },
        body: corpo,
    });
    return resposta(r);
}

// The address of a download (CSV) with its fields: a link the browser follows with the cookie.
export function endereco(caminho, campos) {
    return caminho + consulta(campos);
}

const formatos = new Map();
// A number the Brazilian way: 1.234,5 (at most `casas` decimals, at least `minimo`).
export function numero(valor, casas = 3, minimo = 0) {
    if (valor === null || valor === undefined || Number.isNaN(valor)) return '';
    const chave = `${casas}/${minimo}`;
    let f = formatos.get(chave);
    if (!f) {
        f = new Intl.NumberFormat('pt-BR', {
            maximumFractionDigits: casas,
            minimumFractionDigits: minimo,
        });
        formatos.set(chave, f);
    }
    return f.format(valor);
}

// Money: 1.234,50 (no currency sign, as the window shows prices).
export function dinheiro(valor) {
    return numero(valor, 2, 2);
}

// A moment as "18/12/2026 14:05:09" from the service's ISO text or a Date.
export function dataHora(valor) {
    if (!valor) return '';
    const d = valor instanceof Date ? valor : new Date(valor);
    if (Number.isNaN(d.getTime())) return String(valor);
    return d.toLocaleString('pt-BR');
}

// Text put in the page as text, never as markup.
export function texto(elemento, valor) {
    elemento.textContent = valor === null || valor === undefined ? '' : String(valor);
    return elemento;
}

// Shows a message in the page's message area (role="status"): kind 'erro' or 'ok'.
export function avisar(mensagem, tipo = 'erro') {
    const area = document.getElementById('aviso');
    if (!area) return;
    area.textContent = mensagem || '';
    area.className = mensagem ? `aviso ${tipo}` : 'aviso';
}
