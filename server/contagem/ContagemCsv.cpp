#include "server/contagem/ContagemCsv.h"

#include "server/contagem/ContagemStore.h"
#include "server/journal/CsvText.h"

namespace tallyra::events {

namespace {

// "ana (8), bia (4)": the quantities in brackets, since a decimal comma would run into the
// comma between names.
std::string byUser(const std::vector<std::pair<std::string, double>>& porUsuario) {
    std::string text;
    for (const auto& [usuario, qtde] : porUsuario)
        text += (text.empty() ? "" : ", ") + usuario + " (" + csvNumber(qtde) + ")";
    return text;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const auto& t : texts)
        text += (text.empty() ? "" : ", ") + t;
    return text;
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? csvNumber(*value) : std::string();
}

} // namespace

void writeContagemCsv(const QuadroContagem& quadro, std::ostream& out) {
    out << "\xEF\xBB\xBF"
        << "CODIGO;DESCRICAO;ESPERADO;CONTADO;DIFERENCA;PRECO_CUSTO;VALOR_DIFERENCA;CONTADO_POR;"
           "LOCAIS;MOVIMENTADO\r\n";
    for (const ProdutoContado& p : quadro.contados)
        out << p.codigo << ';' << csvField(p.descricao) << ';' << csvNumber(p.esperado) << ';'
            << csvNumber(p.contado) << ';' << csvNumber(p.diferenca()) << ';'
            << optionalNumber(p.precoCusto) << ';' << csvNumber(p.valorDiferenca()) << ';'
            << csvField(byUser(p.porUsuario)) << ';' << csvField(joined(p.locais)) << ';'
            << (p.movimentado ? "SIM" : "NÃO") << "\r\n";
    for (const CodigoDesconhecido& d : quadro.desconhecidos)
        out << csvField(d.codigo) << ';'
            << (d.codBarra ? "CÓDIGO DE BARRAS NÃO CADASTRADO" : "CÓDIGO NÃO CADASTRADO") << ";;"
            << csvNumber(d.qtde) << ";;;;" << csvField(byUser(d.porUsuario)) << ';'
            << csvField(joined(d.locais)) << ";\r\n";
    for (const ProdutoNaoContado& p : quadro.naoContados)
        out << p.codigo << ';' << csvField(p.descricao) << ';' << optionalNumber(p.estoque) << ";;;"
            << optionalNumber(p.precoCusto) << ";;;;\r\n";
}

} // namespace tallyra::events
