"""The collector in a phone's browser without network: changes by two people queued in the
page's IndexedDB while the service cannot be reached (a stopped proxy in between, Chromium's
offline switch), the tab closed and opened again without network, replies lost after the service
booked, then the network back: every change booked once, in the name of who made it."""

import csv
import os
import io
import json
import unittest

from coletor_pagina import Proxy, entrar_coletor, ir, na_fila, pesquisar, pronto
from servico import COLETOR, GERENTE, Servico, esperar, navegador

LEITURAS = int(os.environ.get('TALLYRA_LEITURAS', '100'))  # per person


class FilaNoNavegadorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=2000).__enter__()
        cls.proxy = Proxy(cls.servico.porta)
        cls.driver = navegador(360, 740)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.proxy.fechar()
        cls.servico.__exit__(None, None, None)

    def gerente(self, operacao, campos=None):
        return self.servico.handheld(operacao, campos or {}, usuario=GERENTE[0], senha=GERENTE[1])

    def produto(self, termo):
        status, texto = self.servico.handheld('listarProduto', {'termo_busca': termo, 'pagina': '1'})
        return json.loads(texto)[0]

    def sem_rede(self, sim):
        self.driver.execute_cdp_cmd('Network.emulateNetworkConditions', {
            'offline': sim, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})

    def auditar(self, termo):
        """Opens the audit screen of the first product found (with network)."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        d = self.driver
        ir(d, '#pesquisa')
        pesquisar(d, termo)
        d.find_element(By.CSS_SELECTOR, '#lista li.produto').click()
        esperar(lambda: d.find_element(By.ID, 'telaAuditoria').is_displayed())
        return d

    def salvar(self, movimento='ENTRADA', quantidade='1', preco=None):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        d = self.driver
        Select(d.find_element(By.ID, 'audMovimento')).select_by_value(movimento)
        campo = d.find_element(By.ID, 'audQtde')
        campo.clear()
        campo.send_keys(quantidade)
        if preco is not None:
            campo = d.find_element(By.ID, 'audPreco')
            campo.clear()
            campo.send_keys(preco)
        d.execute_script('document.getElementById("audResultado").textContent = ""')
        d.find_element(By.ID, 'audSalvar').click()
        esperar(lambda: d.find_element(By.ID, 'audResultado').text, descricao='o resultado')
        return d.find_element(By.ID, 'audResultado').text

    def ler_muitas(self, codigos):
        from selenium.webdriver.common.action_chains import ActionChains
        d = self.driver
        ir(d, '#contagem')
        esperar(lambda: d.execute_script('return document.activeElement.id') == 'ctCodigo')
        ActionChains(d).send_keys(''.join(c + '\n' for c in codigos)).perform()

    def test_duzentas_mudancas_sem_rede_de_duas_pessoas(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        status, texto = self.gerente('contagemAbrir', {'NOME': 'Sem rede', 'CEGA': '0'})
        self.assertEqual(status, 200, texto)
        id_contagem = json.loads(texto)['ID']
        status, texto = self.gerente('listarProduto', {'termo_busca': 'ARROZ', 'pagina': '1'})
        vistos = {}
        for p in json.loads(texto):
            if p['CODBARRA']:
                vistos.setdefault(p['CODIGO'], p)
        produtos = list(vistos.values())[:5]
        codigos = [produtos[i % 5]['CODBARRA'] for i in range(LEITURAS)]
        feijao = self.produto('FEIJ')
        acucar = self.produto('ACHOCOLATADO')

        # joao, through the proxy, which then stops: his changes wait in the page.
        entrar_coletor(d, self.proxy.base, *COLETOR)
        self.auditar('FEIJ')
        self.proxy.parado = True
        self.assertEqual(self.salvar('ENTRADA', '3'),
                         'Sem conexão: salvo no coletor. Será enviado quando a rede voltar.')
        self.assertEqual(self.salvar('SAIDA', '1'),
                         'Sem conexão: salvo no coletor. Será enviado quando a rede voltar.')
        self.ler_muitas(codigos)
        esperar(lambda: na_fila(d) == 2 + LEITURAS, descricao='as mudanças de joao na fila')
        self.assertIn('Sem rede', d.find_element(By.CSS_SELECTOR, 'p#usuario').text)

        # carla signs in on the same handheld (the proxy back, the operations still cut in the
        # browser) and makes hers.
        self.proxy.parado = False
        d.execute_cdp_cmd('Network.enable', {})
        d.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*/coletor/api/op/AlterarQtde',
                                                              '*/coletor/api/op/AlterarPreco',
                                                              '*/coletor/api/op/RegistrarContagem']})
        entrar_coletor(d, self.proxy.base, *GERENTE)
        self.auditar('ACHOCOLATADO')
        self.salvar('ENTRADA', '2', preco='7,25')
        self.salvar('ENTRADA', '1', preco='8,40')
        self.ler_muitas(codigos)
        try:
            esperar(lambda: na_fila(d) == 2 + 4 + 2 * LEITURAS, descricao='as mudanças das duas pessoas')
        except AssertionError:
            print(na_fila(d), d.execute_script('return import("./fila.js").then(f => f.mudancas()).then(l => l.map(m => m.pessoa + ":" + m.operacao + ":" + m.estado + ":" + m.erro))'))
            raise
        self.assertEqual(self.produto('FEIJ')['QTD_ATUAL'], feijao['QTD_ATUAL'])

        # The tab closed; another opened without network: the page loads from what the service
        # worker kept and holds every change.
        antiga = d.current_window_handle
        d.switch_to.new_window('tab')
        nova = d.current_window_handle
        d.switch_to.window(antiga)
        d.close()
        d.switch_to.window(nova)
        d.execute_cdp_cmd('Network.enable', {})
        self.sem_rede(True)
        d.get(self.proxy.base + '/coletor/')
        pronto(d, 'carla')
        esperar(lambda: d.find_element(By.ID, 'badge').text == str(2 + 4 + 2 * LEITURAS),
                descricao='o número de pendências')

        # The network back; the first three replies are lost after the service booked.
        self.proxy.perder = 3
        self.sem_rede(False)
        esperar(lambda: na_fila(d) == 0, limite=180, descricao='a fila enviada')
        self.assertEqual(self.proxy.perdidas, 3)

        status, texto = self.gerente('contagemRelatorio', {'ID': str(id_contagem)})
        linhas = {l['CODIGO'].lstrip('0'): l for l in
                  csv.DictReader(io.StringIO(texto.lstrip('\ufeff')), delimiter=';')}
        for p in produtos:
            linha = linhas[str(p['CODIGO'])]
            self.assertEqual(linha['CONTADO'], str(2 * LEITURAS // 5), p['DESCRICAO'])
            self.assertEqual(linha['CONTADO_POR'], f'carla ({LEITURAS // 5}), joao ({LEITURAS // 5})')
        self.assertAlmostEqual(self.produto('FEIJ')['QTD_ATUAL'], feijao['QTD_ATUAL'] + 3 - 1, places=6)
        depois = self.produto('ACHOCOLATADO')
        self.assertAlmostEqual(depois['QTD_ATUAL'], acucar['QTD_ATUAL'] + 3, places=6)
        self.assertEqual(depois['PRECOVENDA'], 8.4)


if __name__ == '__main__':
    unittest.main()
