"""The count managed from the console in a real browser against the real service: open a count,
handhelds count through their own operation and the table shows it within two refreshes, the
filters, the CSV, the printable report, apply, and the stock the apply set."""

import json
import unittest
import uuid

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from servico import ESPERA, Servico, entrar, navegador



def esperar_ate(driver, condicao, descricao):
    try:
        return WebDriverWait(driver, ESPERA, poll_frequency=0.05).until(lambda _: condicao())
    except Exception:
        raise AssertionError(f'{descricao}: não aconteceu; página: '
                             f'{driver.find_element(By.TAG_NAME, "body").text[:800]}') from None


def linha_da_tela(driver, codigo):
    """The cells of the product's row on screen, or None."""
    return driver.execute_script(
        "for (const l of document.querySelectorAll('#espaco .linha')) {"
        "  if (!l.hidden && l.children[0].textContent === String(arguments[0]))"
        "    return Array.from(l.children, c => c.textContent);"
        "} return null;", codigo)


def baixar(driver, endereco):
    """What the page's origin gets at `endereco` with its cookie: (status, type, text), the
    text with its byte-order mark kept."""
    return tuple(driver.execute_async_script(
        "const feito = arguments[arguments.length - 1];"
        "fetch(arguments[0], {credentials: 'same-origin'})"
        ".then(async r => feito([r.status, r.headers.get('Content-Type'),"
        "  new TextDecoder('utf-8', {ignoreBOM: true}).decode(await r.arrayBuffer())]))"
        ".catch(e => feito([0, '', String(e)]));", endereco))


