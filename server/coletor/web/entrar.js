// The collector's sign-in: the service sends a refused sign-in back here with why in the
// address. With ?trocar=1 another person signs in on a shared handheld: who is signed in now
// is named, and the names used on this handheld are offered.
const mensagens = {
    senha: 'Usuário ou senha incorretos.',
    espera: 'Muitas tentativas erradas deste aparelho: espere um minuto e tente de novo.',
    sessao: 'Sua sessão terminou. Entre de novo.',
};

const parametros = new URLSearchParams(location.search);
const erro = parametros.get('erro');
const aviso = document.getElementById('aviso');
if (erro && mensagens[erro]) {
    aviso.textContent = mensagens[erro];
    aviso.className = 'aviso erro';
}

const usados = JSON.parse(localStorage.getItem('coletor.nomes') || '[]');
const agora = localStorage.getItem('coletor.pessoa') || '';
const campo = document.getElementById('usuario');
const senha = document.getElementById('senha');

if (parametros.has('trocar') && agora) {
    const conectado = document.getElementById('conectado');
    conectado.textContent = `Conectado agora: ${agora}`;
    conectado.hidden = false;
    document.getElementById('voltar').hidden = false;
}
if (usados.length) {
    const nomes = document.getElementById('nomes');
    for (const nome of usados) {
        const botao = document.createElement('button');
        botao.type = 'button';
        botao.textContent = nome;
        if (nome === agora) botao.className = 'atual';
        botao.addEventListener('click', () => {
            campo.value = nome;
            senha.focus();
        });
        nomes.append(botao);
    }
    nomes.hidden = false;
}
if (!parametros.has('trocar') && agora && !campo.value) campo.value = agora;
(campo.value ? senha : campo).focus();

document.querySelector('form').addEventListener('submit', () => {
    const nome = campo.value.trim();
    if (!nome) return;
    const lista = [nome, ...usados.filter((n) => n !== nome)].slice(0, 8);
    localStorage.setItem('coletor.nomes', JSON.stringify(lista));
});
