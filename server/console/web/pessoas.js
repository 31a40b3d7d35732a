// Pessoas: who may use the handhelds and who manages the shop. Passwords go to the service
// once, as typed, and never come back.
import { iniciar, api, enviar, texto, avisar } from './comum.js';

const corpo = document.querySelector('#lista tbody');
const dialogoSenha = document.getElementById('dialogo-senha');
const dialogoConfirma = document.getElementById('dialogo-confirma');
let eu = '';

function botao(rotulo, classe, acao) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = classe;
    texto(b, rotulo);
    b.addEventListener('click', acao);
    return b;
}

function mostrar(resposta) {
    eu = resposta.voce;
    corpo.replaceChildren();
    for (const p of resposta.pessoas) {
        const tr = document.createElement('tr');
        tr.dataset.nome = p.nome;
        const nome = document.createElement('td');
        texto(nome, p.nome);
        if (p.nome === eu) {
            const voce = document.createElement('span');
            voce.className = 'voce';
            texto(voce, '(você)');
            nome.appendChild(voce);
        }
        const papel = document.createElement('td');
        const selo = document.createElement('span');
        selo.className = p.gerente ? 'selo gerente' : 'selo';
        texto(selo, p.gerente ? 'Gerente' : 'Coletor');
        papel.appendChild(selo);
        const origem = document.createElement('td');
        origem.className = 'fraco';
        texto(origem, p.doConsole ? 'Console' : 'ServerTallyra.ini');
        const acoes = document.createElement('td');
        acoes.className = 'acoes';
        acoes.appendChild(botao('Trocar senha', 'secundario senha', () => abrirSenha(p.nome)));
        if (p.nome !== eu) {
            acoes.appendChild(
                botao(p.gerente ? 'Tirar gerente' : 'Tornar gerente', 'secundario gerente', () =>
                    mudar('api/pessoas/gerente', { nome: p.nome, gerente: p.gerente ? '0' : '1' },
                        p.gerente ? `${p.nome} deixou de ser gerente.` : `${p.nome} agora é gerente.`)),
            );
            acoes.appendChild(botao('Remover', 'perigo remover', () => confirmarRemocao(p.nome)));
        }
        tr.append(nome, papel, origem, acoes);
        corpo.appendChild(tr);
    }
}

async function mudar(caminho, campos, sucesso) {
    try {
        mostrar(await enviar(caminho, campos));
        avisar(sucesso, 'ok');
        return true;
    } catch (erro) {
        avisar(erro.message);
        return false;
    }
}

// Adding someone.
const formAdicionar = document.getElementById('adicionar');
formAdicionar.addEventListener('submit', async (evento) => {
    evento.preventDefault();
    const nome = document.getElementById('novo-nome').value.trim();
    const senha = document.getElementById('nova-senha');
    const confirma = document.getElementById('nova-confirma');
    if (senha.value !== confirma.value) {
        avisar('As duas senhas não são iguais.');
        confirma.focus();
        return;
    }
    const gerente = document.getElementById('novo-gerente').checked;
    const botaoAdicionar = document.getElementById('botao-adicionar');
    botaoAdicionar.disabled = true;
    const ok = await mudar('api/pessoas/adicionar', { nome, senha: senha.value, gerente: gerente ? '1' : '0' },
        `${nome} ${gerente ? 'agora é gerente' : 'pode usar os coletores'}: já pode entrar.`);
    botaoAdicionar.disabled = false;
    if (ok) formAdicionar.reset();
});

// A new password.
let nomeSenha = '';
function abrirSenha(nome) {
    nomeSenha = nome;
    texto(document.getElementById('senha-nome'), nome);
    document.getElementById('form-senha').reset();
    document.getElementById('senha-erro').hidden = true;
    dialogoSenha.showModal();
}
document.getElementById('senha-cancelar').addEventListener('click', () => dialogoSenha.close());
document.getElementById('form-senha').addEventListener('submit', async (evento) => {
    evento.preventDefault();
    const senha = document.getElementById('troca-senha').value;
    const erro = document.getElementById('senha-erro');
    if (senha !== document.getElementById('troca-confirma').value) {
        texto(erro, 'As duas senhas não são iguais.');
        erro.hidden = false;
        return;
    }
    try {
        mostrar(await enviar('api/pessoas/senha', { nome: nomeSenha, senha }));
        dialogoSenha.close();
        document.getElementById('form-senha').reset();
        avisar(`Senha de ${nomeSenha} trocada: a anterior não vale mais.`, 'ok');
    } catch (e) {
        texto(erro, e.message);
        erro.hidden = false;
    }
});

// Removing someone, after asking.
let nomeRemover = '';
function confirmarRemocao(nome) {
    nomeRemover = nome;
    texto(document.getElementById('confirma-texto'),
        `Remover ${nome}? A pessoa deixa de entrar nos coletores e no console na hora.`);
    dialogoConfirma.showModal();
}
document.getElementById('confirma-nao').addEventListener('click', () => dialogoConfirma.close());
dialogoConfirma.querySelector('form').addEventListener('submit', async (evento) => {
    evento.preventDefault();
    dialogoConfirma.close();
    await mudar('api/pessoas/remover', { nome: nomeRemover }, `${nomeRemover} não entra mais.`);
});

// The list is asked for beside the session, not after it (a browser not signed in leaves for
// the sign-in page from either answer).
const pessoas = api('api/pessoas');
pessoas.catch(() => {}); // answered below
await iniciar();
try {
    mostrar(await pessoas);
} catch (erro) {
    avisar(erro.message);
}
