// The WebAssembly barcode reader (ZXing-C++ built as zxing-wasm), in a worker of leitor.js: it
// is given frames as bitmaps and answers the codes it read in each. Its reply carries a policy
// that allows compiling WebAssembly; the pages themselves need not allow it.

import { prepareZXingModule, readBarcodes } from './zxing/es/reader/index.js';

// The reader's .wasm comes from this service, beside this file: the package would otherwise
// fetch it from a CDN, which a shop without internet cannot reach.
const wasm = new URL('./zxing/zxing_reader.wasm', import.meta.url).href;

// The shop's codes only: fewer formats, less to try on every frame. Inverted codes (light bars
// on dark) are not looked for: products do not carry them, and each try costs a whole pass.
const OPCOES = {
    formats: ['EAN13', 'EAN8', 'UPCA', 'UPCE', 'Code128'],
    tryHarder: true,
    tryRotate: true,
    tryInvert: false,
    tryDownscale: true,
    maxNumberOfSymbols: 1,
};

const FORMATOS = { EAN13: 'ean_13', EAN8: 'ean_8', UPCA: 'upc_a', UPCE: 'upc_e', Code128: 'code_128' };

let tela = null;
let contexto = null;

function pixels(quadro) {
    if (!tela || tela.width !== quadro.width || tela.height !== quadro.height) {
        tela = new OffscreenCanvas(quadro.width, quadro.height);
        contexto = tela.getContext('2d', { willReadFrequently: true });
    }
    contexto.drawImage(quadro, 0, 0);
    return contexto.getImageData(0, 0, quadro.width, quadro.height);
}

const pronto = prepareZXingModule({
    overrides: {
        locateFile: (caminho, prefixo) => (caminho.endsWith('.wasm') ? wasm : prefixo + caminho),
    },
    fireImmediately: true,
});

pronto.then(
    () => postMessage({ pronto: true }),
    (erro) => postMessage({ falha: String((erro && erro.message) || erro) }),
);

onmessage = async ({ data }) => {
    const { id, quadro } = data;
    try {
        await pronto;
        const inicio = performance.now();
        const imagem = pixels(quadro);
        const lido = performance.now();
        const achados = await readBarcodes(imagem, OPCOES);
        const fim = performance.now();
        postMessage({
            id,
            ms: fim - inicio,
            decodificacaoMs: fim - lido,
            codigos: achados
                .filter((a) => a.isValid)
                .map((a) => ({ texto: a.text, formato: FORMATOS[a.format] || a.format })),
        });
    } catch (erro) {
        postMessage({ id, erro: String((erro && erro.message) || erro) });
    } finally {
        quadro.close();
    }
};
