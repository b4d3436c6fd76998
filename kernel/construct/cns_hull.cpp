// Convex hull tests: whether a point lies in a "HULL", whether a model box
// and a hull can clash, and how two hulls clash or touch. Bezier segments
// and patches carry these hulls so that pieces which cannot meet are
// discarded before any real work on them.
//
// A hull's `vecs` hold `plane_count` planes (a point on the plane, then its
// unit normal pointing into the hull) followed by `corner_count` corners.
// A solid (dimension 3) is an oriented box: corners 1, 2 and 4 end the
// edges from corner 0 along the normals of planes 0 and 1 and their cross
// product, corner 7 is opposite corner 0.
//
// Invariants:
// - Every test works to the calling thread's `RES_linear` (r): a point
//   exactly r outside a face is inside, and "apart" (2) is answered only
//   when the pieces are more than r apart.
// - Coordinate differences below 1e-18 in magnitude count as 0 before they
//   are squared or projected.
// - Counts are checked against the hull's stored vectors before any index:
//   a hull that is null, of an unknown dimension or whose counts do not fit
//   is never excluded (inside, "may clash").
#include "kernel/construct/cns.h"

#include "kernel/geometry/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

vector difference(vector a, vector b)
{
    const vector d = a - b;
    return {snapped(d.x), snapped(d.y), snapped(d.z)};
}

double squared_gap(vector a, vector b)
{
    const vector d = difference(a, b);
    return dot(d, d);
}

double gap(vector a, vector b) { return std::sqrt(squared_gap(a, b)); }

// The planes and corners of a hull whose counts fit its stored vectors.
struct hull_view {
    int dimension = -1;
    int planes = 0;
    int corners = 0;
    const vector* vecs = nullptr;

    vector point(int i) const { return vecs[2 * i]; }
    vector normal(int i) const { return vecs[2 * i + 1]; }
    vector corner(int k) const { return vecs[2 * planes + k]; }
    // Signed distance of x from plane i, positive inside.
    double height(vector x, int i) const { return dot(difference(x, point(i)), normal(i)); }
    bool solid() const { return dimension == 3 && planes >= 2 && corners >= 8; }
};

// Fills `view` and answers true when the hull can be read: a known
// dimension with the planes and corners that dimension needs, all within
// the node's vectors.
bool readable(hull_view& view, const HULL_s* hull)
{
    if (hull == nullptr) return false;
    view.dimension = hull->dimension;
    view.planes = hull->plane_count;
    view.corners = hull->corner_count;
    view.vecs = hull->vecs;
    if (view.planes < 0 || view.corners < 0) return false;
    if (2L * view.planes + view.corners > DS_variable_length(hull)) return false;
    switch (view.dimension) {
    case 0: return view.corners >= 1;
    case 1: return view.corners >= 2;
    case 2:
    case 3: return view.planes >= 1 && view.corners >= 1;
    default: return false;
    }
}

bool in_hull(vector p, const hull_view& h, double r)
{
    switch (h.dimension) {
    case 0: return squared_gap(p, h.corner(0)) <= r * r;
    case 1: {
        const vector a = h.corner(0), b = h.corner(1);
        const vector d = difference(b, a);
        const double dd = dot(d, d);
        if (dd > 0.0) {
            const double k = dot(difference(p, a), d) / dd;
            if (k > 0.0 && k < 1.0 && squared_gap(p, a + k * d) <= r * r) return true;
        }
        return squared_gap(p, a) <= r * r || squared_gap(p, b) <= r * r;
    }
    case 2:
        if (std::fabs(h.height(p, 0)) > r) return false;
        for (int i = 1; i < h.planes; ++i)
            if (h.height(p, i) < -r) return false;
        return true;
    default:
        for (int i = 0; i < h.planes; ++i)
            if (h.height(p, i) < -r) return false;
        return true;
    }
}

bool corners_meet_plane(const hull_view& a, const hull_view& b, double r)
{
    bool all_above = true, all_below = true;
    for (int k = 0; k < b.corners; ++k) {
        const double e = a.height(b.corner(k), 0);
        all_above = all_above && e > r;
        all_below = all_below && e < -r;
    }
    return !(all_above || all_below);
}

