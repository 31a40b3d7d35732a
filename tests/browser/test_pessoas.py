"""Pessoas in a real browser against the real service: a person added in the page signs in on a
handheld at once, a new manager signs in to the console, a person removed is refused at once,
and no password reaches a page or the log."""

import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from servico import COLETOR, ESPERA, GERENTE, Servico, entrar, navegador

SENHA_NOVA = 'Maria-Qx2026'
LISTAR = ('listarProduto', {'termo_busca': '', 'camerabarras': 'ALFA', 'pagina': '1'})


def esperar_por(driver, condicao):
    return WebDriverWait(driver, ESPERA, poll_frequency=0.05).until(lambda _: condicao())


def linhas(driver):
    """The list as {nome: papel}, read at once (the page redraws it after every change)."""
    return driver.execute_script(
        "const vistas = {};"
        "for (const tr of document.querySelectorAll('#lista tbody tr'))"
        "  vistas[tr.dataset.nome] = tr.cells[1].textContent;"
        "return vistas;")


def aviso(driver):
    return driver.find_element(By.ID, 'aviso').text


class PessoasTest(unittest.TestCase):
    def test_uma_pessoa_adicionada_entra_na_hora_e_uma_removida_sai(self):
        with Servico(produtos=200) as servico:
            driver = navegador()
            try:
                entrar(driver, servico)
                driver.get(servico.base + '/console/pessoas.html')
                esperar_por(driver, lambda: linhas(driver).get('carla') == 'Gerente')
                self.assertEqual(linhas(driver),
                                 {'carla': 'Gerente', 'coletor': 'Coletor', 'joao': 'Coletor'})
                self.assertEqual(servico.handheld(*LISTAR, usuario='maria', senha=SENHA_NOVA)[0],
                                 401)

                driver.find_element(By.ID, 'novo-nome').send_keys('maria')
                for campo in ('nova-senha', 'nova-confirma'):
                    driver.find_element(By.ID, campo).send_keys(SENHA_NOVA)
                driver.find_element(By.ID, 'botao-adicionar').click()
                esperar_por(driver, lambda: 'maria' in linhas(driver))
                self.assertEqual(linhas(driver)['maria'], 'Coletor')
                self.assertIn('maria pode usar os coletores', aviso(driver))

                # The handheld signs in with the new password at once, without a restart.
                status, _ = servico.handheld(*LISTAR, usuario='maria', senha=SENHA_NOVA)
                self.assertEqual(status, 200)

                # Made a manager, she signs in to the console.
                driver.find_element(
                    By.CSS_SELECTOR, 'tr[data-nome="maria"] button.gerente').click()
                esperar_por(driver, lambda: linhas(driver).get('maria') == 'Gerente')

                # joao removed (after the confirmation) is refused at once.
                self.assertEqual(servico.handheld(*LISTAR, usuario=COLETOR[0],
                                                  senha=COLETOR[1])[0], 200)
                driver.find_element(
                    By.CSS_SELECTOR, 'tr[data-nome="joao"] button.remover').click()
                esperar_por(driver, lambda: driver.find_element(
                    By.ID, 'dialogo-confirma').is_displayed())
                driver.find_element(By.ID, 'confirma-sim').click()
                esperar_por(driver, lambda: 'joao' not in linhas(driver))
                self.assertEqual(servico.handheld(*LISTAR, usuario=COLETOR[0],
                                                  senha=COLETOR[1])[0], 401)

                # The signed-in manager has no button to remove or demote herself.
                self.assertEqual(driver.find_elements(
                    By.CSS_SELECTOR, 'tr[data-nome="carla"] button.remover'), [])

                driver.find_element(By.ID, 'sair').click()
                esperar_por(driver, lambda: driver.current_url.endswith('entrar.html'))
                entrar(driver, servico, usuario='maria', senha=SENHA_NOVA)
                driver.get(servico.base + '/console/pessoas.html')
                esperar_por(driver, lambda: 'carla' in linhas(driver))

                # A new password for carla: the old one stops at once.
                driver.find_element(
                    By.CSS_SELECTOR, 'tr[data-nome="carla"] button.senha').click()
                esperar_por(driver, lambda: driver.find_element(
                    By.ID, 'dialogo-senha').is_displayed())
                driver.find_element(By.ID, 'troca-senha').send_keys('Carla-Nova1')
                driver.find_element(By.ID, 'troca-confirma').send_keys('Carla-Nova1')
                driver.find_element(By.ID, 'senha-salvar').click()
                esperar_por(driver, lambda: 'Senha de carla trocada' in aviso(driver))
                self.assertEqual(servico.handheld(*LISTAR, usuario=GERENTE[0],
                                                  senha=GERENTE[1])[0], 401)
                self.assertEqual(servico.handheld(*LISTAR, usuario=GERENTE[0],
                                                  senha='Carla-Nova1')[0], 200)

                pagina = driver.page_source
                for senha in (SENHA_NOVA, 'Carla-Nova1'):
                    self.assertNotIn(senha, pagina)
                    self.assertNotIn(senha, servico.log())
                # The browser's own ask for a favicon is not the page's.
                erros = [r for r in driver.get_log('browser')
                         if r['level'] == 'SEVERE' and 'favicon.ico' not in r['message']]
                self.assertEqual(erros, [])
            finally:
                driver.quit()

    def test_recusas_em_portugues(self):
        with Servico(produtos=50) as servico:
            driver = navegador()
            try:
                entrar(driver, servico)
                driver.get(servico.base + '/console/pessoas.html')
                esperar_por(driver, lambda: 'joao' in linhas(driver))
                # A name taken: the page shows the service's refusal.
                driver.find_element(By.ID, 'novo-nome').send_keys('joao')
                for campo in ('nova-senha', 'nova-confirma'):
                    driver.find_element(By.ID, campo).send_keys('qualquer1')
                driver.find_element(By.ID, 'botao-adicionar').click()
                esperar_por(driver, lambda: 'Já existe uma pessoa com o nome joao' in aviso(driver))
                # Two passwords that differ never leave the page.
                driver.find_element(By.ID, 'novo-nome').clear()
                driver.find_element(By.ID, 'novo-nome').send_keys('zeca')
                driver.find_element(By.ID, 'nova-confirma').clear()
                driver.find_element(By.ID, 'nova-confirma').send_keys('outra-senha')
                driver.find_element(By.ID, 'botao-adicionar').click()
                esperar_por(driver, lambda: 'não são iguais' in aviso(driver))
                self.assertNotIn('zeca', linhas(driver))
            finally:
                driver.quit()


if __name__ == '__main__':
    unittest.main()
