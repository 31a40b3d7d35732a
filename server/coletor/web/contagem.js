// Contagem: counting by scanning, place by place. The code field keeps the focus for a
// keyboard-wedge scanner: what it holds when Enter or Tab comes is one read (a barcode of any
// length, or "#15" for a product code typed by hand); no soft keyboard opens over it. Each read
// is one entry of the quantity shown at the place typed under "Local", written to the queue
// and sent in order; the panel shows the service's answer ("Contado: 12 (ana 8, bia 4)", or
// "Sua contagem: 3" in a blind count, who counted it before, or a red line), with a beep or a
// low double buzz. The latest ten entries are listed, each with "Desfazer".
import { guardarMudanca, mudancas, novaMudanca, removerMudanca } from './fila.js';
import { codigoTexto, lerNumero, quantidade } from './numeros.js';
import { bipe, zumbido } from './som.js';

const ULTIMAS = 10;
const MAX_CODIGO = 60;
const ESPERA_SEM_REDE = 1000;

export function textoContado(r) {
    if (typeof r.CONTADO !== 'number') return '';
    const texto = `Contado: ${quantidade(r.CONTADO)}`;
    if (!Array.isArray(r.CONTADO_POR) || !r.CONTADO_POR.length) return texto;
    return `${texto} (${r.CONTADO_POR.map((c) => `${c.USUARIO} ${quantidade(c.QTDE)}`).join(', ')})`;
}

export function textoJaContado(r, usuario) {
    const antes = r.JA_CONTADO_POR || [];
    if (!antes.length) return '';
    const partes = antes.map((a) => `por ${a.USUARIO === usuario ? 'você' : a.USUARIO}${a.LOCAL ? ` em ${a.LOCAL}` : ''}`);
    const ultima = partes.pop();
    const lista = partes.length ? `${partes.join(', ')} e ${ultima}` : ultima;
    return `Já contado ${lista}: esta contagem será somada`;
}

