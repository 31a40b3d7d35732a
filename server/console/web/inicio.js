// Início: the service's state, the addresses and QR codes a handheld is given, the certificate's
// fingerprint, who has been talking to the service and the search copy. Read again every few
// seconds; only what changed is touched, so a QR code being scanned does not flicker.
import { iniciar, api, avisar, numero, dataHora, texto } from './comum.js';

const INTERVALO = 3000;
const $ = (id) => document.getElementById(id);

let escolhido = null; // the address whose codes are shown
let ultimo = null; // the latest answer

function porta(valor) {
    return valor ? String(valor) : 'fechada';
}

// "há 5 s", "há 3 min", "há 2 h" from a number of seconds.
function ha(segundos) {
    if (segundos === null || segundos === undefined) return '';
    if (segundos < 60) return `há ${numero(Math.floor(segundos), 0)} s`;
    if (segundos < 3600) return `há ${numero(Math.floor(segundos / 60), 0)} min`;
    return `há ${numero(Math.floor(segundos / 3600), 0)} h`;
}

function copiaTexto(c) {
    switch (c.situacao) {
    case 'pronta': {
        let t = `pronta, ${numero(c.produtos, 0)} produtos`;
        if (c.aparte) t += ` (${numero(c.aparte, 0)} mudaram depois)`;
        if (c.segundos !== null) t += `, em dia ${ha(c.segundos)}`;
        return t;
    }
    case 'montando': return 'sendo montada (as buscas vão ao banco enquanto isso)';
    case 'parada': return 'parada (serviço desligado)';
    case 'desligada': return 'desligada nesta instalação';
    case 'indisponivel': return 'indisponível para este banco';
    default: return c.situacao;
    }
}

function imagem(img, fonte) {
    if (img.getAttribute('src') !== fonte) {
        if (fonte) img.setAttribute('src', fonte);
        else img.removeAttribute('src');
    }
}

function mostrarServico(d) {
    const s = d.servico;
    const situacao = $('situacao');
    texto(situacao, s.ligado ? 'Serviço ligado' : 'Serviço desligado');
    situacao.className = `situacao ${s.ligado ? 'ligado' : 'desligado'}`;
    texto($('maquina'), d.maquina || '—');
    texto($('porta'), s.ligado ? porta(s.porta) : `desligada (${porta(s.portaColetor)} ao ligar)`);
    texto($('porta-segura'),
        s.ligado ? porta(s.portaSegura) : `desligada (${porta(s.portaSeguraColetor)} ao ligar)`);
    const banco = $('banco');
    texto(banco, s.banco === 'OK' ? 'conectado' : s.banco);
    banco.className = s.banco === 'OK' ? 'ok' : 'erro';
    const copia = $('copia');
    texto(copia, copiaTexto(d.copiaBusca) +
        (d.copiaBusca.problema ? ` — ${d.copiaBusca.problema}` : ''));
    copia.className = d.copiaBusca.problema ? 'alerta' : '';

    const avisos = [];
    if (s.aviso) avisos.push(s.aviso);
    if (s.avisoMovimentacoes) avisos.push(s.avisoMovimentacoes);
    if (s.bancoEmUso) avisos.push('O arquivo do banco está aberto por outro programa.');
    const lista = $('avisos');
    const atual = [...lista.children].map((li) => li.textContent);
    if (atual.join('\n') !== avisos.join('\n')) {
        lista.replaceChildren(...avisos.map((a) => texto(document.createElement('li'), a)));
    }
}

function mostrarEnderecos(d) {
    const enderecos = d.enderecos;
    $('sem-rede').hidden = enderecos.length > 0;
    const lista = $('lista-enderecos');
    const textos = enderecos.map((e) => e.texto || e.endereco);
    if ([...lista.children].map((li) => li.textContent).join('\n') !== textos.join('\n')) {
        lista.replaceChildren(...textos.map((t) => texto(document.createElement('li'), t)));
    }

    const select = $('endereco');
    const nomes = enderecos.map((e) => e.endereco);
    if ([...select.options].map((o) => o.value).join('\n') !== nomes.join('\n')) {
        select.replaceChildren(...nomes.map((n) => {
            const o = document.createElement('option');
            o.value = n;
            return texto(o, n);
        }));
    }
    if (!nomes.includes(escolhido)) escolhido = nomes[0] || null;
    select.value = escolhido || '';
    $('escolha').hidden = nomes.length < 2;

    const e = enderecos.find((x) => x.endereco === escolhido);
    imagem($('qr'), e ? e.qr : '');
    texto($('texto-qr'), e ? e.texto : '');
    $('fig-qr').hidden = !(e && e.qr);
    imagem($('qr-seguro'), e ? e.qrSeguro : '');
    $('fig-qr-seguro').hidden = !(e && e.qrSeguro);
}

function mostrarImpressao(d) {
    const area = $('impressao');
    const linhas = d.impressaoDigitalLinhas;
    const chave = linhas.map((l) => l.join(' ')).join('\n');
    if (area.dataset.chave === chave) return;
    area.dataset.chave = chave;
    if (!linhas.length) {
        area.replaceChildren(texto(document.createElement('p'), 'Conexão segura indisponível'));
        area.classList.add('fraco');
        return;
    }
    area.classList.remove('fraco');
    area.replaceChildren(...linhas.map((grupos) => {
        const linha = texto(document.createElement('div'), grupos.join(' '));
        linha.className = 'linha';
        return linha;
    }));
}

function mostrarConectados(d) {
    const corpo = $('conectados');
    $('ninguem').hidden = d.conectados.length > 0;
    $('tabela-conectados').hidden = d.conectados.length === 0;
    const linhas = d.conectados.map((c) => {
        const tr = document.createElement('tr');
        const celula = (valor, classe) => {
            const td = texto(document.createElement('td'), valor);
            if (classe) td.className = classe;
            tr.append(td);
        };
        celula(c.pessoa);
        celula(c.endereco);
        const quando = texto(document.createElement('td'), ha(c.segundos));
        quando.title = dataHora(c.ultimo);
        tr.append(quando);
        celula(c.operacao);
        celula(numero(c.pedidos, 0), 'num');
        return tr;
    });
    corpo.replaceChildren(...linhas);
}

async function atualizar(pedida) {
    try {
        const d = await (pedida || api('api/inicio'));
        ultimo = d;
        mostrarServico(d);
        mostrarEnderecos(d);
        mostrarImpressao(d);
        mostrarConectados(d);
        avisar('');
        document.body.dataset.carregado = 'sim';
    } catch (erro) {
        avisar(`Não foi possível ler o estado do serviço: ${erro.message}`);
    } finally {
        setTimeout(atualizar, INTERVALO);
    }
}

// The state is asked for beside the session, not after it (a browser not signed in leaves for
// the sign-in page from either answer).
const primeiro = api('api/inicio');
primeiro.catch(() => {}); // answered in atualizar
await iniciar();
$('endereco').addEventListener('change', (evento) => {
    escolhido = evento.target.value;
    if (ultimo) mostrarEnderecos(ultimo);
});
atualizar(primeiro);
