// The count's rows as the page keeps them: one typed array per number column and the
// descriptions as one string with the offsets of each, decoded from an answer of
// api/contagem/catalogo or api/contagem/mudancas. Used by the page (a first screen, the rows
// of a refresh) and by its worker (the whole catalogue, whose arrays it hands over without a
// copy).

// Decodes `resposta` (LINHAS, CONTADOS, CONTADORES, LOCAIS) into columns: `custo` and
// `contado` hold NaN for none, `por` ([counter, quantity, ...]) and `locais` ([place, ...])
// are per counted row (`linhaContada`) with indices into `contadores` and `locais`.
export function colunas(resposta) {
    const L = resposta.LINHAS;
    const C = resposta.CONTADOS;
    const n = L.CODIGO.length;
    const codigo = new Float64Array(n);
    const esperado = new Float64Array(n);
    const custo = new Float64Array(n);
    const contado = new Float64Array(n).fill(NaN);
    const movimentado = new Uint8Array(n);
    const inicio = new Uint32Array(n + 1);
    let ordenado = true;
    let pos = 0;
    for (let i = 0; i < n; i++) {
        codigo[i] = L.CODIGO[i];
        if (i > 0 && codigo[i] <= codigo[i - 1]) ordenado = false;
        esperado[i] = L.ESPERADO[i];
        const c = L.CUSTO[i];
        custo[i] = c === null ? NaN : c;
        inicio[i] = pos;
        pos += L.DESCRICAO[i].length;
    }
    inicio[n] = pos;
    const linhaContada = Int32Array.from(C.LINHA);
    for (let j = 0; j < linhaContada.length; j++) {
        contado[linhaContada[j]] = C.CONTADO[j];
        movimentado[linhaContada[j]] = C.MOVIMENTADO[j];
    }
    return {
        n,
        ordenado,
        codigo,
        esperado,
        custo,
        contado,
        movimentado,
        descricoes: L.DESCRICAO.join(''),
        inicio,
        linhaContada,
        por: C.POR,
        locais: C.LOCAIS,
        contadores: resposta.CONTADORES,
        nomesLocais: resposta.LOCAIS,
    };
}

// The buffers of `c` that a postMessage can hand over instead of copying.
export function transferiveis(c) {
    return [c.codigo, c.esperado, c.custo, c.contado, c.movimentado, c.inicio, c.linhaContada]
        .map((a) => a.buffer);
}
