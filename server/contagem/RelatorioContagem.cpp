#include "server/contagem/RelatorioContagem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tallyra::events {

namespace {

// Digits "1234567.5" as a Brazilian writes them: 1.234.567,5.
std::string brasileiro(const std::string& digits) {
    const bool negative = !digits.empty() && digits.front() == '-';
    const std::string unsigned_ = negative ? digits.substr(1) : digits;
    const std::size_t dot = unsigned_.find('.');
    std::string whole = unsigned_.substr(0, dot);
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(static_cast<std::size_t>(i), ".");
    std::string text = (negative ? "-" : "") + whole;
    if (dot != std::string::npos)
        text += "," + unsigned_.substr(dot + 1);
    return text;
}

std::string situacaoTexto(const ContagemSessao& s) {
    if (s.situacao == "ABERTA")
        return "aberta";
    if (s.situacao == "APLICANDO")
        return "sendo aplicada";
    if (s.situacao == "APLICADA")
        return "aplicada em " + s.encerradaEm + " por " + s.encerradaPor;
    return "cancelada em " + s.encerradaEm + " por " + s.encerradaPor;
}

std::vector<std::string> blocoSessao(const ContagemSessao& s, const TotaisContagem& t) {
    return {
        "Contagem " + std::to_string(s.id) + ": " + s.nome,
        std::string("Contagem cega: ") + (s.cega ? "sim" : "não"),
        "Aberta em " + s.abertaEm + " por " + s.abertaPor,
        "Situação: " + situacaoTexto(s),
        std::string(),
        "Produtos contados: " + inteiroBr(t.produtosContados) + " de " +
            inteiroBr(t.produtosCatalogo) + " (" + inteiroBr(t.leituras) + " leituras, " +
            inteiroBr(t.contadores) + " contadores)",
        "Produtos com diferença: " + inteiroBr(t.comDiferenca),
        "Valor das diferenças a custo: sobra " + valorBr(t.valorSobra) + ", falta " +
            valorBr(std::abs(t.valorFalta)) + ", total " + valorBr(t.valorSobra + t.valorFalta),
        "Movimentados depois da primeira leitura: " + inteiroBr(t.movimentados) +
            "; códigos não cadastrados: " + inteiroBr(t.desconhecidos),
    };
}

std::vector<std::string> celulas(const LinhaContagem& l) {
    return {
        std::to_string(l.codigo),    l.descricao,
        quantidadeBr(l.esperado),    quantidadeBr(l.contado),
        quantidadeBr(l.diferenca()), l.precoCusto ? valorBr(*l.precoCusto) : std::string(),
        valorBr(l.valorDiferenca()), l.movimentada ? "Sim" : "",
    };
}

} // namespace

std::string quantidadeBr(double value) {
    // Sums of fractions (0,1 + 0,2) are shown as the quantities typed, not as their binary
    // remainder; -0 is 0.
    double shown = std::round(value * 1e6) / 1e6;
    if (shown == 0)
        shown = 0;
    char digits[512];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, shown, std::chars_format::fixed);
    return brasileiro(ec == std::errc() ? std::string(digits, end) : std::string("0"));
}

std::string valorBr(double value) {
    double shown = std::round(value * 100) / 100;
    if (shown == 0)
        shown = 0;
    char digits[512];
    std::snprintf(digits, sizeof digits, "%.2f", shown);
    return brasileiro(digits);
}

std::string inteiroBr(std::int64_t value) {
    return brasileiro(std::to_string(value));
}

std::vector<LinhaContagem> diferencasDoRelatorio(const std::vector<LinhaContagem>& linhas) {
    std::vector<LinhaContagem> result;
    for (const LinhaContagem& l : linhas)
        if (l.contada && l.diferenca() != 0)
            result.push_back(l);
    std::stable_sort(
        result.begin(), result.end(), [](const LinhaContagem& a, const LinhaContagem& b) {
            const double va = std::fabs(a.valorDiferenca()), vb = std::fabs(b.valorDiferenca());
            if (va != vb)
                return va > vb;
            const double da = std::fabs(a.diferenca()), db = std::fabs(b.diferenca());
            if (da != db)
                return da > db;
            return a.codigo < b.codigo;
        });
    return result;
}

std::vector<std::string>
desconhecidosDoRelatorio(const std::vector<CodigoDesconhecido>& desconhecidos) {
    if (desconhecidos.empty())
        return {};
    std::vector<std::string> linhas{"Códigos não cadastrados (" +
                                    inteiroBr(static_cast<std::int64_t>(desconhecidos.size())) +
                                    "): cadastre-os ou confira as leituras antes de aplicar"};
    for (const CodigoDesconhecido& d : desconhecidos) {
        std::string quem;
        for (const auto& [usuario, qtde] : d.porUsuario)
            quem += (quem.empty() ? "" : ", ") + usuario + " (" + quantidadeBr(qtde) + ")";
        std::string onde;
        for (const auto& local : d.locais)
            if (!local.empty())
                onde += (onde.empty() ? "" : ", ") + local;
        std::string linha = d.codigo + (d.codBarra ? " (código de barras)" : " (código)") +
                            " · quantidade " + quantidadeBr(d.qtde);
        if (!quem.empty())
            linha += " · " + quem;
        if (!onde.empty())
            linha += " · " + onde;
        linhas.push_back(std::move(linha));
    }
    return linhas;
}

RelatorioContagem relatorioContagem(const ContagemSessao& sessao, const TotaisContagem& totais,
                                    const std::vector<LinhaContagem>& linhas,
                                    const std::vector<CodigoDesconhecido>& desconhecidos) {
    RelatorioContagem r;
    r.id = sessao.id;
    r.titulo = "Relatório de contagem";
    r.sessao = blocoSessao(sessao, totais);
    r.diferencas = diferencasDoRelatorio(linhas);
    r.tituloTabela = r.diferencas.empty() ? "Nenhuma diferença: os produtos contados conferem "
                                            "com o estoque esperado."
                                          : "Diferenças, maior valor a custo primeiro";
    // The words, not the CSV's column names.
    r.colunas = {{"Código", true},    {"Descrição", false}, {"Esperado", true}, {"Contado", true},
                 {"Diferença", true}, {"Custo", true},      {"Valor", true},    {"Mov.", false}};
    for (const LinhaContagem& l : r.diferencas)
        r.celulas.push_back(celulas(l));
    r.desconhecidos = desconhecidosDoRelatorio(desconhecidos);
    r.continuacao = "Relatório de contagem " + std::to_string(sessao.id) + ": " + sessao.nome +
                    " (continuação)";
    r.rodape = "Tallyra · Relatório de contagem " + std::to_string(sessao.id);
    r.declaracao = "Conferi as diferenças acima e autorizo o ajuste do estoque.";
    r.assinatura = "Assinatura do gerente";
    r.data = "Data";
    return r;
}

} // namespace tallyra::events
