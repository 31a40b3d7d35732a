"""Signing in to the console and what keeps it safe, in a real browser against the real service:
the form, Sair, who may sign in, the session cookie as the browser keeps it, a page of another
origin, a foreign Host, and passwords kept out of pages and the log."""

import html
import http.client
import http.server
import json
import os
import socket
import tempfile
import threading
import unittest
import urllib.parse
import uuid

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from servico import (COLETOR, ESPERA, GERENTE, SERVICO, Servico, entrar, esperar, navegador,
                     respostas)

# A wrong password no one could mistake for anything else in a page or the log.
SENHA_ERRADA = 'Errada-Zq81x'


def caminho(driver):
    return urllib.parse.urlparse(driver.current_url).path


def sessao(driver):
    """What the page's own origin learns from api/sessao: (status, body)."""
    return tuple(driver.execute_async_script(
        "const feito = arguments[arguments.length - 1];"
        "fetch('/console/api/sessao', {credentials: 'same-origin', cache: 'no-store'})"
        ".then(async r => feito([r.status, await r.text()]))"
        ".catch(e => feito([0, String(e)]));"))


def enviar_formulario(driver, base, usuario, senha):
    """Fills and sends the sign-in form, and waits until the browser has its answer."""
    driver.get(base + '/console/entrar.html')
    antes = driver.find_element(By.TAG_NAME, 'form')
    driver.find_element(By.ID, 'usuario').send_keys(usuario)
    driver.find_element(By.ID, 'senha').send_keys(senha)
    driver.find_element(By.CSS_SELECTOR, 'form button[type=submit]').click()

    def respondeu():
        try:
            antes.is_displayed()
            return False
        except Exception:  # the form of the page before is gone: the answer is in
            return driver.execute_script('return document.readyState') == 'complete'

    WebDriverWait(driver, ESPERA, poll_frequency=0.05).until(lambda _: respondeu())


def aviso(driver):
    """The message the sign-in page shows."""
    return ' '.join(e.text for e in driver.find_elements(By.CSS_SELECTOR, '.aviso')).strip()


class EntrarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=100).__enter__()
        cls.addClassCleanup(cls.servico.__exit__, None, None, None)
        cls.driver = navegador(rede=True)
        cls.addClassCleanup(cls.driver.quit)

    def setUp(self):
        # Each case starts signed out, whatever the one before left.
        self.driver.execute_cdp_cmd('Network.clearBrowserCookies', {})
        respostas(self.driver)

    def cookie(self):
        cookies = self.driver.execute_cdp_cmd('Network.getAllCookies', {})['cookies']
        self.assertEqual(len(cookies), 1, cookies)
        return cookies[0]

    def test_entrar_e_sair_pelo_formulario(self):
        for base in (self.servico.base, self.servico.seguro):
            with self.subTest(base=base):
                entrar(self.driver, self.servico, base=base)
                status, corpo = sessao(self.driver)
                self.assertEqual(status, 200, corpo)
                self.assertIn(GERENTE[0], corpo)

                self.driver.find_element(By.ID, 'sair').click()
                esperar(lambda: caminho(self.driver) == '/console/entrar.html',
                        descricao='Sair levar à página de entrar')
                self.assertEqual(sessao(self.driver)[0], 401)
                # After Sair every page sends back to the sign-in, the cookie being dead.
                for pagina in ('/console/', '/console/index.html'):
                    self.driver.get(base + pagina)
                    esperar(lambda: caminho(self.driver) == '/console/entrar.html',
                            descricao=f'{pagina} mandar para a página de entrar')

    def test_quem_nao_e_gerente_nao_entra(self):
        senha_errada = 'Usuário ou senha incorretos.'
        so_gerentes = 'Só gerentes entram no console.'
        casos = [
            ('senha errada de um gerente', GERENTE[0], SENHA_ERRADA, senha_errada),
            ('pessoa de [Usuarios] com a própria senha', *COLETOR, so_gerentes),
            ('usuário de [Servico] com a própria senha', *SERVICO, so_gerentes),
            ('nome que ninguém tem', 'ninguem', GERENTE[1], senha_errada),
        ]
        for nome, usuario, senha, mensagem in casos:
            with self.subTest(nome):
                self.driver.execute_cdp_cmd('Network.clearBrowserCookies', {})
                enviar_formulario(self.driver, self.servico.base, usuario, senha)
                self.assertEqual(caminho(self.driver), '/console/entrar.html',
                                 self.driver.current_url)
                esperar(lambda: mensagem in aviso(self.driver),
                        descricao=f'a página dizer "{mensagem}" (diz "{aviso(self.driver)}")')
                self.assertEqual(self.driver.execute_cdp_cmd('Network.getAllCookies', {})['cookies'],
                                 [])
                self.assertEqual(sessao(self.driver)[0], 401)
        # The handheld's own credentials still work where they always have.
        status, _ = self.servico.handheld('listarProduto', {'termo_busca': 'A', 'pagina': '1'})
        self.assertEqual(status, 200)

    def test_senhas_erradas_demais_seguram_o_computador(self):
        # Someone guessing from this computer (a script beside the browser) keeps failing;
        # the browser's own guesses then meet the hold, told in Portuguese.
        parar = threading.Event()

        def adivinhar():
            while not parar.is_set():
                conexao = http.client.HTTPConnection('127.0.0.1', self.servico.porta,
                                                     timeout=ESPERA)
                try:
                    conexao.request('POST', '/console/entrar',
                                    urllib.parse.urlencode({'usuario': GERENTE[0],
                                                            'senha': SENHA_ERRADA}),
                                    {'Content-Type': 'application/x-www-form-urlencoded'})
                    conexao.getresponse().read()
                finally:
                    conexao.close()

        adivinho = threading.Thread(target=adivinhar)
        adivinho.start()
        try:
            espera = 'Muitas tentativas erradas deste computador'

            def segurado():
                enviar_formulario(self.driver, self.servico.base, GERENTE[0], SENHA_ERRADA)
                return espera in aviso(self.driver)

            esperar(segurado, passo=0, descricao='a página dizer que o computador espera')
            self.assertEqual(self.driver.execute_cdp_cmd('Network.getAllCookies', {})['cookies'],
                             [])
        finally:
            parar.set()
            adivinho.join()
        # Once the guessing stops, the right password gets in again.
        def entra():
            enviar_formulario(self.driver, self.servico.base, *GERENTE)
            return caminho(self.driver) in ('/console/', '/console/index.html')

        esperar(entra, passo=0.5, descricao='a senha certa voltar a entrar')

    def test_cookie_da_sessao_como_o_navegador_o_guarda(self):
        for base, seguro in ((self.servico.base, False), (self.servico.seguro, True)):
            with self.subTest(base=base):
                self.driver.execute_cdp_cmd('Network.clearBrowserCookies', {})
                entrar(self.driver, self.servico, base=base)
                cookie = self.cookie()
                self.assertTrue(cookie['httpOnly'])
                self.assertEqual(cookie['sameSite'], 'Strict')
                self.assertEqual(cookie['secure'], seguro)
                self.assertTrue(cookie['session'], 'a cookie of the browser session, not kept on disk')
                # The page's scripts cannot read it.
                self.assertNotIn(cookie['value'], self.driver.execute_script('return document.cookie'))
                self.assertGreaterEqual(len(cookie['value']), 22, 'at least 128 random bits')

    def test_pagina_de_outra_origem_recebe_403_e_nada_muda(self):
        intruso = ('intruso', 'intruso123')
        # An open count with an entry, for a hostile page to try to apply.
        status, aberta = self.servico.handheld('contagemAbrir', {'NOME': 'Balanço', 'CEGA': '0'},
                                               *GERENTE)
        self.assertEqual(status, 200, aberta)
        contagem = json.loads(aberta)['ID']
        status, texto = self.servico.handheld('RegistrarContagem', {
            'CODIGO': '1', 'QTDE': '7', 'LOCAL': 'Corredor 1', 'ID_OPERACAO': str(uuid.uuid4())})
        self.assertEqual(status, 200, texto)

        def ainda_aberta():
            status, texto = self.servico.handheld('contagemAberta', {})
            return status == 200 and json.loads(texto).get('ID') == contagem

        # Each change a hostile page could want, and how to see it did not happen.
        casos = [
            ('/console/api/contagem/aplicar',
             {'ID': str(contagem), 'ZERAR_NAO_CONTADOS': '1', 'SEM_AGUARDAR': '1'}, ainda_aberta),
            ('/console/sair', {}, lambda: sessao(self.driver)[0] == 200),
            ('/console/api/pessoas/adicionar',
             {'nome': intruso[0], 'senha': intruso[1], 'gerente': '1'},
             lambda: self.servico.handheld('listarProduto', {'termo_busca': 'A'},
                                           *intruso)[0] == 401),
        ]
        entrar(self.driver, self.servico)
        for rota, campos, nada_mudou in casos:
            with self.subTest(rota=rota):
                alvo = self.servico.base + rota
                with PaginaDeOutraOrigem(alvo, campos) as outra:
                    respostas(self.driver)
                    self.driver.get(outra.endereco)
                    vistas = esperar(lambda: [r for r in respostas(self.driver) if r[0] == alvo],
                                     descricao='o formulário de outra origem chegar ao serviço')
                self.assertEqual([(r[1], r[2]) for r in vistas], [(403, 'POST')])
                self.driver.get(self.servico.base + '/console/')
                esperar(lambda: self.driver.find_element(By.ID, 'pessoa').text == GERENTE[0],
                        descricao='a sessão continuar viva')
                self.assertTrue(nada_mudou())

    def test_host_estranho_nao_recebe_nada(self):
        entrar(self.driver, self.servico)
        cookie = self.cookie()
        pedidos = [
            ('GET', '/console/entrar.html', ''),
            ('GET', '/console/index.html', ''),
            ('GET', '/console/api/sessao', f'Cookie: {cookie["name"]}={cookie["value"]}\r\n'),
        ]
        for host in ('loja.exemplo.com', f'loja.exemplo.com:{self.servico.porta}', '10.66.66.66'):
            for metodo, caminho_, extra in pedidos:
                with self.subTest(host=host, caminho=caminho_):
                    status, resposta = pedido_cru(self.servico.porta, metodo, caminho_, host, extra)
                    self.assertTrue(status is None or 400 <= status < 500, resposta[:300])
                    self.assertNotIn(b'<form', resposta)
                    self.assertNotIn(b'"token"', resposta)
                    self.assertNotIn(b'Set-Cookie', resposta)
        # The machine's own address, for comparison, is answered.
        status, resposta = pedido_cru(self.servico.porta, 'GET', '/console/entrar.html',
                                      f'127.0.0.1:{self.servico.porta}', '')
        self.assertEqual(status, 200, resposta[:300])

    def test_nenhuma_pagina_nem_o_log_traz_a_senha(self):
        enviar_formulario(self.driver, self.servico.base, GERENTE[0], SENHA_ERRADA)
        fontes = [self.driver.page_source]
        entrar(self.driver, self.servico)
        fontes.append(self.driver.page_source)
        for pagina in ('/console/entrar.html', '/console/index.html', '/console/comum.js',
                       '/console/api/sessao'):
            self.driver.get(self.servico.base + pagina)
            fontes.append(self.driver.page_source)
        self.servico.handheld('listarProduto', {'termo_busca': 'A', 'pagina': '1'})
        self.servico.handheld('listarProduto', {'termo_busca': 'A'}, senha=SENHA_ERRADA)
        log = self.servico.log()
        self.assertIn('/console/entrar', log)
        for senha in (GERENTE[1], SENHA_ERRADA, COLETOR[1]):
            self.assertNotIn(senha, log)
            for fonte in fontes:
                self.assertNotIn(senha, fonte)


