"""The console's count page at a large catalogue, in headless Chromium against the real service:
the first load (usable: the figures and the first screen of rows shown and the table scrollable;
then the whole catalogue in), a filter change, refreshes that bring changed rows, and the tab's
memory. Prints figures; fails nothing.

    PYTHONPATH=tests/browser /usr/bin/python3 bench/console_contagem.py [--produtos 100000]
        [--contados 2000] [--mudancas 50] [--rodadas 3] [--lento 4]

The programs come from build/bin (or TALLYRA_SERVER_BIN, TALLYRA_DEMODB_BIN), as for the browser
tests; `--lento 4` slows the browser's CPU four times (the goals are stated so)."""

import argparse
import os
import statistics
import time
import uuid
from concurrent.futures import ThreadPoolExecutor

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from servico import ESPERA, Servico, entrar, navegador

FILTROS = ['contados', 'diferencas', 'naoContados', 'movimentados', 'todos']

# Run in the page before its own scripts (the browser's tools are not bound by the page's
# policy): notes, at the first frame where it holds, when the page became usable.
UTILIZAVEL = """
(() => {
  const olhar = () => {
    const p = document.getElementById('progressoTexto');
    const g = document.getElementById('grade');
    const c = document.getElementById('contagem');
    if (p && g && c && !c.hidden && p.textContent) {
      const tela = Math.floor((g.clientHeight - 28) / 28);
      let linhas = 0;
      for (const l of document.querySelectorAll('#espaco .linha'))
        if (!l.hidden && l.children[1].textContent) linhas++;
      if (tela > 0 && linhas >= tela && g.scrollHeight > g.clientHeight) {
        window.__utilizavel = performance.now();
        return;
      }
    }
    requestAnimationFrame(olhar);
  };
  requestAnimationFrame(olhar);
})();
"""


def esperar(driver, condicao):
    WebDriverWait(driver, ESPERA * 5, poll_frequency=0.05).until(lambda _: condicao())


def contar(servico, codigo, qtde, local):
    status, texto = servico.handheld('RegistrarContagem', {
        'CODIGO': str(codigo), 'QTDE': str(qtde), 'LOCAL': local, 'ID_OPERACAO': str(uuid.uuid4())})
    assert status == 200, texto


def metricas(driver):
    return {m['name']: m['value'] for m in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}


def filhos(pid):
    """Every process below `pid`."""
    todos = {}
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                with open(f'/proc/{p}/stat') as f:
                    todos.setdefault(int(f.read().rsplit(')', 1)[1].split()[1]), []).append(int(p))
            except OSError:
                pass
    saida, fila = [], [pid]
    while fila:
        for f in todos.get(fila.pop(), []):
            saida.append(f)
            fila.append(f)
    return saida


