#!/usr/bin/python3
"""The collector in a phone's browser (/coletor/): figures only, nothing asserted.

    /usr/bin/python3 bench/coletor/bench_coletor.py [--produtos 100000] [--leituras 200]
                                                    [--repeticoes 3]

Starts ServerTallyra --headless (build/bin, or TALLYRA_SERVER_BIN / TALLYRA_DEMODB_BIN) on a
fresh demo database with the browser tests' fixture, in Debian's headless Chromium at 360 x 740,
and measures:
  - the first load (cache, service worker and storage emptied): bytes on the wire (compressed,
    headers included) and the time to usable (the search list showing its first rows), the
    browser's CPU slowed 4x; and the pages' files compressed with gzip -9, each once;
  - a wedge read to its reply line on the count screen: keys typed into the code field, Enter,
    to the panel written with the service's answer (the page's measure 'coletor:leitura'),
    read after read, p50/p99; then 50 reads typed back to back (5 ms between keys), each
    counted once, in order;
  - a save without network to "Sem conexão: salvo no coletor…" (the page's 'coletor:salvo');
  - 1,000 queued changes drained to the service once the network is back (changes per second),
    beside the same entries sent straight from the page one after the other (the service's
    bound for one sender);
  - the storage 10,000 queued changes take (navigator.storage.estimate()).
"""

import argparse
import gzip
import json
import os
import statistics
import sys
import time

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(os.path.dirname(AQUI))
sys.path.insert(0, os.path.join(RAIZ, 'tests', 'browser'))

from coletor_pagina import entrar_coletor, ir, na_fila, pesquisar, pronto  # noqa: E402
from servico import COLETOR, GERENTE, Servico, esperar, navegador  # noqa: E402

WEB = os.path.join(RAIZ, 'server', 'coletor', 'web')

OBSERVADOR = """
window.__pronto = null;
new MutationObserver(() => {
    if (window.__pronto === null && document.querySelector('#lista li.produto'))
        window.__pronto = performance.now();
}).observe(document, {subtree: true, childList: true});
"""

MEDIDAS = """
const nav = performance.getEntriesByType('navigation')[0];
const recursos = performance.getEntriesByType('resource');
let bytes = nav.transferSize, aberto = nav.decodedBodySize;
for (const r of recursos) { bytes += r.transferSize; aberto += r.decodedBodySize; }
return {bytes, aberto, pedidos: recursos.length + 1, pronto: window.__pronto};
"""


def br(n, casas=1):
    return f'{n:,.{casas}f}'.replace(',', 'X').replace('.', ',').replace('X', '.')


def percentil(valores, p):
    ordenados = sorted(valores)
    return ordenados[min(len(ordenados) - 1, int(round(p / 100 * (len(ordenados) - 1))))]


def sem_rede(driver, sim):
    driver.execute_cdp_cmd('Network.emulateNetworkConditions', {
        'offline': sim, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})


def limpar_origem(driver, servico):
    driver.execute_cdp_cmd('Storage.clearDataForOrigin', {
        'origin': servico.base, 'storageTypes': 'service_workers,cache_storage,indexeddb'})
    driver.execute_cdp_cmd('Network.clearBrowserCache', {})


def primeira_carga(driver, servico, repeticoes):
    driver.execute_cdp_cmd('Network.enable', {})
    ident = driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                   {'source': OBSERVADOR})['identifier']
    medidas = []
    try:
        for _ in range(repeticoes):
            driver.get(servico.base + '/coletor/icone.svg')
            limpar_origem(driver, servico)
            driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 4})
            try:
                driver.get(servico.base + '/coletor/')
                esperar(lambda: driver.execute_script('return window.__pronto'), limite=120)
                time.sleep(0.5)
                medidas.append(driver.execute_script(MEDIDAS))
            finally:
                driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})
    finally:
        driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': ident})
    return medidas


def arquivos_comprimidos():
    total = 0
    for nome in sorted(os.listdir(WEB)):
        with open(os.path.join(WEB, nome), 'rb') as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def codigos(servico, quantos):
    achados = []
    pagina = 1
    while len(achados) < quantos:
        status, texto = servico.handheld('listarProduto', {'termo_busca': '', 'pagina': str(pagina)})
        linhas = json.loads(texto)
        if not linhas:
            break
        achados += [(p['CODBARRA'], p['CODIGO']) for p in linhas if p['CODBARRA']]
        pagina += 1
    return achados[:quantos]


