// Keeps the collector's pages so that they load without network (a handheld restarted in the
// back room still counts). The pages come from the network while there is one (and are kept
// again each time), from what was kept when there is none. The operations are never kept: what
// a person changes waits in the queue of the page, not here.
const CACHE = 'tallyra-coletor-1';
const PAGINAS = [
    './',
    'index.html',
    'entrar.html',
    'coletor.css',
    'icone.svg',
    'app.js',
    'entrar.js',
    'fila.js',
    'numeros.js',
    'som.js',
    'pesquisa.js',
    'auditoria.js',
    'contagem.js',
    'pendencias.js',
];

self.addEventListener('install', (evento) => {
    evento.waitUntil(
        caches.open(CACHE).then((cache) => cache.addAll(PAGINAS)).then(() => self.skipWaiting()),
    );
});

self.addEventListener('activate', (evento) => {
    evento.waitUntil(
        caches
            .keys()
            .then((nomes) => Promise.all(nomes.filter((n) => n !== CACHE).map((n) => caches.delete(n))))
            .then(() => self.clients.claim()),
    );
});

self.addEventListener('fetch', (evento) => {
    const pedido = evento.request;
    const endereco = new URL(pedido.url);
    if (pedido.method !== 'GET' || endereco.origin !== location.origin) return;
    const base = new URL('./', self.registration.scope).pathname;
    if (!endereco.pathname.startsWith(base) || endereco.pathname.startsWith(`${base}api/`)) return;
    evento.respondWith(
        (async () => {
            const cache = await caches.open(CACHE);
            try {
                const resposta = await fetch(pedido);
                if (resposta.ok) cache.put(pedido, resposta.clone());
                return resposta;
            } catch (erro) {
                const guardada = await cache.match(pedido, { ignoreSearch: true });
                if (guardada) return guardada;
                throw erro;
            }
        })(),
    );
});
