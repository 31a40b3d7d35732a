/*
 * Turns JSON products into Produto values: lerPagina walks the array in order and hands each
 * element to lerProduto, which reads six fields by their wire names.
 */
#include "collector/data/Produto.h"

#include "collector/data/ProdutoJson.h"

#include <exception>

namespace tallyra::collector {

Produto lerProduto(const QJsonValue& elemento) {
    const QJsonObject objeto = readProduto(elemento);
    Produto produto;
    produto.codigo = readInteger(objeto, QStringLiteral("CODIGO"));
    produto.qtdAtual = readNumber(objeto, QStringLiteral("QTD_ATUAL"));
    produto.descricao = readText(objeto, QStringLiteral("DESCRICAO"));
    produto.codBarra = readText(objeto, QStringLiteral("CODBARRA"));
    produto.precoVenda = readNumber(objeto, QStringLiteral("PRECOVENDA"));
    produto.precoCusto = readNumber(objeto, QStringLiteral("PRECOCUSTO"));
    return produto;
}

PaginaProdutos lerPagina(const QJsonArray& pagina) {
    PaginaProdutos lida;
    lida.produtos.reserve(static_cast<std::size_t>(pagina.size()));
    // The readers throw on a bad element. Catching that inside the loop keeps the products already
    // read, and the break leaves the later ones unread.
    for (const QJsonValue& elemento : pagina) {
        try {
            lida.produtos.push_back(lerProduto(elemento));
        } catch (const std::exception& error) {
            lida.erro = QString::fromUtf8(error.what());
            break;
        }
    }
    return lida;
}

} // namespace tallyra::collector
