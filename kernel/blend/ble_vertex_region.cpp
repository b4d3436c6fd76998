// Boundary curves of the region where several blends run together at a
// vertex: for every blend entry of the ring, a cubic Bezier SP-curve on the
// entry's blend surface from its start point to its end point, leaving the
// start along the entry's start direction and arriving along its end
// direction. Crossing entries (no surface) get their curves from the
// crossing intervals of their blends, so their slots are left empty here.
// A set-back entry's surface is a patch whose side facing the vertex runs
// between the entry's points: its curve follows the parameter chord at
// both ends instead, so that it runs along that side and stays on the
// patch rather than leaving it across the face boundary's normal.
//
// Invariants:
//  - every curve made is parametrised from 0 to 1 and starts and ends on
//    the entry's points (each point lies on the surface within `RES_linear`,
//    otherwise no curve is made);
//  - an end tangent points along the chord from start to end, so that no
//    curve doubles back on itself at an end;
//  - a set-back entry's curve is straight in the surface's parameters;
//  - on a periodic surface the curve takes the way round its chord gives;
//  - on false the slots hold no curve that a caller could take for a result.
#include "kernel/blend/ble.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

bool is_zero_vector(vector v) { return vector_is_null(v) || dot(v, v) == 0.0; }

// The point of s evaluated at its parameters, with both first derivatives
// and the unit normal; false when s does not parameterise, when its point
// is off the surface by more than `RES_linear`, or when a derivative is no
// longer than `RES_linear`.
bool region__frame(svec* s, vector* su, vector* sv, vector* normal)
{
    const vector wanted = s->pvec;
    if (QSU_parameterise_svec(s) != 0) return false;
    svec at{};
    vector d[3];
    if (QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, true, false) != 0) return false;
    const double lin = RES_linear();
    const vector off = at.pvec - wanted;
    if (dot(off, off) > lin * lin) return false;
    if (dot(d[1], d[1]) <= lin * lin || dot(d[2], d[2]) <= lin * lin) return false;
    svec for_normal = *s;
    if (QSU_normal(normal, &for_normal, true) != 0) return false;
    *su = d[1];
    *sv = d[2];
    return true;
}

// The end tangent at a point with normal n: the given direction (or the
// chord when it has none) laid in the tangent plane, turned along the
// chord and given the chord's length.
vector region__tangent(vector direction, vector chord, vector n)
{
    vector t = is_zero_vector(direction) ? chord : direction;
    t = MAT_remove_component(t, n);
    const double length = std::sqrt(dot(t, t));
    if (length == 0.0) return t;
    if (dot(t, chord) < 0.0) t = -1.0 * t;
    return (std::sqrt(dot(chord, chord)) / length) * t;
}

// Moves the second parameter by one period when the difference from the
// first runs against the parameter steps of the tangents at both ends.
void region__chord_way(double* second, double first, double step_at_first, double step_at_second, double period)
{
    const double diff = *second - first;
    const double ang = RES_angular();
    if (diff * step_at_first < -ang && diff * step_at_second < -ang)
        *second += *second <= first ? period : -period;
}

node* region__curve(const BLE_region_entry& e)
{
    if (e.end.surface != e.start.surface) return nullptr;
    svec a = e.start, b = e.end;
    vector au{}, av{}, an{}, bu{}, bv{}, bn{};
    if (!region__frame(&a, &au, &av, &an) || !region__frame(&b, &bu, &bv, &bn)) return nullptr;
    const vector chord = b.pvec - a.pvec;
    if (dot(chord, chord) <= RES_linear() * RES_linear()) return nullptr;
    const vector ta = region__tangent(e.setback ? null_vector : e.start_direction, chord, an);
    const vector tb = region__tangent(e.setback ? null_vector : e.end_direction, chord, bn);
    double su = 0.0, sv = 0.0, eu = 0.0, ev = 0.0;
    if (!MAT_closest_parms_on_lines(su, sv, ta, au, av) || !MAT_closest_parms_on_lines(eu, ev, tb, bu, bv))
        return nullptr;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, a.surface);
    if (space.u_start == QSU_periodic) region__chord_way(&b.u, a.u, su, eu, space.u.high - space.u.low);
    if (space.v_start == QSU_periodic) region__chord_way(&b.v, a.v, sv, ev, space.v.high - space.v.low);
    if (e.setback) {
        su = eu = b.u - a.u;
        sv = ev = b.v - a.v;
    }
    const double vertices[8] = {a.u, a.v, a.u + su / 3.0, a.v + sv / 3.0, b.u - eu / 3.0, b.v - ev / 3.0, b.u, b.v};
    return BLE__bezier_sp_curve(a.surface, vertices);
}

}  // namespace

bool BLE_vertex_region_curves(node** curves, int count, BLE_region_entry* entries)
{
    if (curves == nullptr || entries == nullptr || count <= 0) return false;
    for (int i = 0; i < count; ++i) curves[i] = nullptr;
    for (int i = 0; i < count; ++i) {
        if (entries[i].start.surface == nullptr) continue;  // a crossing: its blend's interval gives the curve
        curves[i] = region__curve(entries[i]);
        if (curves[i] == nullptr) {
            for (int j = 0; j < count; ++j) curves[j] = nullptr;
            return false;
        }
    }
    return true;
}
