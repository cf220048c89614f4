/*
 * Moves the current cell to another column in the same row, or in row 0 when no cell is current;
 * without a model it does nothing.
 */
#include "platform/widgets/DataGrid.h"

namespace r20::widgets {

void DataGrid::setSelectedIndex(int column) {
    if (!model()) return;
    int row = currentIndex().isValid() ? currentIndex().row() : 0;
    setCurrentIndex(model()->index(row, column));
}

}  // namespace r20::widgets
