// The camera's barcode reader for the collector's pages.
//
//   import { iniciarCamera, pararCamera, repetir } from '/coletor/leitor/leitor.js';
//   await iniciarCamera(video, (codigo, detalhe) => ...);   // reads until pararCamera()
//   repetir();      // the next read counts even if it is the code just read
//
// The browser's own BarcodeDetector reads where it knows the shop's codes (EAN-13, EAN-8, UPC-A,
// UPC-E, Code 128: Chrome on Android, macOS, ChromeOS); elsewhere a WebAssembly build of ZXing-C++
// reads in a worker (leitor-trabalho.js), so decoding never holds up the page. Nothing of the
// reader is loaded before the camera opens (or prepararLeitor() is called): a page that never
// opens it pays nothing for it.
//
// Reading is continuous: every frame the camera gives while the reader is free is read. A code
// is reported when it was not seen in the second before, so a code held in front of the camera
// is reported once however long it stays, and again only after it was out of sight for more
// than a second, or at once after repetir().

const FORMATOS_NATIVOS = ['ean_13', 'ean_8', 'upc_a', 'upc_e', 'code_128'];
const INTERVALO = 1000;

// Which codes to report: see the module's text. Times in milliseconds of one clock.
export class FiltroRepeticao {
    constructor(intervalo = INTERVALO) {
        this.intervalo = intervalo;
        this.vistos = new Map(); // code -> when it was last seen
    }

    // A sighting of `codigo` at `agora`; true when it is to be reported.
    visto(codigo, agora) {
        const antes = this.vistos.get(codigo);
        this.vistos.set(codigo, agora);
        if (this.vistos.size > 64) {
            for (const [c, quando] of this.vistos) {
                if (agora - quando > this.intervalo) this.vistos.delete(c);
            }
        }
        return antes === undefined || agora - antes > this.intervalo;
    }

    // Every code counts again at its next sighting (the person asked to count it again).
    esquecer() {
        this.vistos.clear();
    }
}

let leitorCarregado = null; // Promise of {tipo, ler(quadro) -> Promise<{codigos, ms}>}
let leitorNativoOuWasm = null; // the choice made for the `leitor` option it was loaded with
let sessao = null; // the open camera

async function nativoLeTudo() {
    if (!('BarcodeDetector' in globalThis)) return false;
    try {
        const formatos = await globalThis.BarcodeDetector.getSupportedFormats();
        return FORMATOS_NATIVOS.every((f) => formatos.includes(f));
    } catch {
        return false;
    }
}

function leitorNativo() {
    const detector = new globalThis.BarcodeDetector({ formats: FORMATOS_NATIVOS });
    return {
        tipo: 'nativo',
        async ler(video) {
            const inicio = performance.now();
            const achados = await detector.detect(video);
            return {
                codigos: achados.map((a) => ({ texto: a.rawValue, formato: a.format })),
                ms: performance.now() - inicio,
            };
        },
        encerrar() {},
    };
}

function leitorWasm() {
    const trabalho = new Worker(new URL('./leitor-trabalho.js', import.meta.url), {
        type: 'module',
        name: 'leitor de códigos',
    });
    const pendentes = new Map();
    let proximo = 1;
    let falha = null;
    const pronto = new Promise((aceitar, recusar) => {
        trabalho.onmessage = ({ data }) => {
            if (data.pronto) {
                aceitar();
                return;
            }
            if (data.falha) {
                falha = new Error(`Leitor de códigos indisponível: ${data.falha}`);
                trabalho.terminate();
                recusar(falha);
                for (const p of pendentes.values()) p.recusar(falha);
                pendentes.clear();
                return;
            }
            const p = pendentes.get(data.id);
            if (!p) return;
            pendentes.delete(data.id);
            if (data.erro) p.recusar(new Error(data.erro));
            else p.aceitar({ codigos: data.codigos, ms: data.ms, decodificacaoMs: data.decodificacaoMs });
        };
        trabalho.onerror = (evento) => {
            evento.preventDefault();
            falha = new Error(`Leitor de códigos indisponível: ${evento.message || 'erro no worker'}`);
            trabalho.terminate();
            recusar(falha);
            for (const p of pendentes.values()) p.recusar(falha);
            pendentes.clear();
        };
    });
    return pronto.then(() => ({
        tipo: 'wasm',
        async ler(video) {
            if (falha) throw falha;
            // The frame as a bitmap handed over (not copied) to the worker, which reads its
            // pixels there: the page's thread only asks for the frame.
            const quadro = await createImageBitmap(video);
            const id = proximo++;
            return new Promise((aceitar, recusar) => {
                pendentes.set(id, { aceitar, recusar });
                trabalho.postMessage({ id, quadro }, [quadro]);
            });
        },
        encerrar() {
            trabalho.terminate();
        },
    }));
}

