#pragma once
// A data grid: the table over a dataset in which Enter walks the columns.
#include <QTableView>

namespace r20::widgets {

class DataGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    int fieldCount() const { return model() ? model()->columnCount() : 0; }
    int selectedIndex() const { return currentIndex().isValid() ? currentIndex().column() : 0; }
    void setSelectedIndex(int column);
};

}  // namespace r20::widgets
