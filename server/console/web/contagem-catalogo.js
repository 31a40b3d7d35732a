// The count page's worker: fetches the whole catalogue (about 6 MB of JSON at 100.000
// products, gzip on the wire) and decodes it into columns here, off the page's thread, so the
// page answers while it arrives. Asked with {pedido, endereco}; answers {pedido, sessao,
// totais, marca, colunas} with the arrays handed over, or {pedido, status, erro}. The page
// ends it after its answer.
import { colunas, transferiveis } from './contagem-colunas.js';

self.addEventListener('message', async (evento) => {
    const { pedido, endereco } = evento.data;
    try {
        const r = await fetch(endereco, { credentials: 'same-origin', cache: 'no-store' });
        if (!r.ok) {
            self.postMessage({ pedido, status: r.status, erro: (await r.text()) || `Erro ${r.status}` });
            return;
        }
        const resposta = await r.json();
        if (!resposta.SESSAO) {
            self.postMessage({ pedido, sessao: null });
            return;
        }
        const c = colunas(resposta);
        self.postMessage({
            pedido,
            sessao: resposta.SESSAO,
            totais: resposta.TOTAIS,
            marca: resposta.MARCA,
            colunas: c,
        }, transferiveis(c));
    } catch (e) {
        self.postMessage({ pedido, status: 0, erro: e.message });
    }
});
