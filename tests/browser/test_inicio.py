"""Início in a real browser against the real service: the addresses a handheld is given, the two
QR codes, the certificate's fingerprint in groups, and a handheld appearing among the connected
once it has made a request."""

import base64
import re
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from servico import COLETOR, ESPERA, Servico, entrar, navegador


def svg_de(fonte):
    """The SVG of a data: address an <img> shows."""
    prefixo = 'data:image/svg+xml;base64,'
    if not fonte or not fonte.startswith(prefixo):
        return ''
    return base64.b64decode(fonte[len(prefixo):]).decode('utf-8')


class InicioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=500).__enter__()
        cls.driver = navegador()
        try:
            entrar(cls.driver, cls.servico)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.servico.__exit__(None, None, None)

    def esperar(self, condicao, descricao):
        try:
            return WebDriverWait(self.driver, ESPERA, poll_frequency=0.1).until(
                lambda _: condicao())
        except Exception:
            corpo = self.driver.find_element(By.TAG_NAME, 'body').text[:800]
            raise AssertionError(f'{descricao} não apareceu: {corpo}') from None

    def texto(self, id_):
        return self.driver.find_element(By.ID, id_).text

    def test_mostra_o_servico_os_enderecos_e_os_codigos(self):
        self.esperar(lambda: self.texto('situacao') == 'Serviço ligado', 'o serviço ligado')
        self.assertEqual(self.texto('porta'), str(self.servico.porta))
        self.assertEqual(self.texto('porta-segura'), str(self.servico.porta_segura))
        self.assertEqual(self.texto('banco'), 'conectado')

        # Every address but loopback, each with the service's port (not the usual 8182).
        enderecos = [e.text for e in
                     self.driver.find_elements(By.CSS_SELECTOR, '#lista-enderecos li')]
        primeiro = self.driver.find_element(By.ID, 'endereco').get_attribute('value')
        if not enderecos:
            self.assertTrue(self.driver.find_element(By.ID, 'sem-rede').is_displayed())
            self.skipTest('a máquina não tem endereço IPv4 além do loopback')
        for endereco in enderecos:
            self.assertRegex(endereco, rf'^\d+\.\d+\.\d+\.\d+:{self.servico.porta}$')
            self.assertFalse(endereco.startswith('127.'))
        self.assertEqual(enderecos[0], f'{primeiro}:{self.servico.porta}')

        # Two QR codes, shown at their size; each an SVG of a symbol with its quiet zone.
        imagens = [self.driver.find_element(By.ID, 'qr'),
                   self.driver.find_element(By.ID, 'qr-seguro')]
        for imagem in imagens:
            self.esperar(lambda: self.driver.execute_script(
                'return arguments[0].complete && arguments[0].naturalWidth > 0', imagem),
                'a imagem do código QR')
            self.assertTrue(imagem.is_displayed())
            self.assertGreaterEqual(imagem.size['width'], 200)
            svg = svg_de(imagem.get_attribute('src'))
            lado = re.search(r'viewBox="0 0 (\d+) \1"', svg)
            self.assertIsNotNone(lado, svg[:200])
            self.assertEqual((int(lado.group(1)) - 8 - 17) % 4, 0)
        self.assertIn('Coletor com conexão segura',
                      self.driver.find_element(By.ID, 'fig-qr-seguro').text)
        self.assertEqual(self.texto('texto-qr'), enderecos[0])

        # The fingerprint in four lines of four groups of four hexadecimal digits.
        linhas = self.texto('impressao').split('\n')
        self.assertEqual(len(linhas), 4, linhas)
        for linha in linhas:
            self.assertRegex(linha, r'^[0-9A-Fa-f]{4}( [0-9A-Fa-f]{4}){3}$')

    def test_um_coletor_aparece_entre_os_conectados(self):
        status, _ = self.servico.handheld(
            'listarProduto', {'codigo': '0', 'termo_busca': 'A', 'pagina': '1',
                              'camerabarras': 'ALFA'})
        self.assertEqual(status, 200)

        def linha_do_joao():
            for tr in self.driver.find_elements(By.CSS_SELECTOR, '#conectados tr'):
                celulas = [td.text for td in tr.find_elements(By.TAG_NAME, 'td')]
                if celulas and celulas[0] == COLETOR[0]:
                    return celulas
            return None

        celulas = self.esperar(linha_do_joao, 'o coletor joao entre os conectados')
        self.assertEqual(celulas[1], '127.0.0.1')
        self.assertRegex(celulas[2], r'^há \d+ s$')
        self.assertEqual(celulas[3], 'listarProduto')
        self.assertTrue(self.driver.find_element(By.ID, 'tabela-conectados').is_displayed())
        self.assertFalse(self.driver.find_element(By.ID, 'ninguem').is_displayed())

    def test_a_pagina_nao_tem_erros_de_script(self):
        self.esperar(lambda: self.driver.execute_script(
            'return document.body.dataset.carregado') == 'sim', 'a página carregada')
        erros = [r for r in self.driver.get_log('browser')
                 if r['level'] == 'SEVERE' and 'favicon' not in r['message']]
        self.assertEqual(erros, [])


if __name__ == '__main__':
    unittest.main()
