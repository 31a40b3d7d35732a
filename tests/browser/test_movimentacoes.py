"""Movimentações in a real browser against the real service: a handheld's bookings appear in
the journal with Brazilian numbers, the filters narrow it, and the CSV link carries the filter."""

import json
import re
import unittest
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from servico import ESPERA, Servico, entrar, navegador


def esperar_por(driver, condicao):
    return WebDriverWait(driver, ESPERA, poll_frequency=0.05).until(lambda _: condicao())


def linhas(driver):
    """The table's rows as lists of the cells' texts, read at once."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#movimentos tbody tr:not(.vazio)'),"
        "  tr => Array.from(tr.cells, td => td.textContent));")


def baixar(driver, endereco):
    """What the page's own origin gets at `endereco` (with the session's cookie)."""
    return tuple(driver.execute_async_script(
        "const feito = arguments[arguments.length - 1];"
        "fetch(arguments[0], {credentials: 'same-origin'})"
        ".then(async r => feito([r.status, r.headers.get('Content-Type'), await r.text()]))"
        ".catch(e => feito([0, '', String(e)]));", endereco))


class MovimentacoesTest(unittest.TestCase):
    def test_o_diario_mostra_as_movimentacoes_filtra_e_exporta(self):
        with Servico(produtos=200) as servico:
            status, texto = servico.handheld(
                'listarProduto', {'termo_busca': '', 'camerabarras': 'ALFA', 'pagina': '1'})
            self.assertEqual(status, 200, texto)
            produtos = json.loads(texto)
            primeiro, segundo = produtos[0], next(
                p for p in produtos if p['CODIGO'] != produtos[0]['CODIGO'])
            codigo = f"{primeiro['CODIGO']:06d}"

            def booking(produto, quantidade, movimento):
                status, texto = servico.handheld('AlterarQtde', {
                    'CODIGO': f"{produto['CODIGO']:06d}", 'QTDE': quantidade,
                    'QTD_ATUAL': str(produto['QTD_ATUAL']), 'MOVIMENTO': movimento})
                self.assertEqual(status, 200, texto)

            booking(primeiro, '2,5', 'ENTRADA')
            booking(segundo, '1', 'SAIDA')
            # Another person's booking, for the person's filter.
            status, texto = servico.handheld('AlterarPreco', {
                'CODIGO': f"{segundo['CODIGO']:06d}", 'PRECOVENDA': '13,5'},
                usuario='coletor', senha='coletor123')
            self.assertEqual(status, 200, texto)

            driver = navegador()
            try:
                entrar(driver, servico)
                driver.get(servico.base + '/console/movimentacoes.html')
                esperar_por(driver, lambda: len(linhas(driver)) == 3)
                preco, recente, anterior = linhas(driver)
                self.assertEqual(preco[1:], ['coletor', '127.0.0.1', f"{segundo['CODIGO']:06d}",
                                             segundo['DESCRICAO'], 'Preço', '13,50',
                                             preco[7], '13,50'])
                # Everything fits one window: no button for older ones.
                self.assertFalse(driver.find_element(By.ID, 'mais').is_displayed())
                # Newest first: when, person, handheld, code, description, kind, value, before, after.
                self.assertEqual(recente[1], 'joao')
                self.assertEqual(recente[5], 'SAIDA')
                self.assertEqual(anterior[3], codigo)
                self.assertEqual(anterior[4], primeiro['DESCRICAO'])
                self.assertEqual(anterior[5], 'ENTRADA')
                self.assertEqual(anterior[6], '2,5')
                self.assertRegex(anterior[0], r'^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d$')

                # A booking made meanwhile appears by itself.
                booking(primeiro, '1', 'SAIDA')
                esperar_por(driver, lambda: len(linhas(driver)) == 4)

                # The person's filter, typed in the page.
                driver.find_element(By.ID, 'filtro-pessoa').send_keys('coletor')
                driver.find_element(By.ID, 'filtrar').click()
                esperar_por(driver, lambda: len(linhas(driver)) == 1)
                self.assertEqual(linhas(driver)[0][1], 'coletor')
                self.assertEqual(
                    driver.find_element(By.ID, 'filtro-pessoa').get_attribute('value'), 'coletor')
                driver.find_element(By.ID, 'filtro-pessoa').clear()

                # The kind narrows it at once; then the product's code too.
                Select(driver.find_element(By.ID, 'filtro-tipo')).select_by_value('SAIDA')
                esperar_por(driver, lambda: [l[5] for l in linhas(driver)] == ['SAIDA', 'SAIDA'])
                driver.find_element(By.ID, 'filtro-produto').send_keys(str(primeiro['CODIGO']))
                driver.find_element(By.ID, 'filtrar').click()
                esperar_por(driver, lambda: len(linhas(driver)) == 1)
                self.assertEqual(linhas(driver)[0][3], codigo)
                self.assertIn('tipo=SAIDA', driver.current_url)

                # The CSV link carries the same filter.
                href = driver.find_element(By.ID, 'csv').get_attribute('href')
                consulta = urllib.parse.parse_qs(urllib.parse.urlparse(href).query)
                self.assertEqual(consulta['tipo'], ['SAIDA'])
                status, tipo, csv = baixar(driver, href)
                self.assertEqual(status, 200)
                self.assertTrue(tipo.startswith('text/csv'))
                dados = [l for l in csv.lstrip('\ufeff').split('\r\n') if l][1:]
                self.assertEqual(len(dados), 1, csv)
                self.assertIn(f';joao;127.0.0.1;{codigo};SAIDA;1;', dados[0])

                # A period with nothing in it says so.
                driver.find_element(By.ID, 'limpar').click()
                esperar_por(driver, lambda: len(linhas(driver)) == 4)
                driver.execute_script(
                    "const de = document.getElementById('filtro-de'); de.value = '2001-01-01';"
                    "const ate = document.getElementById('filtro-ate'); ate.value = '2001-01-31';"
                    "ate.dispatchEvent(new Event('change'));")
                esperar_por(driver, lambda: 'Nenhuma movimentação' in driver.find_element(
                    By.ID, 'movimentos').text)

                erros = [r for r in driver.get_log('browser')
                         if r['level'] == 'SEVERE' and 'favicon.ico' not in r['message']]
                self.assertEqual(erros, [])
            finally:
                driver.quit()


if __name__ == '__main__':
    unittest.main()
