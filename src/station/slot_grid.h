#pragma once

#include <QList>
#include <QSize>

// What the grid has to fit: the visible slot area and each shape's measures.
struct SlotGridRoom {
    QSize area;
    int spacing = 0;
    // A full slot: one per column of at least this width, this tall.
    int fullWidth = 1;
    int fullHeight = 1;
    // A compact row: at least this wide, so that its reason shows whole, and this tall.
    int compactWidth = 1;
    int compactHeight = 1;
};

struct SlotGrid {
    // Slot indexes in the order they stand in the grid, row by row.
    QList<int> order;
    int columns = 1;
    int rows = 0;
    bool compact = false;
};

// Places the slots: those needing the operator first, each group in the order the adapters came.
// Full slots while they all fit the area, else compact rows in as few columns as show every row;
// where none do, as many columns as keep the reasons whole, so the most rows are in view.
// `needingOperator[i]` is slot i's.
SlotGrid fitSlots(const QList<bool> &needingOperator, const SlotGridRoom &room);
