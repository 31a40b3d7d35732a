#!/usr/bin/python3
"""The console's pages in a real browser: figures only, nothing asserted.

    /usr/bin/python3 bench/console/bench_console.py [--produtos 100000] [--segundos 40]
                                                    [--linhas 4] [--repeticoes 3]

Starts ServerTallyra --headless (build/bin, or TALLYRA_SERVER_BIN / TALLYRA_DEMODB_BIN) on a
fresh demo database of --produtos products with the browser tests' fixture, signs in in Debian's
headless Chromium and measures:
  - each page's first load (cold cache), the browser's CPU slowed 4x: bytes transferred (the
    compressed size on the wire, headers included) and the time to usable (the page's last
    change of its document before it goes quiet for 0.7 s, or its load event if later);
  - the count page (when the build has it) on the open count: a filter's change, the main-thread
    time of a refresh that brings 50 changed rows, the tab's memory;
  - a barcode scan's latency as the handhelds send it (RegistrarContagem by CODBARRA, --linhas
    handhelds at once) with the count page open and refreshing and without it, in turns of the
    same run.
"""

import argparse
import http.client
import json
import os
import re
import statistics
import sys
import threading
import time
import urllib.parse
import uuid
import base64

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(os.path.dirname(AQUI))
sys.path.insert(0, os.path.join(RAIZ, 'tests', 'browser'))

from servico import COLETOR, GERENTE, Servico, entrar, esperar, navegador  # noqa: E402

PAGINAS = ['entrar.html', 'index.html', 'contagem.html', 'movimentacoes.html', 'pessoas.html',
           'guia/']

# Installed before any script of the page (the devtools protocol's scripts are not subject to
# the page's policy): the time of every change of the document, for "usable", and the moment
# the page's own sign of being ready first held, for the pages that have one.
OBSERVADOR = """
window.__mudancas = [];
window.__pronto = null;
const __sinal = %s;
new MutationObserver(() => {
    const agora = performance.now();
    window.__mudancas.push(agora);
    if (__sinal && window.__pronto === null && __sinal()) window.__pronto = agora;
}).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
"""

# A page that loads data after its first paint and keeps refreshing says when it is usable.
PRONTA = {
    # The count page has read the catalogue once it says how many products it shows.
    'contagem.html': "() => /produto/.test((document.getElementById('quantos') || {}).textContent || '')",
}

MEDIDAS_DA_CARGA = """
const quieto = arguments[0];
const nav = performance.getEntriesByType('navigation')[0];
const recursos = performance.getEntriesByType('resource');
let bytes = nav.transferSize, corpo = nav.encodedBodySize, aberto = nav.decodedBodySize;
for (const r of recursos) { bytes += r.transferSize; corpo += r.encodedBodySize; aberto += r.decodedBodySize; }
let pronto = nav.loadEventEnd;
const m = window.__mudancas || [];
if (window.__pronto !== null) pronto = Math.max(pronto, window.__pronto);
else for (let i = 0; i < m.length; i++) {
    if (m[i] > pronto) pronto = m[i];
    const seguinte = i + 1 < m.length ? m[i + 1] : performance.now();
    if (seguinte - m[i] >= quieto && m[i] >= nav.domContentLoadedEventEnd) break;
}
return {bytes, corpo, aberto, pedidos: recursos.length + 1, pronto,
        carregada: nav.loadEventEnd, agora: performance.now()};
"""


def mediana(valores):
    return statistics.median(valores) if valores else float('nan')


def percentil(valores, p):
    if not valores:
        return float('nan')
    ordenados = sorted(valores)
    return ordenados[min(len(ordenados) - 1, int(round(p / 100 * (len(ordenados) - 1))))]


def br(n, casas=1):
    """A number the Brazilian way: 1.234,5."""
    return f'{n:,.{casas}f}'.replace(',', 'X').replace('.', ',').replace('X', '.')


def kb(n):
    return f'{br(n / 1024)} KB'


def ms(n):
    return f'{br(n)} ms'


def status_no_navegador(driver, caminho):
    return driver.execute_async_script(
        "const feito = arguments[arguments.length - 1];"
        "fetch(arguments[0], {credentials: 'same-origin', cache: 'no-store'})"
        ".then(r => feito(r.status)).catch(() => feito(0));", caminho)


