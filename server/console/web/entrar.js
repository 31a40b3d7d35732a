// The sign-in page: the service sends a refused sign-in back here with why in the address.
const mensagens = {
    senha: 'Usuário ou senha incorretos.',
    gerente: 'Só gerentes entram no console. Peça a um gerente que lhe dê acesso em Pessoas.',
    espera: 'Muitas tentativas erradas deste computador: espere um minuto e tente de novo.',
    sessao: 'Sua sessão terminou. Entre de novo.',
};

const erro = new URLSearchParams(location.search).get('erro');
const aviso = document.getElementById('aviso');
if (erro && mensagens[erro]) {
    aviso.textContent = mensagens[erro];
    aviso.className = 'aviso erro';
}
