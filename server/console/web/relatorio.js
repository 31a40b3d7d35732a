// The printable "Relatório de contagem": the words and figures the service makes for the
// window's PDF, laid out for paper; the browser's "Salvar como PDF" gives the same document.
import { iniciar, api, avisar } from './comum.js';

const el = (id) => document.getElementById(id);

function paragrafo(pai, texto, classe) {
    const p = document.createElement('p');
    p.textContent = texto;
    if (classe) p.className = classe;
    pai.appendChild(p);
}

// The page's footer and the later pages' title line, in the margins of every printed page.
function margens(r) {
    const folha = Array.from(document.styleSheets).find((s) => s.href && s.href.endsWith('relatorio.css'));
    if (!folha) return;
    const aspas = (t) => `"${t.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
    try {
        folha.insertRule(`@page { @bottom-left { content: ${aspas(r.RODAPE)}; font-size: 8pt; color: #555; } ` +
            `@bottom-right { content: "Página " counter(page) " de " counter(pages); font-size: 8pt; color: #555; } ` +
            `@top-left { content: ${aspas(r.CONTINUACAO)}; font-size: 8pt; color: #555; } }`, folha.cssRules.length);
        folha.insertRule('@page :first { @top-left { content: none; } }', folha.cssRules.length);
    } catch {
        // A browser without margin boxes prints the footer line under the document instead.
        el('rodape').classList.add('sempre');
    }
}

async function principal() {
    await iniciar();
    const pedido = new URLSearchParams(location.search).get('id');
    const id = pedido && /^\d+$/.test(pedido) ? pedido : undefined;
    el('imprimir').addEventListener('click', () => window.print());
    let r;
    try {
        r = await api('api/contagem/relatorio', { ID: id });
    } catch (e) {
        avisar(e.message);
        return;
    }
    document.title = `${r.TITULO} ${r.ID} — Tallyra`;
    el('titulo').textContent = r.TITULO;
    const sessao = el('sessao');
    for (const linha of r.SESSAO) paragrafo(sessao, linha, linha ? '' : 'vazia');
    el('tituloTabela').textContent = r.TITULO_TABELA;
    const tabela = el('tabela');
    if (r.CELULAS.length === 0) {
        tabela.hidden = true;
    } else {
        const cabeca = el('colunas');
        for (const c of r.COLUNAS) {
            const th = document.createElement('th');
            th.textContent = c.TITULO;
            if (c.DIREITA) th.className = 'num';
            cabeca.appendChild(th);
        }
        const corpo = el('linhas');
        const fragmento = document.createDocumentFragment();
        r.CELULAS.forEach((celulas) => {
            const tr = document.createElement('tr');
            celulas.forEach((texto, j) => {
                const td = document.createElement('td');
                td.textContent = texto;
                if (r.COLUNAS[j].DIREITA) td.className = 'num';
                tr.appendChild(td);
            });
            fragmento.appendChild(tr);
        });
        corpo.appendChild(fragmento);
    }
    const desconhecidos = el('desconhecidos');
    for (const linha of r.DESCONHECIDOS) paragrafo(desconhecidos, linha);
    el('declaracao').textContent = r.DECLARACAO;
    el('assinatura').textContent = r.ASSINATURA;
    el('data').textContent = r.DATA;
    el('rodape').textContent = r.RODAPE;
    margens(r);
    el('documento').hidden = false;
}

principal();
