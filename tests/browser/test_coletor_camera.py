"""The camera on the collector's count screen, in a phone's browser against the real service:
Chromium's fake camera shows a product's EAN-13 drawn by our own writer, the reader is loaded
only when the camera opens, the code counts once while it stays in sight and again when the
person asks."""

import json
import tempfile
import unittest

from selenium.webdriver.common.by import By

from camera_falsa import argumentos_camera, gravar_video
from coletor_pagina import entrar_coletor, ir, painel
from servico import COLETOR, GERENTE, Servico, esperar, navegador


class CameraNaContagemTest(unittest.TestCase):
    def test_o_codigo_visto_pela_camera_conta_uma_vez_e_de_novo_quando_pedido(self):
        with Servico(produtos=300) as servico, tempfile.TemporaryDirectory() as pasta:
            status, texto = servico.handheld('listarProduto', {'termo_busca': 'A', 'pagina': '1'})
            self.assertEqual(status, 200, texto)
            produto = next(p for p in json.loads(texto) if len(p['CODBARRA'] or '') == 13)
            status, texto = servico.handheld('contagemAbrir', {'NOME': 'Câmera', 'CEGA': '0'},
                                             usuario=GERENTE[0], senha=GERENTE[1])
            self.assertEqual(status, 200, texto)
            # The code in sight for 1,5 s, then half a second of nothing, over and over: never a
            # second out of sight, so it counts once until asked again.
            video = gravar_video(pasta, [(produto['CODBARRA'], 15), (None, 5)])
            driver = navegador(360, 740, argumentos=argumentos_camera(video))
            try:
                entrar_coletor(driver, servico.base, *COLETOR)
                esperar(lambda: driver.execute_script(
                    'return !!(window.coletor.contagem && window.coletor.contagem.ID)'),
                    descricao='a contagem aberta vista pelo coletor')
                ir(driver, '#contagem')
                botao = driver.find_element(By.ID, 'ctCamera')
                self.assertTrue(botao.is_displayed())
                self.assertNotIn('/coletor/leitor/', ' '.join(driver.execute_script(
                    "return performance.getEntriesByType('resource').map(e => e.name)")))
                botao.click()
                esperar(lambda: 'Contado: 1' in painel(driver),
                        descricao='a leitura da câmera contada')
                self.assertIn(produto['DESCRICAO'], painel(driver))
                driver.find_element(By.ID, 'ctRepetir').click()
                esperar(lambda: 'Contado: 2' in painel(driver),
                        descricao='a mesma leitura contada de novo quando pedido')
                driver.find_element(By.ID, 'ctFecharCamera').click()
                self.assertFalse(driver.find_element(By.ID, 'ctCameraPainel').is_displayed())
                # The service counted exactly what the page showed.
                status, texto = servico.handheld('contagemSituacao', {}, usuario=GERENTE[0], senha=GERENTE[1])
                self.assertEqual(status, 200, texto)
                self.assertEqual(json.loads(texto)['LEITURAS'], 2, texto)
            finally:
                driver.quit()


if __name__ == '__main__':
    unittest.main()
