// The queue of changes, in the browser's IndexedDB: every change (a movement, a price, a count
// entry, an undo) is written here first, with its operation id and the person who made it,
// and then sent by one sender, in order, in that person's name. A change sent again goes
// under the same id, which the service books once; nothing is lost when the tab closes or the
// phone restarts (what waits is sent when the page opens again).

const NOME_BANCO = 'tallyra-coletor';
let banco = null;

export function abrirBanco() {
    if (!banco) {
        banco = new Promise((ok, falha) => {
            const pedido = indexedDB.open(NOME_BANCO, 1);
            pedido.onupgradeneeded = () => {
                const db = pedido.result;
                db.createObjectStore('fila', { keyPath: 'seq', autoIncrement: true });
                db.createObjectStore('ajustes');
            };
            pedido.onsuccess = () => ok(pedido.result);
            pedido.onerror = () => falha(pedido.error);
        });
    }
    return banco;
}

// Runs `fazer(loja)` in a transaction of one store; resolves with what its last request
// answered once the transaction is committed (with `forte`, on disk).
async function naLoja(nome, modo, fazer, forte = false) {
    const db = await abrirBanco();
    return new Promise((ok, falha) => {
        const t = db.transaction(nome, modo, { durability: forte ? 'strict' : 'relaxed' });
        let resultado;
        const pedido = fazer(t.objectStore(nome));
        if (pedido) pedido.onsuccess = () => (resultado = pedido.result);
        t.oncomplete = () => ok(resultado);
        t.onerror = () => falha(t.error);
        t.onabort = () => falha(t.error || new Error('transação abortada'));
    });
}

export const guardarMudanca = (m) => naLoja('fila', 'readwrite', (l) => l.add(m), true);
export const atualizarMudanca = (m) => naLoja('fila', 'readwrite', (l) => l.put(m));
export const removerMudanca = (seq) => naLoja('fila', 'readwrite', (l) => l.delete(seq));
export const mudancas = () => naLoja('fila', 'readonly', (l) => l.getAll());
export const contarMudancas = () => naLoja('fila', 'readonly', (l) => l.count());
export const ajuste = (chave) => naLoja('ajustes', 'readonly', (l) => l.get(chave));
export const guardarAjuste = (chave, valor) =>
    naLoja('ajustes', 'readwrite', (l) => l.put(valor, chave), true);

// The first change that can go now: waiting, of a person whose session this browser holds.
function proxima(podeIr) {
    return naLoja('fila', 'readonly', (loja) => {
        const cursor = loja.openCursor();
        let achada;
        const pedido = { onsuccess: null, result: undefined };
        cursor.onsuccess = () => {
            const c = cursor.result;
            if (!c) {
                pedido.result = achada;
                pedido.onsuccess && pedido.onsuccess();
                return;
            }
            if (c.value.estado === 'aguardando' && podeIr(c.value)) {
                achada = c.value;
                pedido.result = achada;
                pedido.onsuccess && pedido.onsuccess();
                return;
            }
            c.continue();
        };
        return pedido;
    });
}

// A new change: its operation id made now, with it, so a retry repeats it.
export function novaMudanca(operacao, campos, pessoa, extra = {}) {
    const id = crypto.randomUUID();
    const momento = new Date();
    const todos = { ...campos };
    if (operacao !== 'DesfazerContagem') todos.ID_OPERACAO = id;
    todos.FEITO_EM = momento.toISOString();
    return {
        id,
        operacao,
        campos: todos,
        pessoa,
        momento: momento.getTime(),
        estado: 'aguardando',
        erro: '',
        tentativas: 0,
        ...extra,
    };
}

const PRIMEIRA_ESPERA = 2000;
const MAIOR_ESPERA = 60000;
const LIMITE_PEDIDO = 20000;
const FALHAS_ATE_RECUSAR = 5;

// The one sender: takes the oldest change that can go, sends it, and goes on; without
// network it waits 2 s, doubling up to 60 s, and goes at once when the network comes back or
// someone asks ("Enviar agora"). Events: 'mudou' (the queue changed), 'resposta' (a change was
// answered: detail {mudanca, status, texto}), 'rede' (detail: true with network, false without),
// 'sessao' (a person's session ended: detail pessoa).
export class Enviador extends EventTarget {
    constructor() {
        super();
        this.tokens = new Map();
        this.semSessao = new Set();
        this.espera = PRIMEIRA_ESPERA;
        this.relogio = null;
        this.ocupado = false;
        this.deNovo = false;
        this.semRede = false;
        this.emVoo = null; // the seq of the change on its way
        // Changes answered whose removal from the store is still being written: the next send
        // does not wait for that write, and does not take them again.
        this.saindo = new Set();
        addEventListener('online', () => this.acordar());
    }

