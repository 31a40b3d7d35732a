// The page to try a camera with the collector's reader: each code reported is listed, newest
// last. ?leitor=wasm uses the WebAssembly reader even where the browser has its own; ?medir=1
// keeps every frame's figures in globalThis.medidasDoLeitor (the benchmark reads them).

import { iniciarCamera, pararCamera, prepararLeitor, repetir } from './leitor.js';

const parametros = new URLSearchParams(location.search);
const opcoes = { leitor: parametros.get('leitor') || 'auto' };
if (parametros.get('medir') === '1') {
    globalThis.medidasDoLeitor = [];
    opcoes.aoMedir = (medida) => globalThis.medidasDoLeitor.push(medida);
}

const video = document.getElementById('video');
const situacao = document.getElementById('situacao');
const lista = document.getElementById('leituras');
const botoes = {
    abrir: document.getElementById('abrir'),
    repetir: document.getElementById('repetir'),
    fechar: document.getElementById('fechar'),
};

function mostrar(texto, erro = false) {
    situacao.textContent = texto;
    situacao.classList.toggle('erro', erro);
}

function aberta(sim) {
    botoes.abrir.disabled = sim;
    botoes.repetir.disabled = !sim;
    botoes.fechar.disabled = !sim;
}

function lido(codigo) {
    const item = document.createElement('li');
    item.textContent = codigo;
    lista.append(item);
}

botoes.abrir.addEventListener('click', async () => {
    botoes.abrir.disabled = true;
    mostrar('Carregando o leitor…');
    try {
        const inicio = performance.now();
        // The reader first, then the camera: the camera's first frames are read.
        await prepararLeitor(opcoes);
        document.body.dataset.leitorPronto = String(performance.now() - inicio);
        mostrar('Abrindo a câmera…');
        const tipo = await iniciarCamera(video, lido, opcoes);
        aberta(true);
        document.body.dataset.leitor = tipo;
        mostrar(tipo === 'nativo' ? 'Lendo (leitor do navegador).' : 'Lendo (leitor WebAssembly).');
    } catch (erro) {
        aberta(false);
        mostrar(erro.message, true);
    }
});

botoes.repetir.addEventListener('click', () => repetir());

botoes.fechar.addEventListener('click', () => {
    pararCamera();
    aberta(false);
    delete document.body.dataset.leitor;
    mostrar('Câmera fechada.');
});
