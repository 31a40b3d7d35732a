"""The service's own certificate authority as a browser meets it: Chromium with the authority in
its own certificate store (the NSS database of a test profile, as `certutil` writes it) opens the
console over HTTPS with no certificate error, and without it gets the certificate error; the
authority's page and file answer over plain HTTP without signing in."""

import os
import shutil
import ssl
import subprocess
import tempfile
import unittest
import urllib.request

from servico import Servico

CHROMIUM = shutil.which('chromium') or shutil.which('chromium-browser')
CERTUTIL = shutil.which('certutil')


class AutoridadeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servico = Servico(produtos=10).__enter__()
        cls.addClassCleanup(cls.servico.__exit__, None, None, None)

    def abrir_console(self, casa):
        """The console's sign-in page in a headless Chromium whose profile lives in `casa`."""
        return subprocess.run(
            [CHROMIUM, '--headless', '--no-sandbox', '--disable-gpu',
             f'--user-data-dir={os.path.join(casa, "perfil")}', '--dump-dom',
             self.servico.seguro + '/console/entrar.html'],
            env={**os.environ, 'HOME': casa}, capture_output=True, text=True, timeout=120)

    @unittest.skipUnless(CHROMIUM and CERTUTIL, 'precisa de chromium e certutil (libnss3-tools)')
    def test_com_a_autoridade_instalada_o_console_abre_sem_aviso(self):
        with tempfile.TemporaryDirectory() as casa:
            nss = 'sql:' + os.path.join(casa, '.pki', 'nssdb')
            os.makedirs(os.path.join(casa, '.pki', 'nssdb'))
            subprocess.run([CERTUTIL, '-d', nss, '-N', '--empty-password'], check=True)
            subprocess.run([CERTUTIL, '-d', nss, '-A', '-t', 'C,,', '-n', 'Tallyra',
                            '-i', self.servico.caminho('ServerTallyra-ca.crt')], check=True)
            confiando = self.abrir_console(casa)
        self.assertIn('Console da loja', confiando.stdout, confiando.stderr[-800:])
        self.assertNotIn('ERR_CERT', confiando.stderr)

        with tempfile.TemporaryDirectory() as casa:
            sem = self.abrir_console(casa)
        self.assertIn('ERR_CERT_AUTHORITY_INVALID', sem.stderr)
        self.assertNotIn('Console da loja', sem.stdout)

    def test_a_autoridade_se_instala_pela_conexao_simples(self):
        with urllib.request.urlopen(self.servico.base + '/ca', timeout=30) as resposta:
            pagina = resposta.read().decode('utf-8')
        self.assertIn('Criptografia e credenciais', pagina)
        self.assertIn('/ca/tallyra-ca.crt', pagina)
        with urllib.request.urlopen(self.servico.base + '/ca/tallyra-ca.crt', timeout=30) as arquivo:
            self.assertEqual(arquivo.headers['Content-Type'], 'application/x-x509-ca-cert')
            der = arquivo.read()
        with open(self.servico.caminho('ServerTallyra-ca.crt'), encoding='ascii') as pem:
            self.assertEqual(der, ssl.PEM_cert_to_DER_cert(pem.read()))


if __name__ == '__main__':
    unittest.main()