def primeira_carga(driver, servico, pagina, repeticoes):
    """Median bytes and time to usable of `pagina`'s first load, cache emptied each time."""
    driver.execute_cdp_cmd('Network.enable', {})
    ident = driver.execute_cdp_cmd(
        'Page.addScriptToEvaluateOnNewDocument',
        {'source': OBSERVADOR % PRONTA.get(pagina, 'null')})['identifier']
    medidas = []
    try:
        for _ in range(repeticoes):
            # From a file of the same service, as a manager moving between the console's
            # pages: the page's process is there already (a new site's process would be
            # counted otherwise), the cache emptied below.
            driver.get(servico.base + '/console/icone.svg')
            driver.execute_cdp_cmd('Network.clearBrowserCache', {})
            driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 4})
            try:
                driver.get(servico.base + '/console/' + pagina)
                # Ready by its own sign, or quiet for a second (slowed 4x).
                esperar(lambda: driver.execute_script(
                    "const m = window.__mudancas || []; const fim = m.length ? m[m.length-1] : 0;"
                    "return document.readyState === 'complete' && (window.__pronto !== null ||"
                    " (!arguments[0] && performance.now() - fim > 1000));", pagina in PRONTA),
                    limite=180, passo=0.1, descricao=f'{pagina} ficar pronta')
                medidas.append(driver.execute_script(MEDIDAS_DA_CARGA, 700))
            finally:
                driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})
    finally:
        driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': ident})
    return {chave: mediana([m[chave] for m in medidas]) for chave in medidas[0]}


class Coletor:
    """One handheld: a kept-alive connection with Basic credentials."""

    def __init__(self, servico, usuario, senha):
        self.porta = servico.porta
        self.conexao = http.client.HTTPConnection('127.0.0.1', self.porta, timeout=60)
        credenciais = base64.b64encode(f'{usuario}:{senha}'.encode()).decode()
        self.cabecalhos = {'Authorization': f'Basic {credenciais}',
                           'Content-Type': 'application/x-www-form-urlencoded'}

    def pedir(self, rota, campos):
        try:
            return self._pedir(rota, campos)
        except (BrokenPipeError, ConnectionResetError, http.client.RemoteDisconnected):
            # The service closes a connection left idle for a few seconds; a handheld
            # connects again, and so does this one.
            self.conexao.close()
            self.conexao = http.client.HTTPConnection('127.0.0.1', self.porta, timeout=60)
            return self._pedir(rota, campos)

    def _pedir(self, rota, campos):
        self.conexao.request('POST', rota, urllib.parse.urlencode(campos), self.cabecalhos)
        resposta = self.conexao.getresponse()
        return resposta.status, resposta.read()


def codigos_de_barras(servico, quantos):
    coletor = Coletor(servico, *COLETOR)
    vistos = []
    pagina = 1
    while len(vistos) < quantos and pagina < 200:
        status, corpo = coletor.pedir('/listarProduto', {'termo_busca': 'A', 'camerabarras': 'ALFA',
                                                         'pagina': str(pagina)})
        if status != 200:
            break
        texto = corpo.decode('utf-8')
        # The reply wraps the rows; the barcodes are found wherever they are in it.
        for parte in texto.split('"CODBARRA":')[1:]:
            valor = parte.split(',', 1)[0].strip().strip('"').strip('\\"')
            if valor.isdigit():
                vistos.append(valor)
        pagina += 1
    return vistos


