"""The collector in a phone's browser (/coletor/), against the real service: signing in per
person, the search list loading itself, the audit screen's booking and price, at 360 x 740."""

import json
import os
import unittest

from coletor_pagina import entrar_coletor, ir, lista_pronta, pesquisar, pronto
from servico import COLETOR, GERENTE, Servico, esperar, navegador

TELAS = os.environ.get('TALLYRA_SHOTS')  # a folder for the screens' pictures, when asked


def produto(servico, termo, usuario=COLETOR):
    status, texto = servico.handheld('listarProduto', {'termo_busca': termo, 'pagina': '1'},
                                     usuario=usuario[0], senha=usuario[1])
    assert status == 200, texto
    return json.loads(texto)[0]


class ColetorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=2000).__enter__()
        cls.driver = navegador(360, 740)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.servico.__exit__(None, None, None)

    def foto(self, nome):
        if TELAS:
            self.driver.save_screenshot(os.path.join(TELAS, nome))

    def erros_da_pagina(self):
        return [e for e in self.driver.get_log('browser')
                if e['level'] == 'SEVERE' and 'Failed to load resource' not in e['message']]

    def test_1_entrar_por_pessoa_e_trocar_de_usuario(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        # Without a session the collector sends the browser to its sign-in.
        d.get(self.servico.base + '/coletor/')
        esperar(lambda: d.current_url.endswith('/coletor/entrar.html'), descricao='a entrada')
        d.find_element(By.CSS_SELECTOR, 'input#usuario').send_keys('joao')
        d.find_element(By.ID, 'senha').send_keys('errada')
        d.find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
        esperar(lambda: d.find_element(By.ID, 'aviso').text == 'Usuário ou senha incorretos.')
        entrar_coletor(d, self.servico.base, *COLETOR)
        self.foto('pesquisa.png')
        # Another person on the same handheld: who is signed in now is named, the names used
        # here are offered, and the title then names the new person.
        d.find_element(By.ID, 'menu').click()
        d.find_element(By.ID, 'trocarUsuario').click()
        esperar(lambda: d.find_element(By.ID, 'conectado').text == 'Conectado agora: joao')
        nomes = [b.text for b in d.find_elements(By.CSS_SELECTOR, '#nomes button')]
        self.assertIn('joao', nomes)
        self.foto('trocar-usuario.png')
        entrar_coletor(d, self.servico.base, *GERENTE)
        sessoes = d.execute_script('return window.coletor.sessao.sessoes.map(s => s.pessoa)')
        self.assertEqual(sessoes, ['carla', 'joao'])
        entrar_coletor(d, self.servico.base, *COLETOR)
        self.assertEqual(self.erros_da_pagina(), [])

    def test_2_pesquisa_carrega_a_lista_sozinha(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        entrar_coletor(d, self.servico.base, *COLETOR)
        lista_pronta(d)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, '#lista li.produto')), 10)
        # Scrolled to its end, the list asks for the next pages by itself.
        for _ in range(3):
            antes = len(d.find_elements(By.CSS_SELECTOR, '#lista li.produto'))
            d.execute_script('document.getElementById("fim").scrollIntoView()')
            esperar(lambda: len(d.find_elements(By.CSS_SELECTOR, '#lista li.produto')) > antes,
                    descricao='a página seguinte')
        pesquisar(d, 'ARROZ')
        primeiro = produto(self.servico, 'ARROZ')
        linha = d.find_element(By.CSS_SELECTOR, '#lista li.produto')
        self.assertEqual(linha.find_element(By.CSS_SELECTOR, '.descricao').text, primeiro['DESCRICAO'])
        preco = f"{primeiro['PRECOVENDA']:.2f}".replace('.', ',')
        self.assertTrue(linha.find_element(By.CSS_SELECTOR, '.preco').text.endswith(preco))
        self.assertTrue(linha.find_element(By.CSS_SELECTOR, '.estoque').text.startswith('Estoque: '))
        # By barcode.
        d.find_element(By.ID, 'modoBusca').click()
        busca = d.find_element(By.ID, 'busca')
        busca.clear()
        busca.send_keys(primeiro['CODBARRA'] + '\n')
        esperar(lambda: d.execute_script(
            'const l = document.querySelectorAll("#lista li.produto .detalhes");'
            'return document.getElementById("progresso").hidden && l.length === 1 && '
            'l[0].textContent.includes(arguments[0])', primeiro['CODBARRA']),
            descricao='o produto do código de barras')
        d.find_element(By.ID, 'modoBusca').click()

    def test_3_auditoria_entrada_de_3_e_preco_com_virgula(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        entrar_coletor(d, self.servico.base, *COLETOR)
        pesquisar(d, 'FEIJ')
        antes = produto(self.servico, 'FEIJ')
        d.find_element(By.CSS_SELECTOR, '#lista li.produto').click()
        esperar(lambda: d.find_element(By.ID, 'telaAuditoria').is_displayed())
        self.assertEqual(d.find_element(By.ID, 'audProduto').text, antes['DESCRICAO'])
        quantidade = d.find_element(By.ID, 'audQtde')
        quantidade.clear()
        quantidade.send_keys('3')
        preco = d.find_element(By.ID, 'audPreco')
        preco.clear()
        preco.send_keys('13,50')
        self.foto('auditoria.png')
        d.find_element(By.ID, 'audSalvar').click()
        esperar(lambda: d.find_element(By.ID, 'audResultado').text == 'Produto Atualizado!',
                descricao='Produto Atualizado!')
        self.foto('auditoria-salva.png')
        depois = produto(self.servico, 'FEIJ')
        self.assertEqual(depois['CODIGO'], antes['CODIGO'])
        self.assertAlmostEqual(depois['QTD_ATUAL'], antes['QTD_ATUAL'] + 3, places=6)
        self.assertEqual(depois['PRECOVENDA'], 13.5)
        self.assertEqual(self.erros_da_pagina(), [])

    def test_4_preco_mudado_no_servidor_pergunta_como_o_coletor(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        entrar_coletor(d, self.servico.base, *COLETOR)
        pesquisar(d, 'ACHOCOLATADO')
        alvo = produto(self.servico, 'ACHOCOLATADO')
        d.find_element(By.CSS_SELECTOR, '#lista li.produto').click()
        esperar(lambda: d.find_element(By.ID, 'telaAuditoria').is_displayed())
        # Another handheld changes the price while this one shows the old one.
        status, _ = self.servico.handheld('AlterarPreco', {
            'CODIGO': f"{alvo['CODIGO']:06d}", 'PRECOVENDA': '21,00'})
        self.assertEqual(status, 200)
        preco = d.find_element(By.ID, 'audPreco')
        preco.clear()
        preco.send_keys('14')
        d.find_element(By.ID, 'audSalvar').click()
        esperar(lambda: d.find_element(By.ID, 'pergunta').is_displayed(), descricao='a pergunta')
        self.assertEqual(d.find_element(By.ID, 'pgTexto').text,
                         'O preço foi alterado para 21,00 enquanto você estava sem rede. '
                         'Manter 14,00?')
        self.foto('preco-alterado.png')
        botoes = {b.text: b for b in d.find_elements(By.CSS_SELECTOR, '#pgBotoes button')}
        self.assertEqual(set(botoes), {'Manter', 'Descartar'})
        botoes['Manter'].click()
        esperar(lambda: produto(self.servico, 'ACHOCOLATADO')['PRECOVENDA'] == 14.0,
                descricao='o preço mantido')
        esperar(lambda: d.execute_script('return document.getElementById("badge").hidden'),
                descricao='nada pendente')


if __name__ == '__main__':
    unittest.main()