// Codes: 0 every corner of b lies outside the plane, 1 one corner touches
// a and the others lie outside, 2 one touches and not all others lie
// outside, 3 several touch and the others lie outside, 4 undecided.
int face_against_corners(vector* contact, const hull_view& a, const hull_view& b, int index, double r)
{
    if (index < 0 || index >= a.planes) return 4;
    if (index == 0 && a.dimension == 2) return corners_meet_plane(a, b, r) ? 4 : 0;
    const int n = b.corners;
    int outside = 0, touching = 0;
    for (int k = 0; k < n; ++k) {
        const vector c = b.corner(k);
        const double e = a.height(c, index);
        if (e < -r) {
            ++outside;
        } else if (e > r) {
            if (in_hull(c, a, r)) return 4;
        } else if (in_hull(c, a, r)) {
            if (contact != nullptr) *contact = c;
            ++touching;
        }
    }
    if (outside == n) return 0;
    if (touching == 1) return outside == n - 1 ? 1 : 2;
    if (touching == 0) return 4;
    return outside == n - touching ? 3 : 4;
}

int faces_against_corners(vector* contact, const hull_view& a, const hull_view& b, double r)
{
    int result = 4;
    for (int i = 0; i < a.planes && result == 4; ++i) result = face_against_corners(contact, a, b, i, r);
    return result;
}

int corners_against_slabs(const hull_view& h, vector c, vector na, vector nb, double la, double lb, double lc,
                          double r)
{
    const vector nc = cross(na, nb);
    const vector normals[3] = {na, nb, nc};
    const double lengths[3] = {la, lb, lc};
    // Per direction: the side (-1 below, +1 above) of the first corner
    // beyond that slab, and how many corners lie beyond it on that side.
    int side[3] = {0, 0, 0}, beyond[3] = {0, 0, 0};
    for (int k = 0; k < h.corners; ++k) {
        const vector d = difference(h.corner(k), c);
        bool in_every_slab = true;
        for (int j = 0; j < 3; ++j) {
            const double s = dot(d, normals[j]);
            if (s > -r && s < lengths[j] + r) continue;
            in_every_slab = false;
            if (std::fabs(s) <= r) continue;
            const int this_side = s < 0.0 ? -1 : 1;
            if (side[j] == 0) side[j] = this_side;
            if (this_side == side[j]) ++beyond[j];
        }
        if (in_every_slab) return 0;
    }
    for (int j = 0; j < 3; ++j)
        if (beyond[j] == h.corners) return 2;
    return 1;
}

// The slab test of a's corners against the oriented box b.
int corners_against_box(const hull_view& a, const hull_view& b, double r)
{
    const vector c0 = b.corner(0);
    return corners_against_slabs(a, c0, b.normal(0), b.normal(1), gap(b.corner(1), c0), gap(b.corner(2), c0),
                                 gap(b.corner(4), c0), r);
}

int solids_clash(const hull_view& a, const hull_view& b, double r)
{
    const vector centre_a = 0.5 * (a.corner(0) + a.corner(7)), centre_b = 0.5 * (b.corner(0) + b.corner(7));
    const double radius_a = 0.5 * gap(a.corner(7), a.corner(0)), radius_b = 0.5 * gap(b.corner(7), b.corner(0));
    const double apart = gap(centre_a, centre_b);
    if (apart > radius_a + radius_b + r) return 2;
    const auto shortest_edge = [](const hull_view& h) {
        const vector c0 = h.corner(0);
        return std::min({gap(h.corner(1), c0), gap(h.corner(2), c0), gap(h.corner(4), c0)});
    };
    if (apart < 0.5 * (shortest_edge(a) + shortest_edge(b)) - r) return 0;
    const int first = corners_against_box(a, b, r);
    if (first != 1) return first;
    return corners_against_box(b, a, r);
}

// The clash code for the answer of the face test of one hull against the
// other's corners, once it has decided.
int touch_code(int faces_result)
{
    switch (faces_result) {
    case 0: return 2;
    case 1: return 3;
    case 3: return 4;
    default: return 1;
    }
}

}  // namespace