// Loads the reader without opening the camera (a page may do it ahead, e.g. when the person is
// about to scan). Answers 'nativo' or 'wasm'. opcoes.leitor: 'wasm' to use the WebAssembly reader
// even where the browser has its own.
export async function prepararLeitor(opcoes = {}) {
    const escolha = opcoes.leitor === 'wasm' ? 'wasm' : 'auto';
    if (!leitorCarregado || leitorNativoOuWasm !== escolha) {
        if (leitorCarregado) {
            const antigo = leitorCarregado;
            antigo.then((l) => l.encerrar(), () => {});
        }
        leitorNativoOuWasm = escolha;
        leitorCarregado = (async () => {
            if (escolha === 'auto' && (await nativoLeTudo())) return leitorNativo();
            return leitorWasm();
        })();
        // A reader that failed to load is tried again at the next opening.
        leitorCarregado.catch(() => {
            leitorCarregado = null;
        });
    }
    return (await leitorCarregado).tipo;
}

function mensagemDaCamera(erro) {
    switch (erro && erro.name) {
    case 'NotAllowedError':
    case 'SecurityError':
        return 'Sem permissão para usar a câmera: permita o acesso à câmera para este endereço.';
    case 'NotFoundError':
    case 'OverconstrainedError':
        return 'Nenhuma câmera encontrada.';
    case 'NotReadableError':
    case 'AbortError':
        return 'A câmera está em uso por outro programa.';
    default:
        return `Não foi possível abrir a câmera: ${(erro && erro.message) || erro}`;
    }
}

// Opens the camera into `video` and reads until pararCamera(); aoLer(codigo, {formato, tipo}) for
// each code to report. Answers 'nativo' or 'wasm' once the camera shows and the reader is
// loaded; rejects with a Portuguese message when the camera cannot be opened.
// opcoes.leitor: see prepararLeitor; opcoes.aoMedir({ms, decodificacaoMs, totalMs, lidos, largura,
// altura}): each frame read (the benchmark's figures: the reader's time with the frame's pixels
// taken, its decoding alone, and from asking for the frame to the answer on the page's thread).
export async function iniciarCamera(video, aoLer, opcoes = {}) {
    pararCamera();
    if (!globalThis.isSecureContext || !navigator.mediaDevices?.getUserMedia) {
        throw new Error('A câmera só abre numa conexão segura (https://).');
    }
    const minha = { parada: false, fluxo: null, video, filtro: new FiltroRepeticao() };
    sessao = minha;
    const carregando = prepararLeitor(opcoes);
    let fluxo;
    try {
        fluxo = await navigator.mediaDevices.getUserMedia({
            audio: false,
            video: {
                facingMode: { ideal: 'environment' },
                width: { ideal: 1280 },
                height: { ideal: 720 },
            },
        });
    } catch (erro) {
        if (sessao === minha) sessao = null;
        throw new Error(mensagemDaCamera(erro));
    }
    minha.fluxo = fluxo;
    if (minha.parada) {
        fluxo.getTracks().forEach((t) => t.stop());
        throw new Error('Câmera fechada.');
    }
    let leitor;
    try {
        video.muted = true;
        video.playsInline = true;
        video.srcObject = fluxo;
        await video.play();
        await carregando;
        leitor = await leitorCarregado;
    } catch (erro) {
        if (sessao === minha) pararCamera();
        throw erro;
    }
    if (minha.parada) throw new Error('Câmera fechada.');
    lerContinuamente(minha, leitor, aoLer, opcoes.aoMedir);
    return leitor.tipo;
}

function proximoQuadro(video, fazer) {
    if (typeof video.requestVideoFrameCallback === 'function') {
        video.requestVideoFrameCallback(() => fazer());
    } else {
        requestAnimationFrame(() => fazer());
    }
}

// One read at a time: the frame that comes while one is being read is skipped, so a slow device
// reads fewer frames instead of falling behind the camera.
function lerContinuamente(minha, leitor, aoLer, aoMedir) {
    const passo = async () => {
        if (minha.parada) return;
        const { video } = minha;
        if (video.readyState >= 2 && video.videoWidth > 0) {
            const quando = performance.now();
            try {
                const { codigos, ms, decodificacaoMs } = await leitor.ler(video);
                if (minha.parada) return;
                if (aoMedir) {
                    aoMedir({
                        ms,
                        decodificacaoMs: decodificacaoMs ?? ms,
                        totalMs: performance.now() - quando,
                        lidos: codigos.length,
                        largura: video.videoWidth,
                        altura: video.videoHeight,
                    });
                }
                for (const { texto, formato } of codigos) {
                    if (texto && minha.filtro.visto(texto, quando)) {
                        aoLer(texto, { formato, tipo: leitor.tipo });
                    }
                }
            } catch (erro) {
                // A frame that could not be read (the video changing size, a closed bitmap) is
                // skipped; a reader that is gone ends the reading.
                if (String(erro.message).startsWith('Leitor de códigos indisponível')) {
                    console.error(erro.message);
                    return;
                }
            }
        }
        proximoQuadro(minha.video, passo);
    };
    proximoQuadro(minha.video, passo);
}

// Closes the camera (the reader stays loaded for the next opening).
export function pararCamera() {
    if (!sessao) return;
    sessao.parada = true;
    if (sessao.fluxo) sessao.fluxo.getTracks().forEach((t) => t.stop());
    if (sessao.video && sessao.video.srcObject === sessao.fluxo) sessao.video.srcObject = null;
    sessao = null;
}

// The person asks to count again what the camera sees: the next read is reported even if it is
// the code just reported.
export function repetir() {
    if (sessao) sessao.filtro.esquecer();
}