def memoria_renderizadores(driver):
    """(RSS, PSS) in bytes of each renderer process of this browser: the tab's page, its
    worker and their heaps live in one."""
    saida = []
    for pid in filhos(driver.service.process.pid):
        try:
            with open(f'/proc/{pid}/cmdline') as f:
                if '--type=renderer' not in f.read():
                    continue
            campos = {}
            with open(f'/proc/{pid}/smaps_rollup') as f:
                for linha in f:
                    partes = linha.split()
                    if len(partes) >= 2 and partes[0].endswith(':') and partes[1].isdigit():
                        campos[partes[0][:-1]] = int(partes[1]) * 1024
            saida.append((campos.get('Rss', 0), campos.get('Pss', 0)))
        except OSError:
            pass
    return saida


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--produtos', type=int, default=100000)
    p.add_argument('--contados', type=int, default=2000)
    p.add_argument('--mudancas', type=int, default=50)
    p.add_argument('--rodadas', type=int, default=3)
    p.add_argument('--lento', type=float, default=1)
    a = p.parse_args()
    with Servico(produtos=a.produtos) as servico:
        driver = navegador()
        try:
            entrar(driver, servico)
            status, texto = servico.handheld('contagemAbrir', {'NOME': 'Bench', 'CEGA': '0'},
                                             usuario='carla', senha='carla123')
            assert status == 200, texto
            passo = max(1, a.produtos // max(1, a.contados))
            for i in range(a.contados):
                contar(servico, 1 + i * passo, i % 9, f'Corredor {i % 7}')
            driver.execute_cdp_cmd('Performance.enable', {})
            driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': UTILIZAVEL})
            if a.lento != 1:
                driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': a.lento})
            driver.get(servico.base + '/console/contagem.html')
            esperar(driver, lambda: driver.execute_script(
                "return performance.getEntriesByName('contagem:catalogo').length > 0"))
            utilizavel, completo = driver.execute_script(
                "return [window.__utilizavel, performance.getEntriesByName('contagem:catalogo')[0].startTime]")
            recursos = driver.execute_script(
                "return performance.getEntriesByType('resource').map(r => "
                "[r.name.split('/console/')[1], r.transferSize, r.decodedBodySize, r.duration]);")
            if os.environ.get('BENCH_DETALHES'):
                for r in driver.execute_script(
                        "return performance.getEntriesByType('resource').map(r => "
                        "[r.name.split('/console/')[1], r.startTime, r.responseEnd])"):
                    print(f'  {r[0][:40]:40} {r[1]:7.0f} {r[2]:7.0f}')
                m = metricas(driver)
                print({k: round(v * 1000) for k, v in m.items() if k.endswith('Duration')})
                print(driver.execute_script(
                    "return performance.getEntriesByType('mark').map(m => m.name + ' ' + Math.round(m.startTime))"))
            arquivos = sum(r[1] for r in recursos if not r[0].startswith('api/'))
            primeira = [r for r in recursos if r[0].startswith('api/contagem/catalogo') and 'PRIMEIRAS' in r[0]]
            catalogo = [r for r in recursos if r[0].startswith('api/contagem/catalogo') and 'GZIP' in r[0]]
            print(f'produtos {a.produtos}, contados {a.contados}, CPU do navegador /{a.lento:g}')
            print(f'utilizável (números, primeira tela, rolagem): {utilizavel:.0f} ms; '
                  f'catálogo inteiro: {completo:.0f} ms (desde o endereço)')
            print(f'arquivos da página {arquivos / 1024:.1f} KB transferidos')
            if primeira:
                print(f'primeira resposta {primeira[-1][1] / 1024:.1f} KB transferidos, {primeira[-1][3]:.0f} ms')
            if catalogo:
                print(f'catálogo {catalogo[-1][1] / 1e6:.2f} MB transferidos '
                      f'({catalogo[-1][2] / 1e6:.2f} MB), {catalogo[-1][3]:.0f} ms')
            vezes = {f: [] for f in FILTROS}
            for _ in range(5):
                for f in FILTROS:
                    vezes[f].append(driver.execute_script(
                        "const s = document.getElementById('mostrar'); const t = performance.now();"
                        "s.value = arguments[0]; s.dispatchEvent(new Event('change'));"
                        "return performance.now() - t;", f))
            for f in FILTROS:
                print(f'filtro {f}: mediana {statistics.median(vezes[f]):.1f} ms, '
                      f'máximo {max(vezes[f]):.1f} ms')
            # Each round: the handheld's entries sent at once from several threads, so that one
            # refresh brings most of them; the page measures each refresh's main-thread work
            # (from its answer to the rows written) and says how many rows it brought.
            for rodada in range(a.rodadas):
                antes = driver.execute_script(
                    "return performance.getEntriesByName('contagem:atualizacao').length")
                with ThreadPoolExecutor(10) as fila:
                    list(fila.map(lambda i: contar(servico, 2 + i * passo + rodada, 3 + rodada, 'Depósito'),
                                  range(a.mudancas)))

                def medidas():
                    return driver.execute_script(
                        "return performance.getEntriesByName('contagem:atualizacao')"
                        ".map(m => [m.duration, m.detail.linhas])")[antes:]
                esperar(driver, lambda: sum(m[1] for m in medidas()) >= a.mudancas)
                print(f'atualização {rodada + 1}, {a.mudancas} linhas mudadas: ' + '; '.join(
                    f'{d:.1f} ms com {n} linhas' for d, n in medidas()) + ' (thread principal)')
            m = metricas(driver)
            print(f'heap de JavaScript da página: {m["JSHeapUsedSize"] / 1e6:.1f} MB usados '
                  f'({m["JSHeapTotalSize"] / 1e6:.1f} MB reservados)')
            for rss, pss in memoria_renderizadores(driver):
                print(f'processo renderizador: RSS {rss / 1e6:.0f} MB, PSS {pss / 1e6:.0f} MB')
        finally:
            driver.quit()


if __name__ == '__main__':
    main()
