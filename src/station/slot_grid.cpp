/*
 * Orders the slots, then picks the shape and column count from the room given; sizes below 1 are
 * raised to 1 before dividing.
 */
#include "station/slot_grid.h"

#include <algorithm>

namespace {

int rowsFor(int slotCount, int columns)
{
    // Rounds up: 7 slots in 3 columns give (7 + 2) / 3 = 3 rows. Columns must be at least 1.
    return (slotCount + columns - 1) / columns;
}

bool allFit(int slotCount, int columns, int slotHeight, const SlotGridRoom &room)
{
    return rowsFor(slotCount, columns) * (slotHeight + room.spacing) <= room.area.height();
}

}  // namespace

SlotGrid fitSlots(const QList<bool> &needingOperator, const SlotGridRoom &room)
{
    SlotGrid grid;
    // Two passes keep each group's order: {false, true, true} gives 1, 2, 0.
    for (bool needing : {true, false}) {
        for (int index = 0; index < needingOperator.size(); ++index) {
            if (needingOperator[index] == needing)
                grid.order << index;
        }
    }
    const int slotCount = int(grid.order.size());
    const int width = std::max(1, room.area.width());
    const int fullColumns = std::max(1, width / std::max(1, room.fullWidth));
    grid.compact = !allFit(slotCount, fullColumns, room.fullHeight, room);
    grid.columns = fullColumns;
    if (grid.compact) {
        const int widest = std::max(1, width / std::max(1, room.compactWidth));
        grid.columns = widest;
        // Fewest columns first, so the first fit wins; without one, the widest count set above
        // stays.
        for (int columns = 1; columns < widest; ++columns) {
            if (allFit(slotCount, columns, room.compactHeight, room)) {
                grid.columns = columns;
                break;
            }
        }
    }
    grid.rows = rowsFor(slotCount, grid.columns);
    return grid;
}