def leituras_uma_a_uma(driver, lista):
    from selenium.webdriver.common.action_chains import ActionChains
    ir(driver, '#contagem')
    driver.execute_script('performance.clearMeasures("coletor:leitura")')
    for n, codigo in enumerate(lista, 1):
        ActionChains(driver).send_keys(codigo + '\n').perform()
        esperar(lambda: driver.execute_script(
            'return performance.getEntriesByName("coletor:leitura").length') >= n, limite=60)
    return driver.execute_script(
        'return performance.getEntriesByName("coletor:leitura").map(e => e.duration)')


def leituras_seguidas(driver, servico, lista):
    from selenium.webdriver.common.action_chains import ActionChains
    driver.execute_script('performance.clearMeasures("coletor:leitura")')
    acoes = ActionChains(driver)
    for codigo in lista:
        for tecla in codigo + '\n':
            acoes.send_keys(tecla).pause(0.005)
    inicio = time.monotonic()
    acoes.perform()
    esperar(lambda: driver.execute_script(
        'return performance.getEntriesByName("coletor:leitura").length') >= len(lista), limite=120)
    gasto = time.monotonic() - inicio
    feitas = []
    for pagina in range(1, len(lista) // 10 + 2):
        status, texto = servico.handheld('listarContagem', {'pagina': str(pagina)})
        feitas += json.loads(texto)
    return gasto, feitas


def salvos_sem_rede(driver, vezes):
    from selenium.webdriver.common.by import By
    ir(driver, '#pesquisa')
    pesquisar(driver, 'ARROZ')
    driver.find_element(By.CSS_SELECTOR, '#lista li.produto').click()
    esperar(lambda: driver.find_element(By.ID, 'telaAuditoria').is_displayed())
    sem_rede(driver, True)
    driver.execute_script('performance.clearMeasures("coletor:salvo")')
    try:
        for n in range(1, vezes + 1):
            driver.find_element(By.ID, 'audSalvar').click()
            esperar(lambda: driver.execute_script(
                'return performance.getEntriesByName("coletor:salvo").length') >= n, limite=30)
        return driver.execute_script(
            'return performance.getEntriesByName("coletor:salvo").map(e => e.duration)')
    finally:
        sem_rede(driver, False)


ENFILEIRAR = """
const [quantas, contagem, codigo, pessoa] = arguments;
const pronto = arguments[arguments.length - 1];
import('./fila.js').then(async (f) => {
    const antes = (await navigator.storage.estimate()).usage;
    const db = await f.abrirBanco();
    await new Promise((ok, falha) => {
        const t = db.transaction('fila', 'readwrite');
        for (let i = 0; i < quantas; i++) {
            t.objectStore('fila').add(f.novaMudanca('RegistrarContagem',
                {CODBARRA: codigo, QTDE: '1', LOCAL: 'Depósito', ID_CONTAGEM: String(contagem)},
                pessoa, {valor: 1, idContagem: contagem}));
        }
        t.oncomplete = ok; t.onerror = () => falha(t.error);
    });
    const depois = (await navigator.storage.estimate()).usage;
    pronto({antes, depois});
}, (e) => pronto({erro: String(e)}));
"""


DIRETO = """
const [quantas, contagem, codigo] = arguments;
const pronto = arguments[arguments.length - 1];
(async () => {
    const inicio = performance.now();
    for (let i = 0; i < quantas; i++) {
        const r = await fetch('api/op/RegistrarContagem', {
            method: 'POST', headers: {'X-Tallyra-Token': window.coletor.sessao.token},
            body: new URLSearchParams({CODBARRA: codigo, QTDE: '1', LOCAL: 'Depósito',
                ID_OPERACAO: crypto.randomUUID(), ID_CONTAGEM: String(contagem)})});
        await r.text();
    }
    pronto(performance.now() - inicio);
})();
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--produtos', type=int, default=100000)
    parser.add_argument('--leituras', type=int, default=200)
    parser.add_argument('--repeticoes', type=int, default=3)
    args = parser.parse_args()

    print(f'Arquivos das páginas (gzip -9, cada um uma vez): {br(arquivos_comprimidos() / 1024)} KB')
    with Servico(produtos=args.produtos) as servico:
        status, texto = servico.handheld('contagemAbrir', {'NOME': 'Bench', 'CEGA': '0'},
                                         usuario=GERENTE[0], senha=GERENTE[1])
        contagem = json.loads(texto)['ID']
        pares = codigos(servico, max(args.leituras, 50))
        lista = [barras for barras, _ in pares]
        codigo_de = dict(pares)
        driver = navegador(360, 740)
        try:
            entrar_coletor(driver, servico.base, *COLETOR)
            cargas = primeira_carga(driver, servico, args.repeticoes)
            pronto(driver, COLETOR[0])
            for c in cargas:
                print(f"Primeira carga: {br(c['bytes'] / 1024)} KB transferidos "
                      f"({br(c['aberto'] / 1024)} KB abertos, {c['pedidos']} pedidos), "
                      f"utilizável em {br(c['pronto'], 0)} ms com a CPU 4x mais lenta")

            duracoes = leituras_uma_a_uma(driver, lista[:args.leituras])
            print(f'Leitura do leitor até a linha da resposta ({len(duracoes)} leituras, '
                  f'{br(args.produtos, 0)} produtos): p50 {br(statistics.median(duracoes))} ms, '
                  f'p99 {br(percentil(duracoes, 99))} ms, máx {br(max(duracoes))} ms')

            status, texto = servico.handheld('contagemCancelar', {'ID': str(contagem)},
                                             usuario=GERENTE[0], senha=GERENTE[1])
            status, texto = servico.handheld('contagemAbrir', {'NOME': 'Bench 2', 'CEGA': '0'},
                                             usuario=GERENTE[0], senha=GERENTE[1])
            contagem = json.loads(texto)['ID']
            esperar(lambda: driver.execute_script(
                'return window.coletor.contagem && window.coletor.contagem.ID') == contagem)
            ir(driver, '#pesquisa')
            ir(driver, '#contagem')
            seguidas = lista[:50]
            gasto, feitas = leituras_seguidas(driver, servico, seguidas)
            ordem = [e['CODIGO'] for e in reversed(feitas)]
            certo = ordem == [codigo_de[b] for b in seguidas]
            print(f'50 leituras seguidas (5 ms entre teclas): {len(feitas)} entradas no serviço, '
                  f"cada uma uma vez e na ordem lida: {'sim' if certo else 'não'} "
                  f'(as teclas levaram {br(gasto, 2)} s para chegar pelo driver)')

            salvos = salvos_sem_rede(driver, 20)
            print(f'Salvar sem rede até "salvo no coletor" (20 vezes): mediana '
                  f'{br(statistics.median(salvos))} ms, máx {br(max(salvos))} ms')
            esperar(lambda: na_fila(driver) == 0, limite=120)

            # 1,000 changes queued without network, then the network back.
            sem_rede(driver, True)
            driver.execute_async_script(ENFILEIRAR, 1000, contagem, lista[0], COLETOR[0])
            inicio = time.monotonic()
            sem_rede(driver, False)
            driver.execute_script('window.coletor.enviador.acordar()')
            esperar(lambda: na_fila(driver) == 0, limite=600, passo=0.02)
            gasto = time.monotonic() - inicio
            print(f'1.000 mudanças da fila enviadas em {br(gasto, 2)} s: {br(1000 / gasto, 0)} por segundo')

            # The bound: the same entries sent straight from the page, one after the other,
            # without the queue.
            gasto_direto = driver.execute_async_script(DIRETO, 300, contagem, lista[0]) / 1000
            print(f'As mesmas entradas direto da página, uma após a outra, sem a fila: '
                  f'{br(300 / gasto_direto, 0)} por segundo')

            # 10,000 queued changes: what the browser says the origin's storage grew by.
            sem_rede(driver, True)
            medida = driver.execute_async_script(ENFILEIRAR, 10000, contagem, lista[0], COLETOR[0])
            print(f"10.000 mudanças na fila: {br((medida['depois'] - medida['antes']) / 1024 / 1024, 2)} MB "
                  f"(navigator.storage.estimate)")
            limpar_origem(driver, servico)
        finally:
            driver.quit()


if __name__ == '__main__':
    main()
