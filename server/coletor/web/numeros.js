// Numbers as a Brazilian reads and types them: 13,50 and 2,5; the point also taken as the
// decimal separator when it is the only one (a scanner or a keypad may send it).

// The number typed, or null: "13,50", "13.50", "1.234,50", " 3 ".
export function lerNumero(texto) {
    let t = String(texto ?? '').trim();
    if (!t) return null;
    if (t.includes(',')) {
        if (/^-?\d{1,3}(\.\d{3})+,\d*$/.test(t)) t = t.replace(/\./g, '');
        if (t.includes('.')) return null;
        t = t.replace(',', '.');
    }
    if (!/^-?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
    const valor = Number(t);
    return Number.isFinite(valor) ? valor : null;
}

// A quantity as the handheld writes it: up to 15 significant digits, decimal comma, no
// grouping (also the form sent to the service, which takes either separator).
export function quantidade(valor) {
    return String(Number(Number(valor).toPrecision(15))).replace('.', ',');
}

const formatoDinheiro = new Intl.NumberFormat('pt-BR', {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
});
// A price as shown: 1.234,50.
export function dinheiro(valor) {
    return formatoDinheiro.format(valor);
}

// A price to edit: 1234,50 (no grouping).
export function dinheiroParaEditar(valor) {
    return Number(valor).toFixed(2).replace('.', ',');
}

// A product code as the handhelds send it: at least six digits (15 → 000015).
export function codigoTexto(codigo) {
    return String(codigo).padStart(6, '0');
}