class PaginaDeOutraOrigem:
    """A page served from another loopback port (another origin) whose script file sends a
    form to `alvo` as soon as it loads, as a hostile site the manager visits would."""

    def __init__(self, alvo, campos):
        self.pasta = tempfile.TemporaryDirectory()
        entradas = ''.join(f'<input type="hidden" name="{html.escape(nome)}" '
                           f'value="{html.escape(valor)}">' for nome, valor in campos.items())
        with open(os.path.join(self.pasta.name, 'index.html'), 'w', encoding='utf-8') as f:
            f.write('<!DOCTYPE html><html><body>'
                    f'<form method="post" action="{html.escape(alvo)}">{entradas}</form>'
                    '<script src="envia.js"></script></body></html>')
        with open(os.path.join(self.pasta.name, 'envia.js'), 'w', encoding='utf-8') as f:
            f.write('document.forms[0].submit();\n')

    def __enter__(self):
        pasta = self.pasta.name

        class Pagina(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=pasta, **kwargs)

            def log_message(self, *args):
                pass

        self.servidor = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Pagina)
        self.endereco = f'http://127.0.0.1:{self.servidor.server_address[1]}/index.html'
        self.linha = threading.Thread(target=self.servidor.serve_forever, daemon=True)
        self.linha.start()
        return self

    def __exit__(self, *erro):
        self.servidor.shutdown()
        self.servidor.server_close()
        self.pasta.cleanup()
        return False


def pedido_cru(porta, metodo, caminho_, host, extra):
    """One request written byte for byte (the Host header as given); answers (status or None
    when the service closed without a reply, the reply's bytes)."""
    with socket.create_connection(('127.0.0.1', porta), timeout=ESPERA) as s:
        s.sendall(f'{metodo} {caminho_} HTTP/1.1\r\nHost: {host}\r\n{extra}'
                  'Connection: close\r\n\r\n'.encode())
        partes = []
        while True:
            parte = s.recv(65536)
            if not parte:
                break
            partes.append(parte)
    resposta = b''.join(partes)
    if not resposta:
        return None, resposta
    return int(resposta.split(b' ', 2)[1]), resposta


if __name__ == '__main__':
    unittest.main()
