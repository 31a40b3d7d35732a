"""The count screen of the collector in a phone's browser (/coletor/#contagem), against the real
service: two browsers counting the same product in two places, a keyboard-wedge scanner's fast
keys ending in Enter and in Tab, an unknown code, an undo, the blind count."""

import csv
import io
import json
import os
import unittest

from coletor_pagina import console, entrar_coletor, ir, painel, respondidas
from servico import COLETOR, GERENTE, Servico, esperar, navegador

TELAS = os.environ.get('TALLYRA_SHOTS')


class ContagemNoNavegadorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=2000).__enter__()
        cls.joao = navegador(360, 740)
        cls.carla = navegador(360, 740)
        status, texto = cls.gerente('listarProduto', {'termo_busca': 'ARROZ', 'pagina': '1'})
        # A product with several barcodes is listed once per barcode: one line each here.
        vistos = {}
        for p in json.loads(texto):
            if p['CODBARRA']:
                vistos.setdefault(p['CODIGO'], p)
        cls.produtos = list(vistos.values())

    @classmethod
    def tearDownClass(cls):
        cls.joao.quit()
        cls.carla.quit()
        cls.servico.__exit__(None, None, None)

    @classmethod
    def gerente(cls, operacao, campos=None):
        return cls.servico.handheld(operacao, campos or {}, usuario=GERENTE[0], senha=GERENTE[1])

    def abrir(self, nome, cega=False):
        status, texto = self.gerente('contagemAberta')
        aberta = json.loads(texto)
        if aberta.get('ID'):
            self.gerente('contagemCancelar', {'ID': str(aberta['ID'])})
        status, texto = self.gerente('contagemAbrir', {'NOME': nome, 'CEGA': '1' if cega else '0'})
        self.assertEqual(status, 200, texto)
        return json.loads(texto)['ID']

    def na_contagem(self, driver, usuario, id_contagem, local=''):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        entrar_coletor(driver, self.servico.base, *usuario)
        esperar(lambda: driver.execute_script(
            'return window.coletor.contagem && window.coletor.contagem.ID') == id_contagem,
            descricao='a contagem aberta vista pelo coletor')
        ir(driver, '#contagem')
        campo = driver.find_element(By.ID, 'ctLocal')
        campo.clear()
        campo.send_keys(local + Keys.ENTER)
        esperar(lambda: driver.execute_script('return document.activeElement.id') == 'ctCodigo',
                descricao='o foco no código')

    def esperar_painel(self, driver, texto):
        try:
            esperar(lambda: texto in painel(driver), descricao=f'{texto!r} no painel')
        except AssertionError as erro:
            self.fail(f'{erro}; o painel diz {painel(driver)!r}')

    def ler(self, driver, texto, fim='\n'):
        """Keys typed into the focused field as a wedge scanner types them."""
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(driver).send_keys(texto + fim).perform()

    def relatorio(self, id_contagem):
        status, texto = self.gerente('contagemRelatorio', {'ID': str(id_contagem)})
        self.assertEqual(status, 200, texto)
        linhas = csv.DictReader(io.StringIO(texto.lstrip('\ufeff')), delimiter=';')
        return {linha['CODIGO'].lstrip('0'): linha for linha in linhas}

    def test_1_duas_pessoas_no_mesmo_produto_em_dois_lugares(self):
        from selenium.webdriver.common.by import By
        id_contagem = self.abrir('Balanço de dezembro')
        alvo = self.produtos[0]
        self.na_contagem(self.joao, COLETOR, id_contagem, 'Corredor 1')
        self.na_contagem(self.carla, GERENTE, id_contagem, 'Depósito')
        # joao types 5 on the quantity for his next read.
        quantidade = self.joao.find_element(By.ID, 'ctQtde')
        quantidade.click()
        quantidade.send_keys('5\n')
        self.ler(self.joao, alvo['CODBARRA'])
        self.esperar_painel(self.joao, 'Contado: 5 (joao 5)')
        self.assertEqual(self.joao.find_element(By.ID, 'ctQtde').get_attribute('value'), '1')
        self.ler(self.carla, alvo['CODBARRA'], fim='\t')
        self.ler(self.carla, alvo['CODBARRA'])
        self.ler(self.carla, alvo['CODBARRA'])
        esperar(lambda: 'Contado: 8 (joao 5, carla 3)' in painel(self.carla),
                descricao='o painel de carla')
        self.assertIn('Já contado por joao em Corredor 1: esta contagem será somada',
                      painel(self.carla))
        if TELAS:
            self.carla.save_screenshot(os.path.join(TELAS, 'contagem.png'))
        linha = self.relatorio(id_contagem)[str(alvo['CODIGO'])]
        self.assertEqual(linha['CONTADO'], '8')
        self.assertEqual(linha['CONTADO_POR'], 'carla (3), joao (5)')  # the report's order: by name
        self.assertIn('Corredor 1', linha['LOCAIS'])
        self.assertIn('Depósito', linha['LOCAIS'])
        catalogo = console(self.servico, '/console/api/contagem/catalogo')
        indice = catalogo['LINHAS']['CODIGO'].index(alvo['CODIGO'])
        contados = catalogo['CONTADOS']
        self.assertEqual(contados['CONTADO'][contados['LINHA'].index(indice)], 8)

        # An unknown code: the red line and nothing counted.
        self.ler(self.joao, '0000000')
        esperar(lambda: self.joao.find_element(By.ID, 'ctErro').text ==
                'Código de barras 0000000 não encontrado.', descricao='a linha vermelha')
        primeira = self.joao.find_element(By.CSS_SELECTOR, '#ctLeituras li')
        self.assertEqual(primeira.get_attribute('class'), 'recusada')
        if TELAS:
            self.joao.save_screenshot(os.path.join(TELAS, 'contagem-desconhecido.png'))

        # Undo joao's 5: the product's totals go back to carla's 3.
        linha_de_joao = [li for li in self.joao.find_elements(By.CSS_SELECTOR, '#ctLeituras li')
                         if alvo['DESCRICAO'] in li.text][0]
        linha_de_joao.find_element(By.TAG_NAME, 'button').click()
        esperar(lambda: 'Contado: 3 (carla 3)' in painel(self.joao), descricao='o desfeito')
        esperar(lambda: self.relatorio(id_contagem)[str(alvo['CODIGO'])]['CONTADO'] == '3',
                descricao='o relatório sem a leitura desfeita')

    def test_2_leitor_de_teclado_rapido_enter_e_tab(self):
        id_contagem = self.abrir('Leitor rápido')
        self.na_contagem(self.joao, COLETOR, id_contagem, 'Caixa 2')
        antes = respondidas(self.joao)
        # 50 reads typed back to back, each ending in Enter or Tab, a read while the previous
        # ones are on their way.
        codigos = [self.produtos[i % 5]['CODBARRA'] for i in range(50)]
        teclas = ''.join(c + ('\t' if i % 2 else '\n') for i, c in enumerate(codigos))
        self.ler(self.joao, teclas, fim='')
        esperar(lambda: respondidas(self.joao) - antes == 50, limite=120,
                descricao='as 50 leituras respondidas')
        relatorio = self.relatorio(id_contagem)
        for p in self.produtos[:5]:
            self.assertEqual(relatorio[str(p['CODIGO'])]['CONTADO'], '10', p['DESCRICAO'])
        # In the order read.
        feitas = []
        for pagina in range(1, 6):
            status, texto = self.servico.handheld('listarContagem', {'pagina': str(pagina)})
            feitas += json.loads(texto)
        por_codigo = {p['CODIGO']: p['CODBARRA'] for p in self.produtos}
        self.assertEqual([por_codigo[e['CODIGO']] for e in reversed(feitas)], codigos)

    def test_3_contagem_cega(self):
        from selenium.webdriver.common.by import By
        id_contagem = self.abrir('Balanço cego', cega=True)
        alvo = self.produtos[1]
        self.na_contagem(self.joao, COLETOR, id_contagem, 'Corredor 2')
        self.assertEqual(self.joao.find_element(By.ID, 'ctSessao').text, 'Balanço cego · cega')
        self.ler(self.joao, alvo['CODBARRA'])
        self.ler(self.joao, f"#{alvo['CODIGO']}")
        esperar(lambda: 'Sua contagem: 2' in painel(self.joao), descricao='a contagem de joao')
        self.assertNotIn('Contado:', painel(self.joao))
        if TELAS:
            self.joao.save_screenshot(os.path.join(TELAS, 'contagem-cega.png'))
        # The search shows no stock to a counter during a blind count.
        ir(self.joao, '#pesquisa')
        esperar(lambda: self.joao.find_elements(By.CSS_SELECTOR, '#lista li.produto .estoque'))
        estoques = [e.text for e in self.joao.find_elements(By.CSS_SELECTOR, '#lista li.produto .estoque')]
        self.assertEqual(set(estoques), {''})


if __name__ == '__main__':
    unittest.main()
