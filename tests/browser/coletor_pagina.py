"""The collector's pages in a browser, for the browser tests of /coletor/: signing in, waiting
for the list, reading codes into the count screen, a proxy that can drop replies."""

import http.client
import http.server
import socketserver
import threading
import urllib.parse

from servico import ESPERA, esperar


def entrar_coletor(driver, base, usuario, senha):
    """Signs in through /coletor/entrar.html and waits until the collector shows who it is."""
    from selenium.webdriver.common.by import By

    driver.get(base + '/coletor/entrar.html')
    esperar(lambda: driver.find_elements(By.CSS_SELECTOR, 'input#usuario'), descricao='o formulário')
    campo = driver.find_element(By.CSS_SELECTOR, 'input#usuario')
    campo.clear()
    campo.send_keys(usuario)
    driver.find_element(By.ID, 'senha').send_keys(senha)
    driver.find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
    pronto(driver, usuario)


def pronto(driver, usuario=None):
    """Waits until the collector's page has started (and names `usuario`)."""
    def comecou():
        try:
            if not driver.execute_script('return document.body.dataset.pronto === "1"'):
                return False
            linha = driver.execute_script('return document.querySelector("p#usuario").textContent')
        except Exception:
            return False
        return usuario is None or linha.startswith(f'Usuário: {usuario}')
    esperar(comecou, descricao=f'o coletor aberto como {usuario}')


def lista_pronta(driver, termo=''):
    """Waits until the search list shows the answer for `termo` (no page on its way)."""
    def pronta():
        return driver.execute_script(
            'const l = document.querySelectorAll("#lista li.produto .descricao");'
            'return document.getElementById("progresso").hidden && l.length > 0 && '
            '[...l].every(e => e.textContent.includes(arguments[0]))', termo)
    esperar(pronta, descricao=f'a lista de {termo!r}')


def pesquisar(driver, termo):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    campo = driver.find_element(By.ID, 'busca')
    campo.clear()
    campo.send_keys(termo + Keys.ENTER)
    lista_pronta(driver, termo)


def ir(driver, tela):
    driver.execute_script('location.hash = arguments[0]', tela)
    esperar(lambda: driver.execute_script('return window.coletor.telaAtual') == tela.strip('#'),
            descricao=f'a tela {tela}')


def painel(driver):
    return driver.execute_script('return document.getElementById("ctPainel").innerText')


def na_fila(driver):
    """How many changes wait in the page's queue."""
    return driver.execute_async_script(
        'const pronto = arguments[0];'
        'import("./fila.js").then(f => f.contarMudancas()).then(pronto, () => pronto(-1));')


def respondidas(driver):
    """The reads whose answer the page has shown: performance entries 'coletor:leitura'."""
    return driver.execute_script(
        'return performance.getEntriesByName("coletor:leitura").length')


class Proxy:
    """A stand-in between the browser and the service: forwards every request; with
    `perder` > 0 forwards that many of the operations' requests and drops their replies
    (the service booked, the handheld heard nothing); with `parado` refuses every request."""

    def __init__(self, porta_servico):
        self.porta_servico = porta_servico
        self.perder = 0
        self.perdidas = 0
        self.parado = False
        proxy = self

        class Pedido(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def log_message(self, *argumentos):
                pass

            def _repassar(self):
                tamanho = int(self.headers.get('Content-Length') or 0)
                corpo = self.rfile.read(tamanho) if tamanho else None
                if proxy.parado:
                    self.close_connection = True
                    self.connection.close()
                    return
                conexao = http.client.HTTPConnection('127.0.0.1', proxy.porta_servico, timeout=ESPERA)
                conexao.request(self.command, self.path, body=corpo, headers=dict(self.headers.items()))
                resposta = conexao.getresponse()
                dados = resposta.read()
                conexao.close()
                if proxy.perder > 0 and '/api/op/' in self.path and 'listar' not in self.path \
                        and 'contagemAberta' not in self.path:
                    proxy.perder -= 1
                    proxy.perdidas += 1
                    self.close_connection = True
                    self.connection.close()
                    return
                self.send_response(resposta.status)
                for nome, valor in resposta.getheaders():
                    if nome.lower() not in ('content-length', 'transfer-encoding', 'connection'):
                        self.send_header(nome, valor)
                self.send_header('Content-Length', str(len(dados)))
                self.end_headers()
                self.wfile.write(dados)

            do_GET = _repassar
            do_POST = _repassar

        class Servidor(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.servidor = Servidor(('127.0.0.1', 0), Pedido)
        self.porta = self.servidor.server_address[1]
        self.base = f'http://127.0.0.1:{self.porta}'
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()

    def fechar(self):
        self.servidor.shutdown()
        self.servidor.server_close()


def console(servico, caminho, campos=None, usuario='carla', senha='carla123'):
    """A read of the console's routes as a manager (signed in through its form)."""
    import json
    conexao = http.client.HTTPConnection('127.0.0.1', servico.porta, timeout=ESPERA)
    try:
        conexao.request('POST', '/console/entrar',
                        body=urllib.parse.urlencode({'usuario': usuario, 'senha': senha}),
                        headers={'Content-Type': 'application/x-www-form-urlencoded',
                                 'Origin': servico.base})
        resposta = conexao.getresponse()
        resposta.read()
        biscoito = resposta.getheader('Set-Cookie').split(';')[0]
        consulta = ('?' + urllib.parse.urlencode(campos)) if campos else ''
        conexao.request('GET', caminho + consulta, headers={'Cookie': biscoito})
        resposta = conexao.getresponse()
        return json.loads(resposta.read().decode())
    finally:
        conexao.close()
