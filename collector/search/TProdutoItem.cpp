/*
 * Answers one of a row's texts by its object name, through a table of name and pointer pairs; the
 * match is exact, so "txtpreco" finds nothing and gives the null string.
 */
#include "collector/search/TProdutoItem.h"

namespace tallyra::collector {

QString TProdutoItem::text(QStringView objectName) const {
    const std::pair<QStringView, const QString*> objects[] = {
        {u"txtDescricao", &txtDescricao},
        {u"txtPreco", &txtPreco},
        {u"txtPrecoCusto", &txtPrecoCusto},
        {u"txtBarras", &txtBarras},
        {u"txtQtde", &txtQtde},
        {u"txtCodigo", &txtCodigo},
        {u"txtEntradas", &txtEntradas},
    };
    for (const auto& [name, value] : objects) {
        if (name == objectName)
            return *value;
    }
    return QString();
}

} // namespace tallyra::collector