class ContagemTest(unittest.TestCase):
    def contar(self, servico, codigo, qtde, local='Corredor 3'):
        status, texto = servico.handheld('RegistrarContagem', {
            'CODIGO': str(codigo), 'QTDE': qtde, 'LOCAL': local, 'ID_OPERACAO': str(uuid.uuid4())})
        self.assertEqual(status, 200, texto)
        return json.loads(texto)

    def test_contar_filtrar_exportar_imprimir_e_aplicar(self):
        with Servico(produtos=2000) as servico:
            driver = navegador()
            try:
                entrar(driver, servico)
                driver.get(servico.base + '/console/contagem.html')
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'semContagem').is_displayed(),
                            'a página dizer que não há contagem aberta')
                driver.find_element(By.ID, 'nome').send_keys('Balanço do teste')
                driver.find_element(By.ID, 'abrir').click()
                esperar_ate(driver, lambda: 'Balanço do teste' in driver.find_element(By.ID, 'sessao').text,
                            'a contagem aberta aparecer')
                self.assertIn('0 de 2.000 produtos contados', driver.find_element(By.ID, 'progressoTexto').text)
                # The first screen shows before the whole catalogue is in.
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'quantos').text == '2.000 produtos',
                            'o catálogo inteiro chegar')
                esperado1 = linha_da_tela(driver, 1)[2]

                # Entries of a handheld, through its own operation.
                self.contar(servico, 1, '7')
                self.contar(servico, 2, '2,5', 'Depósito')
                self.contar(servico, '000002', '1')
                esperar_ate(driver, lambda: (linha_da_tela(driver, 2) or [''] * 4)[3] == '3,5',
                            'as leituras aparecerem na tabela')
                self.assertEqual(linha_da_tela(driver, 1)[3], '7')
                self.assertEqual(linha_da_tela(driver, 2)[7], 'joao (3,5)')
                self.assertEqual(linha_da_tela(driver, 2)[8], 'Corredor 3, Depósito')
                self.assertIn('2 de 2.000 produtos contados',
                              driver.find_element(By.ID, 'progressoTexto').text)

                # Filters answer in the page.
                Select(driver.find_element(By.ID, 'mostrar')).select_by_visible_text('Contados')
                self.assertEqual(driver.find_element(By.ID, 'quantos').text, '2 produtos')
                Select(driver.find_element(By.ID, 'local')).select_by_visible_text('Depósito')
                self.assertEqual(driver.find_element(By.ID, 'quantos').text, '1 produto')
                self.assertIsNotNone(linha_da_tela(driver, 2))
                self.assertIsNone(linha_da_tela(driver, 1))
                Select(driver.find_element(By.ID, 'local')).select_by_visible_text('(todos)')
                Select(driver.find_element(By.ID, 'mostrar')).select_by_visible_text('Não contados')
                self.assertEqual(driver.find_element(By.ID, 'quantos').text, '1.998 produtos')
                # A product counted meanwhile leaves the list within two refreshes.
                self.contar(servico, 3, '0')
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'quantos').text == '1.997 produtos',
                            'o produto contado sair dos não contados')
                Select(driver.find_element(By.ID, 'mostrar')).select_by_visible_text('Todos os produtos')

                # The CSV behind "Exportar".
                status, tipo, csv = baixar(driver, driver.find_element(By.ID, 'exportar').get_attribute('href'))
                self.assertEqual(status, 200)
                self.assertTrue(tipo.startswith('text/csv'))
                self.assertTrue(csv.startswith('\ufeffCODIGO;DESCRICAO;ESPERADO;CONTADO;'), csv[:80])
                self.assertIn('\r\n2;', csv)
                self.assertIn(';joao (3,5);Corredor 3, Depósito;', csv)

                # The printable report.
                principal = driver.current_window_handle
                relatorio = driver.find_element(By.ID, 'relatorio').get_attribute('href')
                driver.switch_to.new_window('tab')
                driver.get(relatorio)
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'titulo').text == 'Relatório de contagem',
                            'o relatório aparecer')
                linhas = driver.find_elements(By.CSS_SELECTOR, '#linhas tr')
                self.assertGreaterEqual(len(linhas), 1)
                self.assertIn('Conferi as diferenças acima', driver.find_element(By.ID, 'declaracao').text)
                self.assertEqual(driver.find_element(By.ID, 'assinatura').text, 'Assinatura do gerente')
                driver.close()
                driver.switch_to.window(principal)

                # The handheld is heard from after its entries: the apply asks nothing more.
                servico.handheld('contagemAberta')
                driver.find_element(By.ID, 'aplicar').click()
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'dlgAplicar').is_displayed(),
                            'a confirmação abrir')
                self.assertIn('Produtos com o estoque alterado:',
                              driver.find_element(By.ID, 'aplicarResumo').text)
                self.assertEqual(driver.find_element(By.ID, 'aplicarConfirmar').text, 'Aplicar')
                self.assertIn('produtos não contados', driver.find_element(By.ID, 'zerarTexto').text)
                driver.find_element(By.ID, 'aplicarConfirmar').click()
                esperar_ate(driver, lambda: 'Contagem aplicada:' in driver.find_element(By.ID, 'aviso').text,
                            'a contagem ser aplicada')
                self.assertIn('aplicada em', driver.find_element(By.ID, 'sessao').text)
                self.assertFalse(driver.find_element(By.ID, 'aplicar').is_enabled())
                status, texto = servico.handheld('RegistrarContagem', {
                    'CODIGO': '1', 'QTDE': '1', 'ID_OPERACAO': str(uuid.uuid4())})
                self.assertEqual((status, texto), (409, 'Nenhuma contagem aberta.'))

                # The stock changed: a new count's expected stock is the stock now.
                driver.get(servico.base + '/console/contagem.html')
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'semContagem').is_displayed(),
                            'a página sem contagem aberta')
                driver.find_element(By.ID, 'nome').send_keys('Conferência')
                driver.find_element(By.ID, 'abrir').click()
                esperar_ate(driver, lambda: 'Conferência' in driver.find_element(By.ID, 'sessao').text,
                            'a segunda contagem aberta')
                self.assertEqual(linha_da_tela(driver, 1)[2], '7', f'antes: {esperado1}')
                self.assertEqual(linha_da_tela(driver, 2)[2], '3,5')
                anteriores = driver.find_element(By.ID, 'listaContagens').text
                self.assertIn('Balanço do teste', anteriores)
                self.assertIn('aplicada', anteriores)

                # "Cancelar contagem" asks first; "Voltar" keeps the count.
                driver.find_element(By.ID, 'cancelar').click()
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'dlgCancelar').is_displayed(),
                            'a pergunta de cancelar abrir')
                driver.find_element(By.ID, 'cancelarVoltar').click()
                self.assertIn('aberta em', driver.find_element(By.ID, 'sessao').text)
                driver.find_element(By.ID, 'cancelar').click()
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'dlgCancelar').is_displayed(),
                            'a pergunta de cancelar abrir de novo')
                driver.find_element(By.ID, 'cancelarConfirmar').click()
                esperar_ate(driver, lambda: 'cancelada em' in driver.find_element(By.ID, 'sessao').text,
                            'a contagem ser cancelada')
                self.assertTrue(driver.find_element(By.ID, 'encerrada').is_displayed())
                status, texto = servico.handheld('RegistrarContagem', {
                    'CODIGO': '1', 'QTDE': '1', 'ID_OPERACAO': str(uuid.uuid4())})
                self.assertEqual((status, texto), (409, 'Nenhuma contagem aberta.'))
            finally:
                driver.quit()

    def test_a_primeira_tela_serve_enquanto_o_catalogo_nao_chega(self):
        """The figures and a first screen of rows come from a small first answer; the whole
        catalogue, held back here by the page's test seam, opens the filters when it comes."""
        with Servico(produtos=2000) as servico:
            driver = navegador()
            try:
                entrar(driver, servico)
                status, texto = servico.handheld('contagemAbrir', {'NOME': 'Lenta', 'CEGA': '0'},
                                                 usuario='carla', senha='carla123')
                self.assertEqual(status, 200, texto)
                self.contar(servico, 1, '7')
                driver.execute_script("sessionStorage.setItem('contagem.reterCatalogo', '1')")
                driver.get(servico.base + '/console/contagem.html')
                esperar_ate(driver, lambda: (linha_da_tela(driver, 1) or [''] * 4)[3] == '7',
                            'a primeira tela com o produto contado')
                self.assertEqual(driver.find_element(By.ID, 'quantos').text, 'Carregando o catálogo…')
                self.assertIn('1 de 2.000 produtos contados', driver.find_element(By.ID, 'progressoTexto').text)
                for filtro in ('mostrar', 'local', 'contador'):
                    self.assertFalse(driver.find_element(By.ID, filtro).is_enabled(), filtro)

                # Scrolling works on the rows that came: the last of them shows at the bottom.
                def ultimo_codigo():
                    return driver.execute_script(
                        "const g = document.getElementById('grade'); g.scrollTop = g.scrollHeight;"
                        "return new Promise(feito => requestAnimationFrame(() => requestAnimationFrame(() => {"
                        "  let maior = 0;"
                        "  for (const l of document.querySelectorAll('#espaco .linha'))"
                        "    if (!l.hidden) maior = Math.max(maior, Number(l.children[0].textContent));"
                        "  feito(maior); })));")
                primeira_tela = esperar_ate(driver, lambda: ultimo_codigo() > 20, 'rolar até o fim da primeira tela')
                self.assertLess(primeira_tela, 2000)
                self.assertIsNone(linha_da_tela(driver, 2000))

                # The whole catalogue: every product, the filters open, and the count keeps its rows.
                driver.execute_script("window.dispatchEvent(new Event('contagem:soltarCatalogo'))")
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'quantos').text == '2.000 produtos',
                            'o catálogo inteiro chegar')
                self.assertTrue(driver.find_element(By.ID, 'mostrar').is_enabled())
                esperar_ate(driver, lambda: ultimo_codigo() == 2000, 'rolar até o último produto')
                Select(driver.find_element(By.ID, 'mostrar')).select_by_visible_text('Contados')
                self.assertEqual(driver.find_element(By.ID, 'quantos').text, '1 produto')
                self.assertEqual(linha_da_tela(driver, 1)[3], '7')
                # Refreshes go on after it.
                self.contar(servico, 2000, '4')
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'quantos').text == '2 produtos',
                            'a leitura nova aparecer')
            finally:
                driver.quit()

    def test_o_catalogo_que_nao_chega_e_pedido_de_novo(self):
        """The whole catalogue cut off on its way: the page says so, keeps its first screen and
        asks again until it comes."""
        with Servico(produtos=300) as servico:
            driver = navegador()
            try:
                entrar(driver, servico)
                status, texto = servico.handheld('contagemAbrir', {'NOME': 'Rede ruim', 'CEGA': '0'},
                                                 usuario='carla', senha='carla123')
                self.assertEqual(status, 200, texto)
                self.contar(servico, 1, '7')
                # The page's seam fails the next two asks as a cut network does (the browser's
                # own blocking does not reach the page's worker).
                driver.execute_script("sessionStorage.setItem('contagem.falhasDoCatalogo', '2')")
                driver.get(servico.base + '/console/contagem.html')
                esperar_ate(driver, lambda: 'tentando de novo' in driver.find_element(By.ID, 'estado').text,
                            'a página dizer que o catálogo não chegou')
                self.assertEqual((linha_da_tela(driver, 1) or [''] * 4)[3], '7')
                esperar_ate(driver, lambda: driver.find_element(By.ID, 'quantos').text == '300 produtos',
                            'o catálogo inteiro chegar')
                self.assertIn('Atualizado às', driver.find_element(By.ID, 'estado').text)
            finally:
                driver.quit()


if __name__ == '__main__':
    unittest.main()