    // The people signed in on this browser and their tokens: each change goes with its own
    // person's token.
    definirSessoes(sessoes) {
        for (const { pessoa, token } of sessoes) {
            if (this.tokens.get(pessoa) !== token) this.semSessao.delete(pessoa);
            this.tokens.set(pessoa, token);
        }
        guardarAjuste('tokens', [...this.tokens.entries()]).catch(() => {});
    }

    async carregarSessoes() {
        const guardados = await ajuste('tokens');
        for (const [pessoa, token] of guardados || []) {
            if (!this.tokens.has(pessoa)) this.tokens.set(pessoa, token);
        }
    }

    acordar() {
        if (this.relogio) clearTimeout(this.relogio);
        this.relogio = null;
        this.espera = PRIMEIRA_ESPERA;
        this.ciclo();
    }

    async ciclo() {
        if (this.ocupado) {
            this.deNovo = true;
            return;
        }
        this.ocupado = true;
        try {
            do {
                this.deNovo = false;
                const drenar = () => this.drenar();
                // One sender for every tab of this browser.
                if (navigator.locks) await navigator.locks.request('tallyra-coletor-envio', drenar);
                else await drenar();
            } while (this.deNovo && !this.relogio);
        } catch (erro) {
            console.error(erro);
            this.agendar();
        } finally {
            this.ocupado = false;
        }
    }

    emitir(tipo, detalhe) {
        this.dispatchEvent(new CustomEvent(tipo, { detail: detalhe }));
    }

    rede(com) {
        if (this.semRede === !com) return;
        this.semRede = !com;
        this.emitir('rede', com);
    }

    agendar() {
        if (this.relogio) return;
        this.relogio = setTimeout(() => {
            this.relogio = null;
            this.ciclo();
        }, this.espera);
        this.espera = Math.min(this.espera * 2, MAIOR_ESPERA);
    }

    async drenar() {
        for (;;) {
            const m = await proxima(
                (c) => !this.saindo.has(c.seq) && this.tokens.has(c.pessoa) && !this.semSessao.has(c.pessoa),
            );
            if (!m) return;
            this.emVoo = m.seq;
            let status;
            let texto;
            try {
                const r = await fetch(`api/op/${m.operacao}`, {
                    method: 'POST',
                    credentials: 'same-origin',
                    cache: 'no-store',
                    headers: { 'X-Tallyra-Token': this.tokens.get(m.pessoa) },
                    body: new URLSearchParams(m.campos),
                    signal: AbortSignal.timeout(LIMITE_PEDIDO),
                });
                status = r.status;
                texto = await r.text();
            } catch {
                this.emVoo = null;
                this.rede(false);
                this.emitir('resposta', { mudanca: m, status: 0, texto: '' });
                this.agendar();
                return;
            }
            this.emVoo = null;
            this.rede(true);
            this.espera = PRIMEIRA_ESPERA;
            if (!(await this.resposta(m, status, texto))) {
                this.agendar();
                return;
            }
        }
    }

    // What an answer does to its change; false when the sender should wait before the next.
    async resposta(m, status, texto) {
        let segue = true;
        if (status === 200) {
            this.saindo.add(m.seq);
            removerMudanca(m.seq)
                .then(() => this.emitir('mudou'))
                .finally(() => this.saindo.delete(m.seq));
        } else if (status === 401) {
            this.semSessao.add(m.pessoa);
            m.erro = `Entre de novo como ${m.pessoa} para enviar.`;
            await atualizarMudanca(m);
            this.emitir('sessao', m.pessoa);
        } else if (status === 409 && m.operacao === 'AlterarPreco' && conflitoDePreco(texto)) {
            const conflito = conflitoDePreco(texto);
            m.estado = 'conflito';
            m.precoServidor = conflito.PRECOVENDA;
            m.erro = conflito.MENSAGEM || '';
            await atualizarMudanca(m);
        } else if (status >= 400 && status < 500) {
            m.estado = 'recusada';
            m.erro = texto.trim() || `O servidor recusou a alteração (${status}).`;
            await atualizarMudanca(m);
        } else {
            m.tentativas += 1;
            m.erro = texto.trim() || `Erro ${status}`;
            if (m.tentativas >= FALHAS_ATE_RECUSAR) m.estado = 'recusada';
            else segue = false;
            await atualizarMudanca(m);
        }
        this.emitir('resposta', { mudanca: m, status, texto });
        if (status !== 200) this.emitir('mudou');
        return segue;
    }
}

function conflitoDePreco(texto) {
    try {
        const objeto = JSON.parse(texto);
        return typeof objeto.PRECOVENDA === 'number' ? objeto : null;
    } catch {
        return null;
    }
}
