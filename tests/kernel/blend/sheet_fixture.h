// Hand-built blend blocks on the fixture cube's halfedges for the sheet
// code: a segment pair on an edge's two halfedges, blocks of a given bound
// type in a segment's slots and intervals appended to them.
#pragma once

#include "kernel/base/null_values.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <functional>
#include <string>

class SheetBlocks : public BlendCube {
protected:
    // A segment pair on he and he.other with the given blocks of each side.
    struct SidePair {
        HALFEDGE_s* he;
        BLE_segment* seg;
    };

    SidePair blended_side(EDGE_s* edge)
    {
        HALFEDGE_s* he = edge->halfedge;
        BLE_he_data* rec = BLE_get_he_data(he);
        BLE_he_data* partner_rec = BLE_get_he_data(he->other);
        BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_insert_segment_pair(seg, partner, rec, partner_rec, nullptr, nullptr);
        return {he, seg};
    }

    static BLE_boundary* block(int type, BLE_boundary** slot)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->type = type;
        *slot = b;
        return b;
    }

    // Appends an interval of the type from a to b on the curve.
    static BLE_interval* add(BLE_boundary* b, int type, vector a, vector c, node* curve = nullptr)
    {
        BLE_interval* I = BLE_create_interval();
        I->type = type;
        I->start = BLE_cvec{curve, a, 0.0};
        I->end = BLE_cvec{curve, c, 1.0};
        I->tolerance = NULL_DOUBLE;
        I->owner = b;
        I->previous = b->last;
        if (b->last != nullptr)
            b->last->next = I;
        else
            b->first = I;
        b->last = I;
        return I;
    }

    static BLE_sheet_pos position(int f_type, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* I, bool in_sbb)
    {
        BLE_sheet_pos P{};
        P.f_type = f_type;
        P.ring_topol = true;
        P.intvl = I;
        P.c_he = he;
        P.seg = seg;
        P.sbb = in_sbb;
        return P;
    }

    // Runs the action; "" when it went through, else "routine code".
    static std::string failure_of(const std::function<void()>& action)
    {
        return ERR_protect(
            [&] {
                action();
                return std::string();
            },
            [](const ERR_record& r) { return std::string(r.routine) + " " + std::to_string(r.code); });
    }

    static vector pt(double x, double y, double z) { return vector{x, y, z}; }
};

