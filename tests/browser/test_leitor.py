"""The camera's barcode reader of the collector's pages, in headless Chromium against the real
service: its files as the service sends them (types, the gzipped WebAssembly, the policies), and
the page /coletor/leitor/teste.html reading a fake camera that shows EAN-13 pictures drawn by our
own writer: each code reported once and in order, the same code again only after it was out of
sight for more than a second, or when the person asks to read it again; the reader's files loaded
only when the camera opens."""

import gzip
import hashlib
import http.client
import re
import shutil
import tempfile
import unittest

from selenium.webdriver.common.by import By

from camera_falsa import argumentos_camera, ean13, gravar_video
from servico import ESPERA, Servico, esperar, navegador

LEITOR = '/coletor/leitor/'
A, B, C, D, E = (ean13(c) for c in ('789102030405', '789600011122', '789333444555',
                                    '789777888999', '789123123123'))
# 10 frames a second. Every picture stays 1,5 s (a loaded machine still reads it); C is hidden
# for 0,2 s between two showings (one read), D for 2 s (two reads); E stays 10 s, long enough to
# ask for it again while it is still in front of the camera.
VIDEO = [(None, 10),
         (A, 15), (None, 5),
         (B, 15), (None, 5),
         (C, 15), (None, 2), (C, 15), (None, 5),
         (D, 15), (None, 20), (D, 15), (None, 5),
         (E, 100), (None, 10)]
ESPERADAS = [A, B, C, D, D, E]


def pedir(porta, caminho, cabecalhos=None):
    conexao = http.client.HTTPConnection('127.0.0.1', porta, timeout=ESPERA)
    try:
        conexao.request('GET', caminho, headers=cabecalhos or {})
        resposta = conexao.getresponse()
        return resposta.status, dict(resposta.getheaders()), resposta.read()
    finally:
        conexao.close()


class LeitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=10).__enter__()
        cls.addClassCleanup(cls.servico.__exit__, None, None, None)
        cls.pasta = tempfile.mkdtemp(prefix='tallyra-leitor-')
        cls.addClassCleanup(shutil.rmtree, cls.pasta, True)
        cls.video = gravar_video(cls.pasta, VIDEO)

    def test_arquivos_do_leitor_como_o_servico_os_envia(self):
        porta = self.servico.porta
        status, cabecalhos, modulo = pedir(porta, LEITOR + 'zxing/es/reader/index.js')
        self.assertEqual(status, 200)
        self.assertTrue(cabecalhos['Content-Type'].startswith('text/javascript'))
        # The module names the SHA-256 of the .wasm it was built with.
        esperado = re.search(rb'"([0-9a-f]{64})";\s*export', modulo).group(1).decode()

        status, cabecalhos, cru = pedir(porta, LEITOR + 'zxing/zxing_reader.wasm')
        self.assertEqual(status, 200)
        self.assertEqual(cabecalhos['Content-Type'], 'application/wasm')
        self.assertNotIn('Content-Encoding', cabecalhos)
        self.assertEqual(hashlib.sha256(cru).hexdigest(), esperado)

        for aceita in ('gzip', 'br, gzip, deflate', 'gzip;q=1.0'):
            with self.subTest(aceita=aceita):
                status, cabecalhos, comprimido = pedir(
                    porta, LEITOR + 'zxing/zxing_reader.wasm', {'Accept-Encoding': aceita})
                self.assertEqual(status, 200)
                self.assertEqual(cabecalhos['Content-Encoding'], 'gzip')
                self.assertEqual(cabecalhos['Vary'], 'Accept-Encoding')
                self.assertLess(len(comprimido), len(cru) * 0.6)
                self.assertEqual(gzip.decompress(comprimido), cru)
        status, cabecalhos, _ = pedir(porta, LEITOR + 'zxing/zxing_reader.wasm',
                                      {'Accept-Encoding': 'gzip;q=0, br'})
        self.assertNotIn('Content-Encoding', cabecalhos)

        # Only the worker may compile WebAssembly; the pages run their own scripts alone.
        for arquivo, wasm in (('leitor-trabalho.js', True), ('leitor.js', False),
                              ('teste.html', False)):
            with self.subTest(arquivo=arquivo):
                status, cabecalhos, _ = pedir(porta, LEITOR + arquivo)
                self.assertEqual(status, 200)
                politica = cabecalhos['Content-Security-Policy']
                self.assertIn("script-src 'self'", politica)
                self.assertEqual("'wasm-unsafe-eval'" in politica, wasm, politica)
                self.assertNotIn("'unsafe-eval'", politica)
        self.assertEqual(pedir(porta, LEITOR + 'zxing/LICENSE.txt')[0], 200)

    def test_o_navegador_que_ja_tem_o_arquivo_nao_o_recebe_de_novo(self):
        # The reader's files go "no-cache": asked again each time, answered 304 without the body
        # while it is the one the browser has, per encoding.
        porta = self.servico.porta
        for arquivo, aceita in (('zxing/zxing_reader.wasm', {}),
                                ('zxing/zxing_reader.wasm', {'Accept-Encoding': 'gzip'}),
                                ('leitor.js', {'Accept-Encoding': 'gzip'})):
            with self.subTest(arquivo=arquivo, aceita=aceita):
                status, cabecalhos, corpo = pedir(porta, LEITOR + arquivo, aceita)
                self.assertEqual(status, 200)
                self.assertEqual(cabecalhos['Cache-Control'], 'no-cache')
                etiqueta = cabecalhos['ETag']
                status, cabecalhos, corpo = pedir(
                    porta, LEITOR + arquivo, {**aceita, 'If-None-Match': f'"outra", {etiqueta}'})
                self.assertEqual((status, corpo), (304, b''))
                self.assertEqual(cabecalhos['ETag'], etiqueta)
                status, _, corpo = pedir(porta, LEITOR + arquivo,
                                         {**aceita, 'If-None-Match': '"outra"'})
                self.assertEqual(status, 200)
                self.assertTrue(corpo)
        # The gzipped and the plain .wasm are two things, each with its own tag.
        simples = pedir(porta, LEITOR + 'zxing/zxing_reader.wasm')[1]['ETag']
        status, _, _ = pedir(porta, LEITOR + 'zxing/zxing_reader.wasm',
                             {'Accept-Encoding': 'gzip', 'If-None-Match': simples})
        self.assertEqual(status, 200)

    def aberta(self, driver):
        """Which reader reads once the camera is open; the page's message when it failed."""
        return (driver.find_element(By.TAG_NAME, 'body').get_attribute('data-leitor') or
                bool(driver.find_elements(By.CSS_SELECTOR, '#situacao.erro')))

    def leituras(self, driver):
        return [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#leituras li')]

    def test_camera_le_cada_codigo_uma_vez_e_de_novo_quando_pedido(self):
        driver = navegador(360, 740, argumentos=argumentos_camera(self.video))
        try:
            antes = len(self.servico.log())
            driver.get(self.servico.base + LEITOR + 'teste.html?leitor=wasm')
            # Nothing of the reader comes with the page: it is loaded when the camera opens.
            pedidos = lambda: re.findall(r'GET (/coletor/leitor/\S+)', self.servico.log()[antes:])
            esperar(lambda: any(p.endswith('teste.js') for p in pedidos()),
                    descricao='a página carregar')
            self.assertFalse([p for p in pedidos() if 'zxing' in p or 'trabalho' in p],
                             pedidos())

            driver.find_element(By.ID, 'abrir').click()
            esperar(lambda: self.aberta(driver), descricao='a câmera abrir')
            self.assertEqual(driver.find_element(By.TAG_NAME, 'body').get_attribute('data-leitor'),
                             'wasm', driver.find_element(By.ID, 'situacao').text)
            # The service logs a request once it has answered it: a moment after the browser
            # may have it.
            esperar(lambda: LEITOR + 'zxing/zxing_reader.wasm' in pedidos(),
                    descricao='o pedido do .wasm no registro do serviço')

            # Each picture once, in order: the reads the video holds, and nothing between them
            # (a code read twice would stand before the next one).
            esperar(lambda: len(self.leituras(driver)) >= len(ESPERADAS), limite=ESPERA * 2,
                    descricao=f'{len(ESPERADAS)} leituras')
            lidas = self.leituras(driver)
            self.assertEqual(lidas[:len(ESPERADAS)], ESPERADAS, lidas)

            # E is still in front of the camera: read again only when asked.
            self.assertEqual(len(lidas), len(ESPERADAS), lidas)
            driver.find_element(By.ID, 'repetir').click()
            esperar(lambda: len(self.leituras(driver)) > len(ESPERADAS),
                    descricao='a leitura pedida de novo')
            self.assertEqual(self.leituras(driver)[len(ESPERADAS)], E, self.leituras(driver))

            driver.find_element(By.ID, 'fechar').click()
            self.assertEqual(driver.find_element(By.ID, 'situacao').text, 'Câmera fechada.')
            self.assertFalse(driver.execute_script(
                "return document.getElementById('video').srcObject"))

            # Nothing refused by the pages' policy, nothing fetched from elsewhere.
            erros = [r['message'] for r in driver.get_log('browser')
                     if r['level'] == 'SEVERE' and 'favicon.ico' not in r['message']]
            self.assertEqual(erros, [])
        finally:
            driver.quit()

    def test_pela_conexao_segura(self):
        # How a handheld on the shop's network reaches it: over HTTPS, the reader's .wasm gzipped.
        driver = navegador(360, 740, argumentos=argumentos_camera(self.video))
        try:
            driver.get(self.servico.seguro + LEITOR + 'teste.html?leitor=wasm')
            driver.find_element(By.ID, 'abrir').click()
            esperar(lambda: self.aberta(driver), descricao='a câmera abrir')
            self.assertEqual(driver.find_element(By.TAG_NAME, 'body').get_attribute('data-leitor'),
                             'wasm', driver.find_element(By.ID, 'situacao').text)
            esperar(lambda: self.leituras(driver), descricao='a primeira leitura')
            self.assertEqual(self.leituras(driver)[0], A)
        finally:
            driver.quit()

    def test_leitor_do_navegador_onde_ele_le_os_codigos_da_loja(self):
        # Chromium on Linux has no BarcodeDetector (Android, macOS and ChromeOS have): one that
        # knows the shop's formats and sees the same code in every frame stands in for it.
        driver = navegador(360, 740, argumentos=argumentos_camera(self.video))
        try:
            driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': f"""
                globalThis.BarcodeDetector = class {{
                    static async getSupportedFormats() {{
                        return ['code_128', 'ean_13', 'ean_8', 'qr_code', 'upc_a', 'upc_e'];
                    }}
                    constructor(opcoes) {{ globalThis.formatosPedidos = opcoes.formats; }}
                    async detect(video) {{
                        globalThis.quadrosVistos = (globalThis.quadrosVistos || 0) + 1;
                        return [{{ rawValue: '{A}', format: 'ean_13' }}];
                    }}
                }};"""})
            antes = len(self.servico.log())
            driver.get(self.servico.base + LEITOR + 'teste.html')
            driver.find_element(By.ID, 'abrir').click()
            esperar(lambda: self.aberta(driver), descricao='a câmera abrir')
            self.assertEqual(driver.find_element(By.TAG_NAME, 'body').get_attribute('data-leitor'),
                             'nativo', driver.find_element(By.ID, 'situacao').text)
            self.assertEqual(driver.execute_script('return globalThis.formatosPedidos'),
                             ['ean_13', 'ean_8', 'upc_a', 'upc_e', 'code_128'])
            # Seen in frame after frame, reported once.
            esperar(lambda: (driver.execute_script('return globalThis.quadrosVistos') or 0) > 20,
                    descricao='vinte quadros lidos')
            self.assertEqual(self.leituras(driver), [A])
            driver.find_element(By.ID, 'repetir').click()
            esperar(lambda: len(self.leituras(driver)) == 2, descricao='a leitura pedida de novo')
            self.assertEqual(self.leituras(driver), [A, A])
            # The WebAssembly reader was never fetched.
            pedidos = re.findall(r'GET (/coletor/leitor/\S+)', self.servico.log()[antes:])
            self.assertFalse([p for p in pedidos if 'zxing' in p or 'trabalho' in p], pedidos)
        finally:
            driver.quit()


if __name__ == '__main__':
    unittest.main()