export function iniciarContagem(app) {
    const { $ } = app;
    const campo = $('ctCodigo');
    let qtde = 1;
    let somarUm = localStorage.getItem('coletor.somarUm') === '1';
    let linhas = []; // the latest entries, newest first: { id, seq, pessoa, texto, estado, hora }
    let contagemDasLinhas = null;
    const aguardando = new Map(); // id → { inicio, pedidoTexto } of reads on their way

    $('ctLocal').value = localStorage.getItem('coletor.local') || '';
    $('ctSomarUm').checked = somarUm;

    function mostrarQtde() {
        $('ctQtde').value = quantidade(somarUm ? 1 : qtde);
        $('ctQtde').disabled = somarUm;
    }
    mostrarQtde();

    function focar() {
        if (app.telaAtual === 'contagem' && $('pergunta').hidden) campo.focus({ preventScroll: true });
    }

    function painel({ produto = '', contado = '', meu = '', ja = '', erro = '' }) {
        $('ctProduto').textContent = produto;
        $('ctContado').textContent = contado;
        $('ctMeu').textContent = meu;
        $('ctJaContado').textContent = ja;
        $('ctErro').textContent = erro;
    }

    function desenharLinhas() {
        const lista = $('ctLeituras');
        const itens = document.createDocumentFragment();
        for (const l of linhas.slice(0, ULTIMAS)) {
            const li = document.createElement('li');
            li.className = l.estado;
            li.dataset.id = l.id;
            const texto = document.createElement('span');
            texto.className = 'texto';
            texto.textContent = l.texto;
            const estado = document.createElement('span');
            estado.className = 'estado';
            estado.textContent = {
                aguardando: 'aguardando envio',
                contada: l.hora || '',
                recusada: l.erro || 'não contada',
                desfeita: 'desfeita',
            }[l.estado];
            texto.append(estado);
            li.append(texto);
            if (l.estado === 'aguardando' || l.estado === 'contada') {
                const botao = document.createElement('button');
                botao.type = 'button';
                botao.textContent = 'Desfazer';
                botao.addEventListener('click', () => desfazer(l));
                li.append(botao);
            }
            itens.append(li);
        }
        lista.replaceChildren(itens);
        $('ctSemLeituras').hidden = linhas.length > 0;
    }

    function hora() {
        return new Date().toLocaleTimeString('pt-BR');
    }

    // A read: the field's value when Enter or Tab came.
    async function ler(lido) {
        const inicio = performance.now();
        const texto = lido.trim();
        if (!texto) return;
        if (!app.contagem) {
            painel({ erro: 'Nenhuma contagem aberta.' });
            zumbido();
            return;
        }
        const campos = {};
        let codigoLido;
        if (texto.startsWith('#')) {
            const digitos = texto.slice(1).trim();
            if (!/^\d{1,18}$/.test(digitos)) {
                painel({ erro: `Código inválido: ${texto}` });
                zumbido();
                return;
            }
            campos.CODIGO = codigoTexto(digitos);
            codigoLido = campos.CODIGO;
        } else {
            if (texto.length > MAX_CODIGO) {
                painel({ erro: 'Código de barras com mais de 60 caracteres.' });
                zumbido();
                return;
            }
            campos.CODBARRA = texto;
            codigoLido = texto;
        }
        const quanto = somarUm ? 1 : qtde;
        // A typed quantity is for one read; the next counts 1 again unless typed anew.
        qtde = 1;
        mostrarQtde();
        const local = $('ctLocal').value.trim();
        campos.QTDE = quantidade(quanto);
        if (local) campos.LOCAL = local;
        campos.ID_CONTAGEM = String(app.contagem.ID);
        const pedidoTexto = [codigoLido, quantidade(quanto), local].filter(Boolean).join(' · ');
        const m = novaMudanca('RegistrarContagem', campos, app.sessao.pessoa, {
            valor: quanto,
            idContagem: app.contagem.ID,
        });
        const linha = { id: m.id, pessoa: m.pessoa, texto: pedidoTexto, estado: 'aguardando' };
        linhas.unshift(linha);
        linhas = linhas.slice(0, ULTIMAS * 3);
        desenharLinhas();
        aguardando.set(m.id, { inicio, pedidoTexto });
        linha.seq = await guardarMudanca(m);
        app.atualizarBadge();
        app.enviador.acordar();
        setTimeout(() => {
            if (linha.estado === 'aguardando' && aguardando.has(m.id) && linhas[0] === linha) {
                painel({ ja: `${pedidoTexto} — sem rede, será enviada` });
            }
        }, ESPERA_SEM_REDE);
    }

    function respondida(e) {
        const { mudanca: m, status, texto } = e.detail;
        if (m.operacao !== 'RegistrarContagem' && m.operacao !== 'DesfazerContagem') return;
        if (status === 0) return; // no network: it waits, and the panel says so after a second
        const alvo = m.operacao === 'RegistrarContagem' ? m.id : m.campos.ID_OPERACAO;
        const linha = linhas.find((l) => l.id === alvo);
        const espera = aguardando.get(m.id);
        aguardando.delete(m.id);
        let r = null;
        try {
            r = status === 200 ? JSON.parse(texto) : null;
        } catch {
            r = null;
        }
        if (m.operacao === 'RegistrarContagem') {
            if (r) {
                const produto = `${codigoTexto(r.CODIGO)} · ${r.DESCRICAO}`;
                const contado = textoContado(r);
                painel({
                    produto,
                    contado,
                    meu: contado ? '' : `Sua contagem: ${quantidade(r.MEU)}`,
                    ja: textoJaContado(r, m.pessoa),
                });
                if (linha) {
                    linha.texto = `${produto} · ${quantidade(m.valor)}${m.campos.LOCAL ? ` · ${m.campos.LOCAL}` : ''}`;
                    if (linha.estado === 'aguardando') linha.estado = 'contada';
                    linha.hora = hora();
                }
                bipe();
            } else if (status >= 400 && status < 500 && linha) {
                // Told here, on the panel and on its line: not kept in Pendências.
                painel({ erro: m.erro || texto || 'A leitura não foi contada.' });
                linha.estado = 'recusada';
                linha.erro = m.erro;
                removerMudanca(m.seq).then(() => app.atualizarBadge());
                zumbido();
            }
        } else if (r) {
            painel({
                produto: `${codigoTexto(r.CODIGO)} · ${r.DESCRICAO} — leitura desfeita`,
                contado: textoContado(r),
                meu: typeof r.CONTADO === 'number' ? '' : `Sua contagem: ${quantidade(r.MEU)}`,
            });
        } else if (status >= 400 && status < 500) {
            painel({ erro: m.erro || texto });
            zumbido();
        }
        desenharLinhas();
        if (espera) {
            performance.measure('coletor:leitura', { start: espera.inicio, detail: { id: m.id, status } });
        }
    }
    app.enviador.addEventListener('resposta', respondida);

    async function desfazer(linha) {
        if (linha.estado === 'aguardando' && linha.seq !== undefined && app.enviador.emVoo !== linha.seq) {
            await removerMudanca(linha.seq);
            // Taken out before it went: never sent. Caught on its way meanwhile: undone on the
            // service like a sent one.
            if (app.enviador.emVoo !== linha.seq && linha.estado === 'aguardando') {
                linha.estado = 'desfeita';
                painel({ ja: `${linha.texto} — desfeita, não será enviada` });
                app.atualizarBadge();
                desenharLinhas();
                focar();
                return;
            }
        }
        const m = novaMudanca(
            'DesfazerContagem',
            { ID_OPERACAO: linha.id, ID_CONTAGEM: String(app.contagem ? app.contagem.ID : '') },
            linha.pessoa,
            { alvo: linha.id },
        );
        linha.estado = 'desfeita';
        desenharLinhas();
        await guardarMudanca(m);
        app.atualizarBadge();
        app.enviador.acordar();
        focar();
    }

    // The latest entries of this person in this count, as the service has them, with the
    // reads still waiting in the queue on top.
    async function carregarLinhas() {
        const id = app.contagem && app.contagem.ID;
        if (contagemDasLinhas === id) return;
        contagemDasLinhas = id;
        linhas = [];
        const fila = (await mudancas()).filter(
            (m) => m.operacao === 'RegistrarContagem' && m.idContagem === id && m.estado === 'aguardando',
        );
        const resposta = await app.operacao('listarContagem', { pagina: '1' });
        const enviadas = resposta.status === 200 && Array.isArray(resposta.json) ? resposta.json : [];
        const esperando = fila.reverse().map((m) => ({
            id: m.id,
            seq: m.seq,
            pessoa: m.pessoa,
            texto: [m.campos.CODIGO || m.campos.CODBARRA, quantidade(m.valor), m.campos.LOCAL].filter(Boolean).join(' · '),
            estado: 'aguardando',
        }));
        const vindas = enviadas
            .filter((e) => !esperando.some((l) => l.id === e.ID_OPERACAO))
            .map((e) => ({
                id: e.ID_OPERACAO,
                pessoa: app.sessao.pessoa,
                texto: [`${codigoTexto(e.CODIGO)} · ${e.DESCRICAO}`, quantidade(e.QTDE), e.LOCAL].filter(Boolean).join(' · '),
                estado: e.DESFEITA ? 'desfeita' : 'contada',
                hora: e.HORA,
            }));
        linhas = [...esperando, ...vindas].slice(0, ULTIMAS);
        desenharLinhas();
    }

    campo.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' && e.key !== 'Tab') return;
        e.preventDefault();
        const valor = campo.value;
        campo.value = '';
        ler(valor);
    });
    $('ctLocal').addEventListener('change', () => {
        localStorage.setItem('coletor.local', $('ctLocal').value.trim());
    });
    $('ctLocal').addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
            e.preventDefault();
            localStorage.setItem('coletor.local', $('ctLocal').value.trim());
            focar();
        }
    });
    function passo(delta) {
        let novo = delta > 0 ? Math.floor(qtde) + delta : Math.ceil(qtde) + delta;
        if (!(novo >= 0)) novo = 0;
        qtde = novo;
        mostrarQtde();
        focar();
    }
    $('ctMenos').addEventListener('click', () => passo(-1));
    $('ctMais').addEventListener('click', () => passo(1));
    // Typing on the quantity replaces it.
    $('ctQtde').addEventListener('focus', () => $('ctQtde').select());
    $('ctQtde').addEventListener('change', () => {
        const lido = lerNumero($('ctQtde').value);
        qtde = lido !== null && lido >= 0 ? lido : 1;
        mostrarQtde();
    });
    $('ctQtde').addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
            e.preventDefault();
            $('ctQtde').dispatchEvent(new Event('change'));
            focar();
        }
    });
    $('ctSomarUm').addEventListener('change', () => {
        somarUm = $('ctSomarUm').checked;
        localStorage.setItem('coletor.somarUm', somarUm ? '1' : '0');
        mostrarQtde();
        focar();
    });
    $('ctTeclado').addEventListener('click', () => {
        // Typing a code by hand: the soft keyboard for this field until the next read.
        campo.setAttribute('inputmode', 'text');
        campo.blur();
        campo.focus();
    });
    campo.addEventListener('blur', () => campo.setAttribute('inputmode', 'none'));
    $('ctPesquisar').addEventListener('click', () => {
        app.telas.pesquisa.escolher((produto) => ler(`#${produto.CODIGO}`));
        app.ir('pesquisa');
    });
    // The camera: its reader (served under leitor/) is loaded only when the person opens it,
    // so the screen's first load stays small. Each code it reports is one read, as from the
    // scanner; it reports a code again only after a second out of sight, or after "Ler de novo".
    let leitor = null;
    const camera = $('ctCamera');
    camera.hidden = !(globalThis.isSecureContext && navigator.mediaDevices?.getUserMedia);
    async function abrirCamera() {
        $('ctCameraPainel').hidden = false;
        camera.setAttribute('aria-pressed', 'true');
        $('ctCameraEstado').textContent = 'Abrindo a câmera…';
        try {
            leitor = leitor || (await import('./leitor/leitor.js'));
            await leitor.iniciarCamera($('ctVideo'), (codigo) => ler(codigo));
            $('ctCameraEstado').textContent = '';
        } catch (erro) {
            if (!$('ctCameraPainel').hidden) $('ctCameraEstado').textContent = erro.message;
        }
        focar();
    }
    function fecharCamera() {
        if (leitor) leitor.pararCamera();
        $('ctCameraPainel').hidden = true;
        camera.setAttribute('aria-pressed', 'false');
    }
    camera.addEventListener('click', () => {
        if ($('ctCameraPainel').hidden) abrirCamera();
        else fecharCamera();
        focar();
    });
    $('ctRepetir').addEventListener('click', () => {
        if (leitor) leitor.repetir();
        focar();
    });
    $('ctFecharCamera').addEventListener('click', () => {
        fecharCamera();
        focar();
    });
    // Leaving the screen closes the camera.
    addEventListener('hashchange', () => {
        if (location.hash !== '#contagem') fecharCamera();
    });
    // A tap anywhere else on the screen gives the focus back to the code field.
    $('telaContagem').addEventListener('click', (e) => {
        if (!e.target.closest('input, button, select, label')) focar();
    });
    document.addEventListener('contagem', (e) => {
        const antes = e.detail.antes;
        if (app.telaAtual !== 'contagem') return;
        if (antes) app.avisar(`A contagem «${antes.NOME}» foi encerrada.`, 'info');
        if (!app.contagem) app.ir('pesquisa');
        else mostrarSessao();
    });

    function mostrarSessao() {
        const c = app.contagem;
        $('ctSessao').textContent = c ? (c.CEGA ? `${c.NOME} · cega` : c.NOME) : '';
        carregarLinhas();
    }

    return {
        mostrar() {
            app.telas.pesquisa.desistir();
            mostrarSessao();
            focar();
        },
        ler, // for a reader that is not the keyboard (the camera)
    };
}