def leituras(servico, codigos, linhas, segundos, contagem):
    """`linhas` handhelds scanning for `segundos`; answers each scan's latency in ms."""
    tempos, recusas, parar, trava = [], [], threading.Event(), threading.Lock()

    def coletor(n):
        c = Coletor(servico, *COLETOR)
        i = n
        while not parar.is_set():
            operacao = str(uuid.uuid4())
            inicio = time.perf_counter()
            status, _ = c.pedir('/RegistrarContagem', {
                'CODBARRA': codigos[i % len(codigos)], 'QTDE': '1', 'LOCAL': f'corredor {n}',
                'ID_OPERACAO': operacao, 'ID_CONTAGEM': str(contagem)})
            decorrido = (time.perf_counter() - inicio) * 1000
            with trava:
                if status == 200:
                    tempos.append(decorrido)
                else:
                    recusas.append(status)
            i += linhas

    fios = [threading.Thread(target=coletor, args=(n,)) for n in range(linhas)]
    for f in fios:
        f.start()
    time.sleep(segundos)
    parar.set()
    for f in fios:
        f.join()
    if recusas:
        print(f'    {len(recusas)} leituras recusadas (status {sorted(set(recusas))})')
    return tempos


def contar_produtos(servico, contagem, produtos, quantos):
    """`quantos` products spread over the catalogue counted by four handhelds, at seven places,
    so the filters have something to show."""
    passo = max(1, produtos // max(1, quantos))

    def coletor(n):
        c = Coletor(servico, *COLETOR)
        for i in range(n, quantos, 4):
            c.pedir('/RegistrarContagem', {
                'CODIGO': str(1 + i * passo), 'QTDE': str(i % 9), 'LOCAL': f'Corredor {i % 7}',
                'ID_OPERACAO': str(uuid.uuid4()), 'ID_CONTAGEM': str(contagem)})

    fios = [threading.Thread(target=coletor, args=(n,)) for n in range(4)]
    for f in fios:
        f.start()
    for f in fios:
        f.join()


def metricas(driver):
    valores = driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']
    return {m['name']: m['value'] for m in valores}


def memoria_do_renderizador(driver):
    """Resident and proportional memory (MB) of the browser's page processes, from /proc."""
    filhos = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                pai = int(f.read().rsplit(')', 1)[1].split()[1])
            filhos.setdefault(pai, []).append(int(pid))
        except OSError:
            pass
    pendentes, todos = [driver.service.process.pid], []
    while pendentes:
        pid = pendentes.pop()
        todos.append(pid)
        pendentes.extend(filhos.get(pid, []))
    rss = pss = processos = 0
    for pid in todos:
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                if b'--type=renderer' not in f.read():
                    continue
            with open(f'/proc/{pid}/smaps_rollup') as f:
                for linha in f:
                    if linha.startswith('Rss:'):
                        rss += int(linha.split()[1])
                    elif linha.startswith('Pss:'):
                        pss += int(linha.split()[1])
            processos += 1
        except OSError:
            pass
    return rss / 1024, pss / 1024, processos


MUDANCA_APOS = """
const [seletor, valor, quieto] = [arguments[0], arguments[1], arguments[2]];
const feito = arguments[arguments.length - 1];
const alvo = document.querySelector(seletor);
let ultima = null;
const obs = new MutationObserver(() => { ultima = performance.now(); });
obs.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
const inicio = performance.now();
if (alvo.tagName === 'SELECT') {
    alvo.value = valor;
    alvo.dispatchEvent(new Event('input', {bubbles: true}));
    alvo.dispatchEvent(new Event('change', {bubbles: true}));
} else {
    alvo.click();
}
const olhar = () => {
    const agora = performance.now();
    if (ultima !== null && agora - ultima >= quieto) {
        obs.disconnect();
        requestAnimationFrame(() => feito(ultima - inicio));
    } else if (agora - inicio > 20000) { obs.disconnect(); feito(-1); }
    else setTimeout(olhar, 20);
};
setTimeout(olhar, 20);
"""


def filtros_da_contagem(driver):
    """The count page's filters as (selector, value) changes: every option of each list with
    an id the page shows, and each checkbox with an id (clicked)."""
    return driver.execute_script("""
        const mudancas = [];
        for (const e of document.querySelectorAll('select[id], input[type=checkbox][id]')) {
            if (e.offsetParent === null || e.closest('form')) continue;
            const seletor = '#' + CSS.escape(e.id);
            if (e.tagName === 'SELECT') {
                const valores = [...e.options].map(o => o.value);
                if (valores.length < 2) continue;
                for (const v of valores.slice(1)) mudancas.push([seletor, v]);
                mudancas.push([seletor, valores[0]]);
            } else {
                mudancas.push([seletor, null], [seletor, null]);
            }
        }
        return mudancas;""")


# The rows of the count's table, however the page draws them.
FILAS = 'tbody tr, [role=row]'


def abrir_contagem(driver, servico):
    driver.get(servico.base + '/console/contagem.html')
    # Ready once the page says how many products it shows (it read the whole catalogue).
    esperar(lambda: driver.execute_script(
        "const q = document.getElementById('quantos');"
        f"return q ? /produto/.test(q.textContent) : document.querySelectorAll('{FILAS}').length > 1;"),
        limite=300, descricao='a tabela da contagem aparecer')


def preparar_contagem(servico, args):
    """Opens a count and counts --contados products in it: (its id, barcodes to scan)."""
    gerente = Coletor(servico, *GERENTE)
    status, corpo = gerente.pedir('/contagemAbrir', {'NOME': 'Bench do console', 'CEGA': '0'})
    if status not in (200, 409):
        print(f'Não abriu a contagem: {status} {corpo[:200]!r}')
        return None
    _, corpo = gerente.pedir('/contagemAberta', {})
    contagem = json.loads(corpo)['ID']
    codigos = codigos_de_barras(servico, 300)
    contar_produtos(servico, contagem, args.produtos, args.contados)
    return contagem, codigos


def bench_contagem(driver, servico, args, contagem, codigos):
    abrir_contagem(driver, servico)
    time.sleep(3)  # its first refreshes done
    linhas_na_pagina = driver.execute_script(f"return document.querySelectorAll('{FILAS}').length")
    print(f'  linhas no documento: {linhas_na_pagina} (de {args.produtos} produtos)')

    filtros = filtros_da_contagem(driver)
    if not filtros:
        print('  troca de filtro: nenhum filtro (lista ou caixa com id) achado na página')
    for lento in (1, 4):
        driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': lento})
        tempos = []
        try:
            for _ in range(2):
                for seletor, valor in filtros:
                    t = driver.execute_async_script(MUDANCA_APOS, seletor, valor, 300)
                    if t >= 0:
                        tempos.append(t)
        finally:
            driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': 1})
        if tempos:
            listas = ', '.join(sorted({f[0] for f in filtros}))
            print(f'  troca de filtro, CPU {lento}x ({len(tempos)} trocas de {listas}): mediana '
                  f'{ms(mediana(tempos))}, p90 {ms(percentil(tempos, 90))}, máx {ms(max(tempos))}')

    # A refresh with 50 changed rows: the main thread's work over two refresh periods with
    # and without 50 entries just sent, in turns.
    driver.execute_cdp_cmd('Performance.enable', {'timeDomain': 'threadTicks'})
    coletor = Coletor(servico, *COLETOR)
    idle, com = [], []
    for rodada in range(3):
        antes = metricas(driver)['TaskDuration']
        time.sleep(3.2)
        idle.append((metricas(driver)['TaskDuration'] - antes) * 1000)
        antes = metricas(driver)['TaskDuration']
        for i in range(50):
            coletor.pedir('/RegistrarContagem', {
                'CODBARRA': codigos[(rodada * 50 + i) % len(codigos)], 'QTDE': '2',
                'LOCAL': 'bench', 'ID_OPERACAO': str(uuid.uuid4()),
                'ID_CONTAGEM': str(contagem)})
        time.sleep(3.2)
        com.append((metricas(driver)['TaskDuration'] - antes) * 1000)
    print(f'  trabalho da linha principal em 3,2 s (duas atualizações): sem mudança '
          f'{ms(mediana(idle))}, com 50 linhas mudadas {ms(mediana(com))} '
          f'-> a atualização com 50 linhas custa {ms(mediana(com) - mediana(idle))} a mais')

    m = metricas(driver)
    rss, pss, processos = memoria_do_renderizador(driver)
    print(f'  memória da aba: JS {br(m["JSHeapUsedSize"] / 1048576)} MB usados de '
          f'{br(m["JSHeapTotalSize"] / 1048576)} MB; processos de página ({processos}) RSS '
          f'{br(rss, 0)} MB, PSS {br(pss, 0)} MB')


LINHA_DO_LOG = re.compile(r'^(GET|POST) (/console/\S*) (\d+) ([\d.]*\d(?:,\d+)?) ms')


def pedidos_do_console(log):
    """The console's requests in a piece of the service's log: (path, ms)."""
    vistos = []
    for linha in log.splitlines():
        achado = LINHA_DO_LOG.match(linha)
        if achado:
            vistos.append((achado.group(2),
                           float(achado.group(4).replace('.', '').replace(',', '.'))))
    return vistos


def bench_leituras(driver, servico, args, contagem, codigos):
    fatia = max(args.segundos / 4, 2)
    sem, com, do_console = [], [], []
    for vez in range(2):
        driver.get('about:blank')
        sem += leituras(servico, codigos, args.linhas, fatia, contagem)
        abrir_contagem(driver, servico)
        inicio = len(servico.log())
        com += leituras(servico, codigos, args.linhas, fatia, contagem)
        do_console += pedidos_do_console(servico.log()[inicio:])
    p99_sem, p99_com = percentil(sem, 99), percentil(com, 99)
    print(f'  leitura de código de barras ({args.linhas} coletores, turnos de {fatia:.0f} s):')
    print(f'    sem a página: {len(sem)} leituras, p50 {ms(percentil(sem, 50))}, p99 {ms(p99_sem)}')
    print(f'    com a página aberta e atualizando: {len(com)} leituras, p50 '
          f'{ms(percentil(com, 50))}, p99 {ms(p99_com)} ({(p99_com / p99_sem - 1) * 100:+.0f} %)')
    # What the page asked of the service meanwhile, by path: how often, and the time each
    # took from its arrival to its reply (waiting included: not processor time).
    por_caminho = {}
    for caminho, tempo in do_console:
        por_caminho.setdefault(caminho, []).append(tempo)
    for caminho, tempos in sorted(por_caminho.items()):
        print(f'    a página pediu {caminho} {len(tempos)} vezes: mediana {ms(mediana(tempos))}, '
              f'máx {ms(max(tempos))}, {ms(sum(tempos))} somados')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--produtos', type=int, default=100000)
    parser.add_argument('--segundos', type=float, default=40,
                        help='duração das leituras, somados os turnos')
    parser.add_argument('--linhas', type=int, default=4, help='coletores ao mesmo tempo')
    parser.add_argument('--repeticoes', type=int, default=3, help='cargas de cada página')
    parser.add_argument('--contados', type=int, default=2000,
                        help='produtos contados antes de medir a página da contagem')
    args = parser.parse_args()

    inicio = time.monotonic()
    with Servico(produtos=args.produtos) as servico:
        print(f'Serviço com {args.produtos} produtos pronto em {time.monotonic() - inicio:.0f} s')
        driver = navegador(1280, 900)
        try:
            entrar(driver, servico)
            print('Primeira carga de cada página (cache vazio, CPU 4x mais lenta, mediana de '
                  f'{args.repeticoes}):')
            aberta = None
            if status_no_navegador(driver, '/console/contagem.html') == 200:
                aberta = preparar_contagem(servico, args)
            existe = {}
            for pagina in PAGINAS:
                existe[pagina] = status_no_navegador(driver, '/console/' + pagina)
                if existe[pagina] != 200:
                    print(f'  {pagina}: não existe nesta versão ({existe[pagina]}): pulada')
                    continue
                m = primeira_carga(driver, servico, pagina, args.repeticoes)
                print(f'  {pagina}: {kb(m["bytes"])} transferidos em {m["pedidos"]:.0f} pedidos '
                      f'({kb(m["corpo"])} de corpo, {kb(m["aberto"])} aberto), utilizável em '
                      f'{ms(m["pronto"])} (carregada em {ms(m["carregada"])})')
            if existe.get('contagem.html') != 200:
                print('Contagem: a página contagem.html não existe nesta versão: tabela, memória '
                      'e leituras com a página aberta puladas')
                return
            print(f'Contagem com {args.produtos} produtos, {args.contados} contados:')
            if aberta:
                bench_contagem(driver, servico, args, *aberta)
                bench_leituras(driver, servico, args, *aberta)
        finally:
            driver.quit()


if __name__ == '__main__':
    main()
