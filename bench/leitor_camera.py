"""The camera's WebAssembly barcode reader in headless Chromium on this machine: how long it takes
to read an EAN-13 from a 640x480 camera frame (median and p95 over many frames), how long a frame
without a code costs, how long the reader takes to load, and its size as the service sends it.
Prints figures; fails nothing.

    PYTHONPATH=tests/browser /usr/bin/python3 bench/leitor_camera.py [--quadros 400] [--fps 20]
        [--tamanho 640x480]

The real ServerTallyra --headless (the browser tests' fixture) serves /coletor/leitor/teste.html;
Chromium's fake camera shows a video drawn by tallyra-video-barras with --variar: every frame an
EAN-13 of its own size, place and contrast, softened and with noise, then blank frames. The
programs come from build/bin (or TALLYRA_SERVER_BIN, TALLYRA_DEMODB_BIN,
TALLYRA_VIDEO_BARRAS_BIN)."""

import argparse
import gzip
import http.client
import os
import shutil
import statistics
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from camera_falsa import argumentos_camera, ean13, gravar_video
from servico import ESPERA, Servico, navegador

LEITOR = '/coletor/leitor/'
ARQUIVOS = ['leitor.js', 'leitor-trabalho.js', 'zxing/es/reader/index.js', 'zxing/es/share.js',
            'zxing/zxing_reader.wasm']


def percentil(valores, p):
    ordenados = sorted(valores)
    return ordenados[min(len(ordenados) - 1, int(round(p / 100 * (len(ordenados) - 1))))]


def figuras(nome, valores):
    if not valores:
        print(f'  {nome:<38} (nenhum)')
        return
    print(f'  {nome:<38} mediana {statistics.median(valores):6.1f} ms   p95 '
          f'{percentil(valores, 95):6.1f} ms   máx {max(valores):6.1f} ms   ({len(valores)} quadros)')


def passou_o_video(medidas, fps):
    """Whether the reader has read past the video's codes: a code read, then `fps` frames in a
    row without one (the blank frames at the end; a code missed now and then is fewer)."""
    ultimo = max((i for i, m in enumerate(medidas) if m['lidos'] > 0), default=None)
    return ultimo is not None and len(medidas) - 1 - ultimo >= fps


def tamanho(porta, caminho, aceita):
    conexao = http.client.HTTPConnection('127.0.0.1', porta, timeout=ESPERA)
    try:
        conexao.request('GET', LEITOR + caminho, headers={'Accept-Encoding': aceita} if aceita else {})
        resposta = conexao.getresponse()
        corpo = resposta.read()
        return len(corpo), resposta.getheader('Content-Encoding') or ''
    finally:
        conexao.close()


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    argumentos.add_argument('--quadros', type=int, default=400,
                            help='quadros com código no vídeo (padrão 400)')
    argumentos.add_argument('--fps', type=int, default=20)
    argumentos.add_argument('--tamanho', default='640x480',
                            help='largura x altura dos quadros (padrão 640x480)')
    opcoes = argumentos.parse_args()

    pasta = tempfile.mkdtemp(prefix='tallyra-bench-leitor-')
    try:
        codigos = [ean13(f'7891{n:08d}') for n in range(0, opcoes.quadros // 10)]
        itens = [(None, opcoes.fps)] + [(c, 10) for c in codigos] + [(None, opcoes.fps * 3)]
        largura, altura = (int(n) for n in opcoes.tamanho.split('x'))
        video = gravar_video(pasta, itens, fps=opcoes.fps, variar=7, largura=largura,
                             altura=altura)
        com_codigo = len(codigos) * 10
        with Servico(produtos=10) as servico:
            print(f'Leitor WebAssembly (zxing-wasm), Chromium headless, {os.cpu_count()} núcleos, '
                  f'carga {os.getloadavg()[0]:.2f}')
            print('\nTamanho como o serviço envia (bytes):')
            total_cru = total_gzip = 0
            for arquivo in ARQUIVOS:
                cru, _ = tamanho(servico.porta, arquivo, None)
                comprimido, codificacao = tamanho(servico.porta, arquivo, 'gzip')
                total_cru += cru
                total_gzip += comprimido
                print(f'  {arquivo:<28} {cru:>9,}  gzip {comprimido:>9,} ({codificacao or "sem"})')
            print(f'  {"total":<28} {total_cru:>9,}  gzip {total_gzip:>9,}')

            driver = navegador(360, 740, argumentos=argumentos_camera(video))
            try:
                driver.get(servico.base + LEITOR + 'teste.html?leitor=wasm&medir=1')
                driver.find_element(By.ID, 'abrir').click()
                espera = WebDriverWait(driver, ESPERA * 3, poll_frequency=0.1)
                espera.until(lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute(
                    'data-leitor'))
                pronto = float(driver.find_element(By.TAG_NAME, 'body').get_attribute(
                    'data-leitor-pronto'))
                # One pass of the video: its codes, then a second of its blank frames read.
                espera.until(lambda d: passou_o_video(
                    d.execute_script('return globalThis.medidasDoLeitor'), opcoes.fps))
                medidas = driver.execute_script('return globalThis.medidasDoLeitor')
                lidas = [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#leituras li')]
            finally:
                driver.quit()
        lidos = [m for m in medidas if m['lidos'] > 0]
        vazios = [m for m in medidas if m['lidos'] == 0]
        tamanhos = {(m['largura'], m['altura']) for m in medidas}
        print(f'\nCarregar o leitor (worker, .wasm buscado e compilado, pronto): {pronto:.0f} ms')
        print(f'Quadros da câmera: {sorted(tamanhos)}; lidos pelo leitor {len(medidas)} '
              f'(com um código lido {len(lidos)}, sem {len(vazios)}); o vídeo tem {com_codigo} '
              f'quadros com código a {opcoes.fps} por segundo')
        print(f'Códigos diferentes lidos: {len(set(lidas) & set(codigos))} de {len(codigos)}')
        print('\nQuadro com um EAN-13 lido:')
        figuras('pixels do quadro + decodificação', [m['ms'] for m in lidos])
        figuras('só a decodificação', [m['decodificacaoMs'] for m in lidos])
        figuras('do pedido do quadro à resposta', [m['totalMs'] for m in lidos])
        print('Quadro sem código lido (branco, ou código não achado):')
        figuras('pixels do quadro + decodificação', [m['ms'] for m in vazios])
        figuras('do pedido do quadro à resposta', [m['totalMs'] for m in vazios])
    finally:
        shutil.rmtree(pasta, ignore_errors=True)


if __name__ == '__main__':
    main()
