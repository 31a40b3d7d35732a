"""The real service and a real browser, for the console's browser tests.

    with Servico() as servico:
        driver = navegador()
        try:
            entrar(driver, servico)
            ...
        finally:
            driver.quit()

`Servico()` makes a demo database in a folder of its own, writes its ServerTallyra.ini (manager
carla/carla123 in [Gerentes], handheld user joao/joao123 in [Usuarios]), starts
`ServerTallyra --headless` there on two free ports and waits until it answers; leaving the block
stops it and removes the folder. The programs come from TALLYRA_SERVER_BIN and
TALLYRA_DEMODB_BIN (the build's test registration sets both); with TALLYRA_BROWSER_FB=servidor
and the Firebird server of the C++ tests (TALLYRA_FB_SERVER, TALLYRA_FB_DIR,
TALLYRA_FB_PASSWORD) the database lives on that server instead of the embedded engine.
"""

import base64
import http.client
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import urllib.parse

# Generous: the machine the tests run on may be busy with a whole build besides.
ESPERA = 60

GERENTE = ('carla', 'carla123')
COLETOR = ('joao', 'joao123')
# The [Servico] user, as an installation always has one.
SERVICO = ('coletor', 'coletor123')


def _programa(variavel, nome):
    caminho = os.environ.get(variavel)
    if caminho:
        return os.path.abspath(caminho)
    # Run by hand from the source tree: the build folder beside it.
    raiz = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(raiz, 'build', 'bin', nome)


