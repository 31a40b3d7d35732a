// Consultar Produto: description or barcode, ten products a page, the next page loaded when
// the list's end comes into view, a thin bar while one is on its way, and a row to try again
// when one failed. A row tapped opens the audit screen, or goes back to the count that asked
// for a product.
import { codigoTexto, dinheiro, quantidade } from './numeros.js';

const POR_PAGINA = 10;
const TENTAR_DE_NOVO = 'Não foi possível carregar mais produtos. Toque para tentar de novo.';

export function iniciarPesquisa(app) {
    const { $ } = app;
    const busca = $('busca');
    const lista = $('lista');
    const modo = $('modoBusca');
    let porBarras = false;
    let termo = '';
    let pagina = 0; // the last page shown
    let acabou = false;
    let carregando = null; // AbortController of the page on its way
    let geracao = 0;
    let escolha = null; // a count waiting for a product
    let relogio = null;

    function progresso(sim) {
        $('progresso').hidden = !sim;
    }

    function linha(produto) {
        const li = document.createElement('li');
        li.className = 'produto';
        li.dataset.codigo = produto.CODIGO;
        const descricao = document.createElement('div');
        descricao.className = 'descricao';
        descricao.textContent = produto.DESCRICAO;
        const detalhes = document.createElement('div');
        detalhes.className = 'detalhes';
        const codigo = document.createElement('span');
        codigo.textContent = `${codigoTexto(produto.CODIGO)}${produto.CODBARRA ? ` · ${produto.CODBARRA}` : ''}`;
        const estoque = document.createElement('span');
        estoque.className = 'estoque';
        estoque.textContent = app.estoqueOculto() ? '' : `Estoque: ${quantidade(produto.QTD_ATUAL)}`;
        const preco = document.createElement('span');
        preco.className = 'preco';
        preco.textContent = dinheiro(produto.PRECOVENDA);
        detalhes.append(codigo, estoque, preco);
        li.append(descricao, detalhes);
        li.addEventListener('click', () => tocado(produto));
        return li;
    }

    function tocado(produto) {
        if (escolha) {
            const devolver = escolha;
            escolha = null;
            history.back();
            devolver(produto);
            return;
        }
        app.telas.auditoria.abrir(produto);
        app.ir('auditoria');
    }

    function tirarTentar() {
        for (const li of lista.querySelectorAll('li.tentar')) li.remove();
    }

    async function carregar() {
        if (carregando || acabou) return;
        const minha = geracao;
        const controle = new AbortController();
        carregando = controle;
        progresso(true);
        tirarTentar();
        let resposta;
        try {
            resposta = await app.operacao(
                'listarProduto',
                {
                    codigo: '0',
                    termo_busca: termo,
                    pagina: String(pagina + 1),
                    camerabarras: porBarras ? 'NUMEROS' : 'ALFA',
                },
                { signal: AbortSignal.any ? AbortSignal.any([controle.signal, AbortSignal.timeout(20000)]) : controle.signal },
            );
        } catch {
            resposta = null; // a newer search took its place
        }
        if (minha !== geracao) return;
        carregando = null;
        progresso(false);
        if (!resposta || resposta.status !== 200 || !Array.isArray(resposta.json)) {
            const li = document.createElement('li');
            li.className = 'tentar';
            li.textContent = TENTAR_DE_NOVO;
            li.addEventListener('click', carregar);
            lista.append(li);
            if (resposta && resposta.status === 0) app.avisar('Sem conexão com o servidor');
            else if (resposta) app.avisar(`Erro ao listar produto: ${resposta.status}`);
            return;
        }
        app.avisar('');
        pagina += 1;
        const parte = document.createDocumentFragment();
        for (const produto of resposta.json) parte.append(linha(produto));
        lista.append(parte);
        acabou = resposta.json.length < POR_PAGINA;
        $('vazio').hidden = !(acabou && pagina === 1 && resposta.json.length === 0);
        // The end still in view (a tall screen): the next page now.
        if (!acabou && fimVisivel()) carregar();
    }

    function fimVisivel() {
        const r = $('fim').getBoundingClientRect();
        return r.top < innerHeight + 200;
    }

    function pesquisar() {
        clearTimeout(relogio);
        const novo = busca.value.trim();
        geracao += 1;
        if (carregando) carregando.abort();
        carregando = null;
        termo = novo;
        pagina = 0;
        acabou = false;
        lista.replaceChildren();
        $('vazio').hidden = true;
        carregar();
    }

    busca.addEventListener('input', () => {
        clearTimeout(relogio);
        relogio = setTimeout(pesquisar, 350);
    });
    busca.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
            e.preventDefault();
            pesquisar();
        }
    });
    modo.addEventListener('click', () => {
        porBarras = !porBarras;
        modo.textContent = porBarras ? 'Barras' : 'Nome';
        busca.placeholder = porBarras ? 'Código de barras' : 'Descrição do produto';
        busca.setAttribute('inputmode', porBarras ? 'numeric' : 'text');
        busca.focus();
        if (busca.value.trim()) pesquisar();
    });
    new IntersectionObserver((entradas) => {
        if (entradas.some((e) => e.isIntersecting) && pagina > 0) carregar();
    }, { rootMargin: '200px' }).observe($('fim'));
    let oculto = app.estoqueOculto();
    document.addEventListener('contagem', () => {
        // A blind count opened or closed: the stock column follows.
        if (oculto !== app.estoqueOculto() && pagina > 0) pesquisar();
        oculto = app.estoqueOculto();
    });

    let primeira = true;
    return {
        mostrar() {
            if (primeira) {
                primeira = false;
                pesquisar();
            }
        },
        escolhendo: () => !!escolha,
        // The count asks for a product without barcode: the next row tapped goes back to it.
        escolher(devolver) {
            escolha = devolver;
        },
        desistir() {
            escolha = null;
        },
        recarregar() {
            if (!primeira) pesquisar();
        },
    };
}
