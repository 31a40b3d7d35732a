"""The console's count page at a large catalogue, in headless Chromium against the real service:
the first load (the page's files and the catalogue), a filter change, a refresh that brings
changed rows, and the tab's JavaScript heap. Prints figures; fails nothing.

    PYTHONPATH=tests/browser /usr/bin/python3 bench/console_contagem.py [--produtos 100000]
        [--contados 2000] [--mudancas 50] [--lento 4]

The programs come from build/bin (or TALLYRA_SERVER_BIN, TALLYRA_DEMODB_BIN), as for the browser
tests; `--lento 4` slows the browser's CPU four times (the goals are stated so)."""

import argparse
import statistics
import time
import uuid

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from servico import ESPERA, Servico, entrar, navegador

FILTROS = ['contados', 'diferencas', 'naoContados', 'movimentados', 'todos']


def esperar(driver, condicao):
    WebDriverWait(driver, ESPERA * 5, poll_frequency=0.05).until(lambda _: condicao())


def contar(servico, codigo, qtde, local):
    status, texto = servico.handheld('RegistrarContagem', {
        'CODIGO': str(codigo), 'QTDE': str(qtde), 'LOCAL': local, 'ID_OPERACAO': str(uuid.uuid4())})
    assert status == 200, texto


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--produtos', type=int, default=100000)
    p.add_argument('--contados', type=int, default=2000)
    p.add_argument('--mudancas', type=int, default=50)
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
            if a.lento != 1:
                driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': a.lento})
            inicio = time.monotonic()
            driver.get(servico.base + '/console/contagem.html')
            esperar(driver, lambda: driver.find_element(By.ID, 'quantos').text.endswith('produtos'))
            carga = time.monotonic() - inicio
            recursos = driver.execute_script(
                "return performance.getEntriesByType('resource').map(r => "
                "[r.name.split('/console/')[1], r.transferSize, r.decodedBodySize, r.duration]);")
            arquivos = sum(r[1] for r in recursos if not r[0].startswith('api/'))
            catalogo = [r for r in recursos if r[0].startswith('api/contagem/catalogo')][-1]
            print(f'produtos {a.produtos}, contados {a.contados}, CPU do navegador /{a.lento:g}')
            print(f'carga até a tabela: {carga * 1000:.0f} ms; arquivos da página {arquivos / 1024:.1f} KB '
                  f'transferidos; catálogo {catalogo[1] / 1e6:.2f} MB transferidos '
                  f'({catalogo[2] / 1e6:.2f} MB), {catalogo[3]:.0f} ms')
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
            antes = driver.execute_script(
                "return performance.getEntriesByName('contagem:atualizacao').length")
            for i in range(a.mudancas):
                contar(servico, 2 + i * passo, 3, 'Depósito')
            esperar(driver, lambda: driver.execute_script(
                "return performance.getEntriesByName('contagem:atualizacao').length") > antes)
            medidas = driver.execute_script(
                "return performance.getEntriesByName('contagem:atualizacao').map(m => m.duration)")
            print(f'atualização com {a.mudancas} linhas mudadas: '
                  f'{", ".join(f"{m:.1f}" for m in medidas[antes:])} ms do thread principal')
            heap = driver.execute_script(
                "return performance.memory ? performance.memory.usedJSHeapSize : 0")
            print(f'heap de JavaScript da aba: {heap / 1e6:.1f} MB')
        finally:
            driver.quit()


if __name__ == '__main__':
    main()