def porta_livre():
    """A port nobody listens on now (the service binds it a moment later)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def esperar(condicao, limite=ESPERA, passo=0.05, descricao='a condição'):
    """Polls `condicao` until it answers something true, which is returned; fails after
    `limite` seconds (a limit for a wait that should succeed, not a measure)."""
    fim = time.monotonic() + limite
    while True:
        valor = condicao()
        if valor:
            return valor
        if time.monotonic() > fim:
            raise AssertionError(f'{descricao}: não aconteceu em {limite} s')
        time.sleep(passo)


def _terminar_com_o_pai():
    """In the service's process before it starts: a test killed outright (a time-out) takes
    its service with it instead of leaving it on its ports."""
    try:
        import ctypes
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def _atende(porta):
    try:
        with socket.create_connection(('127.0.0.1', porta), timeout=2):
            return True
    except OSError:
        return False


class Servico:
    """ServerTallyra --headless on a fresh demo database (see the module's text)."""

    def __init__(self, produtos=2000, servidor_firebird=None, ini_extra=''):
        if servidor_firebird is None:
            servidor_firebird = os.environ.get('TALLYRA_BROWSER_FB') == 'servidor'
        self.produtos = produtos
        self.servidor_firebird = servidor_firebird
        self.ini_extra = ini_extra
        self.servidor = _programa('TALLYRA_SERVER_BIN', 'ServerTallyra')
        self.demodb = _programa('TALLYRA_DEMODB_BIN', 'tallyra-demodb')
        self.pasta = None
        self.processo = None
        self.porta = None
        self.porta_segura = None
        self._banco_no_servidor = None

    # --- the addresses -------------------------------------------------------------------

    @property
    def base(self):
        return f'http://127.0.0.1:{self.porta}'

    @property
    def seguro(self):
        return f'https://127.0.0.1:{self.porta_segura}'

    def caminho(self, nome):
        return os.path.join(self.pasta, nome)

    def log(self):
        """Everything the service has written so far (its request log, headless)."""
        with open(self.caminho('servidor.log'), 'rb') as f:
            return f.read().decode('utf-8', 'replace')

    def contexto_tls(self):
        """A TLS context that trusts exactly the service's own certificate (pinned)."""
        contexto = ssl.create_default_context(cafile=self.caminho('ServerTallyra.crt'))
        # The self-made certificate names the machine; the test reaches it as 127.0.0.1.
        contexto.check_hostname = False
        return contexto

    # --- start and stop ------------------------------------------------------------------

    def __enter__(self):
        self.pasta = tempfile.mkdtemp(prefix='tallyra-navegador-')
        try:
            self._preparar()
            self._iniciar()
        except BaseException:
            self._encerrar()
            raise
        return self

    def __exit__(self, *erro):
        self._encerrar()
        return False

    def _ambiente(self):
        ambiente = dict(os.environ)
        ambiente['LANG'] = 'pt_BR.UTF-8'
        ambiente.pop('LC_ALL', None)
        ambiente.pop('LC_NUMERIC', None)
        # The embedded engine's lock files of this service alone, not shared with whatever
        # else on the machine uses the engine at the same time.
        ambiente['FIREBIRD_LOCK'] = self.caminho('lock')
        return ambiente

    def _rodar(self, argumentos, entrada=None):
        feito = subprocess.run(argumentos, cwd=self.pasta, env=self._ambiente(), input=entrada,
                               capture_output=True, text=True, timeout=600)
        if feito.returncode != 0:
            raise RuntimeError(f'{argumentos[0]} falhou ({feito.returncode}): '
                               f'{feito.stdout}{feito.stderr}')
        return feito.stdout

    def _hash(self, senha):
        saida = self._rodar([self.servidor, '--hash-password'], entrada=senha + '\n')
        return saida.strip().splitlines()[-1].strip()

    def _preparar(self):
        os.makedirs(self.caminho('lock'))
        if self.servidor_firebird:
            servidor = os.environ['TALLYRA_FB_SERVER']
            porta_fb = servidor.split('/', 1)[1] if '/' in servidor else '3050'
            nome = os.path.basename(self.pasta) + '.fdb'
            banco = os.path.join(os.environ['TALLYRA_FB_DIR'], nome)
            senha_fb = os.environ.get('TALLYRA_FB_PASSWORD', '')
            self._rodar([self.demodb, '--database', banco, '--port', porta_fb,
                         '--products', str(self.produtos), '--seed', '1'])
            self._banco_no_servidor = banco
            conexao = f'Database={banco}\nUser_Name=SYSDBA\nPassword={senha_fb}\nPort={porta_fb}\n'
        else:
            banco = self.caminho('produtos.fdb')
            self._rodar([self.demodb, '--database', banco, '--products', str(self.produtos),
                         '--seed', '1'])
            conexao = f'Database={banco}\nUser_Name=SYSDBA\nPassword=embutido\nPort=\n'
        self.porta = porta_livre()
        self.porta_segura = porta_livre()
        while self.porta_segura == self.porta:
            self.porta_segura = porta_livre()
        ini = ('[Banco de Dados]\nDriverID=FB\n' + conexao +
               f'\n[Servico]\nUser_Name={SERVICO[0]}\nPassword={self._hash(SERVICO[1])}\n'
               f'Port={self.porta}\nPortaSegura={self.porta_segura}\n'
               f'\n[Usuarios]\n{COLETOR[0]}={self._hash(COLETOR[1])}\n'
               f'\n[Gerentes]\n{GERENTE[0]}={self._hash(GERENTE[1])}\n' + self.ini_extra)
        with open(self.caminho('ServerTallyra.ini'), 'w', encoding='utf-8') as f:
            f.write(ini)

    def _iniciar(self):
        # The log goes to a file, not a pipe: a pipe nobody reads would stall the service
        # once its request log filled it.
        self._saida = open(self.caminho('servidor.log'), 'wb')
        self.processo = subprocess.Popen([self.servidor, '--headless'], cwd=self.pasta,
                                         env=self._ambiente(), stdin=subprocess.DEVNULL,
                                         stdout=self._saida, stderr=subprocess.STDOUT,
                                         preexec_fn=_terminar_com_o_pai)

        def pronto():
            if self.processo.poll() is not None:
                raise RuntimeError(f'ServerTallyra terminou ({self.processo.returncode}) '
                                   f'antes de atender: {self.log()}')
            return _atende(self.porta) and _atende(self.porta_segura)

        try:
            esperar(pronto, limite=120, descricao='ServerTallyra atender nas suas portas')
        except AssertionError as erro:
            raise AssertionError(f'{erro}\n{self.log()}') from None

    def _encerrar(self):
        if self.processo is not None:
            if self.processo.poll() is None:
                # As an operator stops it; a service that does not end soon is killed, its
                # database is thrown away anyway.
                self.processo.send_signal(signal.SIGTERM)
                try:
                    self.processo.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    self.processo.kill()
                    self.processo.wait()
            self.processo = None
        if getattr(self, '_saida', None):
            self._saida.close()
            self._saida = None
        if self._banco_no_servidor:
            try:
                os.remove(self._banco_no_servidor)
            except OSError:
                pass
            self._banco_no_servidor = None
        if self.pasta:
            shutil.rmtree(self.pasta, ignore_errors=True)
            self.pasta = None

    # --- requests as a handheld sends them -----------------------------------------------

    def handheld(self, route, fields=None, usuario=COLETOR[0], senha=COLETOR[1], metodo='POST',
                 seguro=False):
        """One request as the handhelds send it: form fields, HTTP Basic credentials.
        Answers (status, text); a refusal is an answer too, never an exception."""
        if seguro:
            conexao = http.client.HTTPSConnection('127.0.0.1', self.porta_segura, timeout=ESPERA,
                                                  context=self.contexto_tls())
        else:
            conexao = http.client.HTTPConnection('127.0.0.1', self.porta, timeout=ESPERA)
        caminho = route if route.startswith('/') else '/' + route
        corpo = urllib.parse.urlencode(fields or {})
        cabecalhos = {}
        if usuario is not None:
            credenciais = base64.b64encode(f'{usuario}:{senha}'.encode()).decode()
            cabecalhos['Authorization'] = f'Basic {credenciais}'
        if metodo == 'GET':
            if corpo:
                caminho += '?' + corpo
            corpo = None
        else:
            cabecalhos['Content-Type'] = 'application/x-www-form-urlencoded'
        try:
            conexao.request(metodo, caminho, body=corpo, headers=cabecalhos)
            resposta = conexao.getresponse()
            return resposta.status, resposta.read().decode('utf-8', 'replace')
        finally:
            conexao.close()


def navegador(largura=1280, altura=900, rede=False, argumentos=()):
    """A headless Chromium (Debian's) driven by selenium, in Portuguese, its page `largura` x
    `altura` CSS pixels. With `rede`, the browser's network events are kept for
    `respostas(driver)`; `argumentos` are added to Chromium's command line (a fake camera)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as ServicoDriver

    opcoes = webdriver.ChromeOptions()
    opcoes.binary_location = os.environ.get('TALLYRA_CHROMIUM', '/usr/bin/chromium')
    for argumento in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage',
                      '--disable-gpu', '--lang=pt-BR', f'--window-size={largura},{altura}',
                      # The service's self-made certificate, for the tests over HTTPS; a
                      # browser of the shop trusts it through its fingerprint instead.
                      '--ignore-certificate-errors',
                      '--no-first-run', '--no-default-browser-check',
                      '--disable-background-networking', '--disable-extensions',
                      *argumentos):
        opcoes.add_argument(argumento)
    opcoes.add_experimental_option('prefs', {'intl.accept_languages': 'pt-BR,pt'})
    # The page's console (CSP refusals, script errors) for the tests to read.
    registros = {'browser': 'ALL'}
    if rede:
        registros['performance'] = 'ALL'
    opcoes.set_capability('goog:loggingPrefs', registros)
    driver_path = os.environ.get('TALLYRA_CHROMEDRIVER', '/usr/bin/chromedriver')
    driver = webdriver.Chrome(service=ServicoDriver(executable_path=driver_path), options=opcoes)
    driver.set_page_load_timeout(ESPERA)
    driver.set_script_timeout(ESPERA)
    # The window's size holds the browser's own bars too: grown by them, so the page itself
    # gets `largura` x `altura`, as on the device being stood in for.
    try:
        driver.get('about:blank')
        fora, dentro = driver.execute_script(
            'return [[outerWidth, outerHeight], [innerWidth, innerHeight]]')
        if (dentro[0], dentro[1]) != (largura, altura):
            driver.set_window_size(largura + fora[0] - dentro[0], altura + fora[1] - dentro[1])
    except Exception:
        driver.quit()
        raise
    return driver


def entrar(driver, servico, usuario=GERENTE[0], senha=GERENTE[1], base=None):
    """Signs in through the form of /console/entrar.html and waits until Início has loaded
    (its script has learnt who is signed in). `base` is servico.base unless given (e.g.
    servico.seguro)."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    base = base or servico.base
    driver.get(base + '/console/entrar.html')
    campo = driver.find_element(By.ID, 'usuario')
    campo.clear()
    campo.send_keys(usuario)
    campo = driver.find_element(By.ID, 'senha')
    campo.clear()
    campo.send_keys(senha)
    driver.find_element(By.CSS_SELECTOR, 'form button[type=submit]').click()

    def inicio():
        caminho = urllib.parse.urlparse(driver.current_url).path
        if caminho not in ('/console/', '/console/index.html'):
            return False
        quem = driver.find_elements(By.ID, 'pessoa')
        return bool(quem) and quem[0].text == usuario

    try:
        WebDriverWait(driver, ESPERA, poll_frequency=0.05).until(lambda _: inicio())
    except Exception:
        raise AssertionError(f'não entrou como {usuario}: ficou em {driver.current_url}: '
                             f'{_texto_da_pagina(driver)}') from None


def respostas(driver):
    """The answers the browser has received since the last call, as (url, status, method)
    (a driver made with `navegador(rede=True)`)."""
    import json
    pedidos, vistas = {}, []
    for entrada in driver.get_log('performance'):
        mensagem = json.loads(entrada['message'])['message']
        parametros = mensagem.get('params', {})
        if mensagem.get('method') == 'Network.requestWillBeSent':
            pedidos[parametros['requestId']] = parametros['request']['method']
        elif mensagem.get('method') == 'Network.responseReceived':
            resposta = parametros['response']
            vistas.append((resposta['url'], resposta['status'],
                           pedidos.get(parametros['requestId'], '')))
    return vistas


def _texto_da_pagina(driver):
    try:
        from selenium.webdriver.common.by import By
        return driver.find_element(By.TAG_NAME, 'body').text[:500]
    except Exception:
        return ''
