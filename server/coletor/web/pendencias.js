// Pendências: every change still in the queue (what, when, who, why it waits), "Enviar agora",
// a refused change discarded after a confirmation (or all of them at once), and the question
// about a price changed on the service meanwhile.
import { guardarMudanca, mudancas, novaMudanca, removerMudanca } from './fila.js';
import { codigoTexto, dinheiro, quantidade } from './numeros.js';

function oQue(m) {
    switch (m.operacao) {
    case 'AlterarQtde':
        return `${m.movimento === 'SAIDA' ? 'Saída de ' : 'Entrada de '}${quantidade(m.valor)}`;
    case 'AlterarPreco':
        return `Preço ${dinheiro(m.valor)}`;
    case 'RegistrarContagem':
        return `Contagem: ${quantidade(m.valor)}`;
    default:
        return 'Desfazer leitura';
    }
}

function produtoDe(m) {
    if (m.descricao) return m.descricao;
    if (m.operacao === 'RegistrarContagem' || m.operacao === 'DesfazerContagem') {
        return m.campos.CODBARRA ? `Leitura da contagem: barras ${m.campos.CODBARRA}` : `Leitura da contagem: ${m.campos.CODIGO || ''}`;
    }
    return `Produto ${codigoTexto(m.codigo)}`;
}

function estadoDe(m) {
    if (m.estado === 'recusada') return `Recusada: ${m.erro}`;
    if (m.estado === 'conflito') return `${m.erro} Toque para decidir.`;
    if (!m.erro) return 'Aguardando envio';
    return m.tentativas ? `Aguardando envio (${m.tentativas} tentativas): ${m.erro}` : `Aguardando envio: ${m.erro}`;
}

function resumo(lista) {
    if (!lista.length) return 'Nada pendente: tudo foi enviado ao servidor.';
    const recusadas = lista.filter((m) => m.estado !== 'aguardando').length;
    const pendentes = lista.length - recusadas;
    if (!pendentes) {
        return recusadas === 1 ? '1 alteração recusada pelo servidor' : `${recusadas} alterações recusadas pelo servidor`;
    }
    let texto = pendentes === 1 ? '1 alteração aguardando envio' : `${pendentes} alterações aguardando envio`;
    if (recusadas) texto += recusadas === 1 ? '; 1 recusada' : `; ${recusadas} recusadas`;
    return texto;
}

// The service holds another price than the one the person saw: keep ours (sent again, based
// on the service's price, under a new id) or leave the service's.
export async function resolverConflito(app, m) {
    const texto = `O preço foi alterado para ${dinheiro(m.precoServidor)} enquanto você estava sem rede. Manter ${dinheiro(m.valor)}?`;
    const escolha = await app.perguntar('Preço alterado', texto, [
        { texto: 'Descartar', valor: 'descartar' },
        { texto: 'Manter', valor: 'manter', principal: true },
    ]);
    if (escolha === 'manter') {
        const de_novo = novaMudanca(
            'AlterarPreco',
            { CODIGO: m.campos.CODIGO, PRECOVENDA: m.campos.PRECOVENDA, PRECO_ANTERIOR: quantidade(m.precoServidor) },
            m.pessoa,
            { descricao: m.descricao, codigo: m.codigo, valor: m.valor },
        );
        await guardarMudanca(de_novo);
    }
    await removerMudanca(m.seq);
    app.atualizarBadge();
    app.enviador.acordar();
    document.dispatchEvent(new CustomEvent('pendencias'));
}

export function iniciarPendencias(app) {
    const { $ } = app;

    async function desenhar() {
        if (app.telaAtual !== 'pendencias') return;
        const lista = await mudancas();
        $('pdResumo').textContent = resumo(lista);
        const itens = document.createDocumentFragment();
        for (const m of lista) {
            const li = document.createElement('li');
            li.className = m.estado;
            const oque = document.createElement('div');
            oque.className = 'oque';
            oque.textContent = `${produtoDe(m)} — ${oQue(m)}`;
            const quando = document.createElement('div');
            quando.className = 'quando';
            const momento = new Date(m.momento);
            quando.textContent = `${momento.toLocaleString('pt-BR', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' })} · ${m.pessoa}`;
            const estado = document.createElement('div');
            estado.className = 'estado';
            estado.textContent = estadoDe(m);
            li.append(oque, quando, estado);
            if (m.estado === 'conflito') li.addEventListener('click', () => resolverConflito(app, m));
            if (m.estado === 'recusada') li.addEventListener('click', () => descartar([m]));
            itens.append(li);
        }
        $('pdLista').replaceChildren(itens);
        const recusadas = lista.filter((m) => m.estado === 'recusada');
        const botao = $('pdDescartarRecusadas');
        botao.hidden = recusadas.length === 0;
        botao.textContent = recusadas.length === 1 ? 'Descartar a recusada' : `Descartar as ${recusadas.length} recusadas`;
        botao.onclick = () => descartar(recusadas);
    }

    async function descartar(lista) {
        const texto = lista.length === 1
            ? 'Descartar a alteração recusada pelo servidor? Ela não será enviada.'
            : `Descartar as ${lista.length} alterações recusadas pelo servidor? Elas não serão enviadas.`;
        const sim = await app.perguntar('Descartar', texto, [
            { texto: 'Cancelar', valor: false },
            { texto: 'Descartar', valor: true, principal: true },
        ]);
        if (!sim) return;
        for (const m of lista) await removerMudanca(m.seq);
        app.atualizarBadge();
        desenhar();
    }

    $('pdEnviar').addEventListener('click', () => app.enviador.acordar());
    app.enviador.addEventListener('mudou', desenhar);
    document.addEventListener('pendencias', desenhar);

    return { mostrar: desenhar };
}
