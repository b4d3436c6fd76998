// Boundary curves of the region where several blends run together at a
// vertex. Each blend entry of the ring is one corner record of the corner
// curves: its curve runs over the entry's blend surface from its start point
// to its end point, and where two entries meet their end tangents are chosen
// together by the corner curves. A concave entry reverses its surface
// normals, a set-back entry takes chord tangents at both ends, and the
// entry's directions into the region are the records' reference vectors.
// Crossing entries (no surface) get their curves from the crossing
// intervals of their blends, so their slots are left empty here.
//
// Invariants:
//  - every curve made is parametrised from 0 to 1 and starts and ends on
//    the entry's points (each point lies on the surface within `RES_linear`,
//    otherwise no curve is made);
//  - the entries are read only: the corner records work on copies of their
//    points;
//  - on false the slots hold no curve that a caller could take for a result.
#include "kernel/blend/ble.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

namespace {

// True when the point of s lies on its surface within `RES_linear` (s is
// parameterised on the way).
bool region__on_surface(svec* s)
{
    const vector wanted = s->pvec;
    if (QSU_parameterise_svec(s) != 0) return false;
    svec at{};
    vector d[1];
    if (QSU_svec_at_parms(&at, d, 0, 0, s->u, s->v, s->surface, true, false) != 0) return false;
    const vector off = at.pvec - wanted;
    return dot(off, off) <= RES_linear() * RES_linear();
}

}  // namespace

bool BLE_vertex_region_curves(node** curves, int count, BLE_region_entry* entries)
{
    if (curves == nullptr || entries == nullptr || count <= 0) return false;
    for (int i = 0; i < count; ++i) curves[i] = nullptr;

    DS_scratch_array<svec, 16> points(2 * count);
    DS_scratch_array<BLE_corner_curve_record, 16> records(count);
    const double lin = RES_linear();
    for (int i = 0; i < count; ++i) {
        const BLE_region_entry& e = entries[i];
        points.add(e.start);
        points.add(e.end);
        BLE_corner_curve_record r{};
        if (e.start.surface != nullptr) {
            svec* first = &points.data()[2 * i];
            svec* second = &points.data()[2 * i + 1];
            const vector chord = second->pvec - first->pvec;
            if (e.end.surface != e.start.surface || dot(chord, chord) <= lin * lin || !region__on_surface(first) ||
                !region__on_surface(second))
                return false;
            r.flip = e.concave ? 1 : 0;
            r.fixed = e.setback ? 1 : 0;
            r.first = first;
            r.first_reference = e.start_direction;
            r.second = second;
            r.second_reference = e.end_direction;
        }
        records.add(r);
    }

    if (!BLE__corner_sp_curves(curves, count, records.data())) {
        for (int i = 0; i < count; ++i) curves[i] = nullptr;
        return false;
    }
    return true;
}
