// The product list control on its own: pages inserted at once, row rectangles, row height.
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "tests/collector/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace tallyra::collector;

namespace {

class ProdutoList : public ::testing::Test {
public:
    void SetUp() override {
        list.setModel(&model);
        // The view does not take ownership of a delegate; the list as its parent deletes it.
        list.setItemDelegate(new TProdutoDelegate(&list));
        list.resize(365, 400);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    void addRows(int count) {
        std::vector<Produto> produtos;
        for (int i = 0; i < count; ++i) {
            Produto produto;
            // The numbers go on from the rows already there, since count() changes only at the
            // append below: after ten rows the next one is PRODUTO 10.
            produto.descricao = QStringLiteral("PRODUTO %1").arg(model.count() + i);
            produtos.push_back(produto);
        }
        model.append(std::move(produtos));
    }

    // Declared before the list, so it is destroyed after it and the view never outlives its model.
    TProdutoListModel model;
    TProdutoListView list;
};

} // namespace

TEST_F(ProdutoList, APageArrivesAsOneInsertion) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy painted(&list, &TProdutoListView::painted);
    addRows(10);
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries parent, first and last row, so ten rows added in one step read 0 and 9.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 9);
    EXPECT_TRUE(tallyra::testing::waitFor([&] { return painted.count() > 0; }));
}

TEST_F(ProdutoList, RowsAreSeventyHighAndAMissingRowHasAnEmptyRectangle) {
    addRows(12);
    tallyra::testing::settle();
    // The bottom is the edge after the last pixel: row 0 gives 70, where QRect::bottom() would say
    // 69, and row 2 gives 3 x 70 = 210. Row 12 is one past the last of the twelve, and missing
    // rows give 0.
    const struct {
        int row;
        int bottom;
    } cases[] = {{0, 70}, {2, 210}, {-1, 0}, {-3, 0}, {12, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TProdutoListView::bottomOf(list.GetItemRect(c.row)), c.bottom) << c.row;

    // Scrolled, the rectangles move up with the rows.
    list.scrollTo(model.index(11, 0), QAbstractItemView::PositionAtBottom);
    tallyra::testing::settle();
    // Twelve rows take 840 pixels in a list 400 high, so the last row can only end at the
    // viewport's lower edge after scrolling.
    EXPECT_EQ(TProdutoListView::bottomOf(list.GetItemRect(11)), list.viewport()->height());
}

TEST_F(ProdutoList, TheModelAnswersNothingOutsideItsRows) {
    addRows(2);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("PRODUTO 1"));
    EXPECT_FALSE(model.data(model.index(5, 0)).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    EXPECT_EQ(model.produto(0).descricao, QStringLiteral("PRODUTO 0"));

    // The retry row comes after the products and is not one of them.
    model.setRetryRow(true);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.count(), 2);
    EXPECT_TRUE(model.isRetryRow(model.index(2, 0)));
    EXPECT_FALSE(model.isRetryRow(model.index(1, 0)));
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), TProdutoListModel::textoTentarDeNovo);
    EXPECT_FALSE(model.data(model.index(3, 0)).isValid());

    // Clearing must take the retry row away together with the products, or rowCount would still be
    // 1.
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.hasRetryRow());
}