bool CNS_pvec_in_hull(vector point, const HULL_s* hull)
{
    hull_view h;
    if (!readable(h, hull)) return true;
    return in_hull(point, h, RES_linear());
}

int CNS_box_hull_clash(box b, const HULL_s* hull)
{
    hull_view h;
    if (!readable(h, hull)) return 1;
    const double r = RES_linear();
    const interval sides[3] = {b.x, b.y, b.z};
    const auto coordinate = [](vector v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    for (int axis = 0; axis < 3; ++axis) {
        bool some_not_below = false;
        for (int k = 0; k < h.corners && !some_not_below; ++k)
            some_not_below = snapped(coordinate(h.corner(k), axis) - sides[axis].low) >= -r;
        if (!some_not_below) return 2;
    }
    for (int axis = 0; axis < 3; ++axis) {
        bool some_not_above = false;
        for (int k = 0; k < h.corners && !some_not_above; ++k)
            some_not_above = snapped(coordinate(h.corner(k), axis) - sides[axis].high) <= r;
        if (!some_not_above) return 2;
    }
    // The heights of the box's points over plane i: its interval.
    const auto heights = [&](int i) {
        const interval along = AGA_box_dot_vector(b, h.normal(i));
        const double offset = dot(h.point(i), h.normal(i));
        return interval{along.low - offset, along.high - offset};
    };
    switch (h.dimension) {
    case 1:
        if (COI_segment_box_clash(h.corner(0), h.corner(1), 0.0, b, r) == 2) return 2;
        break;
    case 2: {
        const interval own = heights(0);
        if (own.high < -r || own.low > r) return 2;
        for (int i = 1; i < h.planes; ++i)
            if (heights(i).high < -r) return 2;
        break;
    }
    case 3:
        for (int i = 0; i < h.planes; ++i)
            if (heights(i).high < -r) return 2;
        break;
    default: break;
    }
    return 1;
}

int CNS_hull_faces_against_corners(vector* contact, const HULL_s* hull_a, const HULL_s* hull_b, double r)
{
    hull_view a, b;
    if (!readable(a, hull_a) || !readable(b, hull_b)) return 4;
    return faces_against_corners(contact, a, b, r);
}

int CNS_hull_face_against_corners(vector* contact, const HULL_s* hull_a, const HULL_s* hull_b, int index, double r)
{
    hull_view a, b;
    if (!readable(a, hull_a) || !readable(b, hull_b)) return 4;
    return face_against_corners(contact, a, b, index, r);
}

bool CNS_corners_meet_plane(const HULL_s* hull_a, const HULL_s* hull_b, double r)
{
    hull_view a, b;
    if (!readable(a, hull_a) || !readable(b, hull_b)) return true;
    return corners_meet_plane(a, b, r);
}

int CNS_box_corners_against_slabs(const HULL_s* hull, vector corner, vector normal_a, vector normal_b,
                                  double length_a, double length_b, double length_c, double r)
{
    hull_view h;
    if (!readable(h, hull)) return 1;
    return corners_against_slabs(h, corner, normal_a, normal_b, length_a, length_b, length_c, r);
}

int CNS_hulls_clash(const HULL_s* hull_a, const HULL_s* hull_b)
{
    hull_view a, b;
    if (!readable(a, hull_a) || !readable(b, hull_b)) return 1;
    const double r = RES_linear();
    if (a.dimension == 0) return in_hull(a.corner(0), b, r) ? 0 : 2;
    if (b.dimension == 0) return in_hull(b.corner(0), a, r) ? 0 : 2;
    if (a.dimension == 1) return CNS_segment_hull_clash(a.corner(0), a.corner(1), 0.0, hull_b);
    if (b.dimension == 1) return CNS_segment_hull_clash(b.corner(0), b.corner(1), 0.0, hull_a);
    if (a.dimension == 3 && b.dimension == 3) {
        if (!a.solid() || !b.solid()) return 1;
        return solids_clash(a, b, r);
    }
    vector contact_a{}, contact_b{};
    const int from_a = faces_against_corners(&contact_a, a, b, r);
    if (from_a != 2 && from_a != 4) return touch_code(from_a);
    return touch_code(faces_against_corners(&contact_b, b, a, r));
}
