"""The shop's guide, as a browser on the shop's network sees it without signing in: every page
reached from the first by its links loads whole (its pictures and style), with nothing the
page's policy refuses, at a desktop and a tablet width, over HTTP and HTTPS."""

import unittest
import urllib.parse

from selenium.webdriver.common.by import By

from servico import Servico, navegador


class GuiaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=10).__enter__()
        cls.addClassCleanup(cls.servico.__exit__, None, None, None)

    def percorrer(self, driver, base):
        """Follows every link of the guide from its first page; answers the pages seen."""
        inicio = base + '/console/guia/'
        pendentes, vistas = [inicio], set()
        while pendentes:
            endereco = pendentes.pop()
            if endereco in vistas:
                continue
            vistas.add(endereco)
            driver.get(endereco)
            with self.subTest(pagina=endereco):
                self.assertTrue(driver.find_elements(By.TAG_NAME, 'h1'), driver.page_source[:300])
                # Pictures that failed to load have no natural size.
                quebradas = driver.execute_script(
                    "return [...document.images].filter(i => !i.complete || i.naturalWidth === 0)"
                    ".map(i => i.src);")
                self.assertEqual(quebradas, [])
                self.assertTrue(driver.execute_script(
                    "return [...document.styleSheets].some(s => s.cssRules.length > 0);"),
                    'the guide\'s style was not applied')
                # The policy's refusals and failed loads are the console's errors.
                erros = [r['message'] for r in driver.get_log('browser')
                         if r['level'] == 'SEVERE' and 'favicon.ico' not in r['message']]
                self.assertEqual(erros, [])
            for link in driver.find_elements(By.CSS_SELECTOR, 'a[href]'):
                alvo = urllib.parse.urldefrag(link.get_attribute('href'))[0]
                if alvo.startswith(inicio):
                    pendentes.append(alvo)
        return vistas

    def test_paginas_do_guia_carregam_inteiras(self):
        # A desktop over HTTP, a tablet over HTTPS.
        for largura, altura, base in ((1280, 900, self.servico.base),
                                      (820, 1180, self.servico.seguro)):
            with self.subTest(largura=largura, base=base):
                driver = navegador(largura, altura)
                try:
                    vistas = self.percorrer(driver, base)
                    self.assertGreaterEqual(len(vistas), 7, vistas)
                    # Nothing wider than the window: no sideways scrolling on a tablet.
                    self.assertLessEqual(
                        driver.execute_script('return document.documentElement.scrollWidth'),
                        driver.execute_script('return window.innerWidth'))
                finally:
                    driver.quit()


if __name__ == '__main__':
    unittest.main()
