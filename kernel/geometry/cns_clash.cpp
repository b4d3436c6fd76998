// CNS_CLASH: clash tests of widened line segments, convex hulls and the
// control nets of Bezier patches and segments.
//
// A widened segment is the set of points within its half-width of the
// segment. Every test answers a clash code and never claims "apart" (2)
// for pieces that may come within `RES_linear` of each other; 1 says only
// that a clash is not excluded. The segment tests allocate nothing; nets
// of more than 36 control points are turned into points in work memory,
// freed before return. Hull counts are checked against the hull's vectors
// before use.
#include "kernel/geometry/cns.h"

#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Components under 1e-18 in size become exact zeros, so a difference that is only rounding noise
// has length exactly 0.
vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }
double snapped_length(vector v) { return length(snapped(v)); }
bool coincide(vector a, vector b, double R) { return snapped_length(a - b) <= R; }
vector unit(vector v) { return MAT_normalise_scaled(v); }

// Pair test of one pass: X near the "other" segment's line, F its foot.
int pair_test(vector X, vector F, double W, vector perp_other, double w_other, vector o1, vector o2,
              vector s1, vector s2, double w_self, double R)
{
    const vector d = X - F;
    // The foot must be closer than W and, measured across the other segment, lie no more than its
    // half-width plus R away. Failing either gives 2; passing both is not yet a clash, only a
    // candidate for the point tests below.
    if (!(dot(d, d) < W * W && w_other - std::fabs(dot(d, perp_other)) >= -R)) return 2;
    // One point found near the opposite segment proves contact (0). If neither is near, the
    // distances alone leave the matter open (1).
    if (CNS_point_near_segment(X, o1, o2, w_other) || CNS_point_near_segment(F, s1, s2, w_self)) return 0;
    return 1;
}

// One pass of the end-cap search from the segment a1-a2 (unit direction
// ua, across it perp_a, half-width wa, its closest point beyond it at
// parameter sa) towards the segment b1-b2.
int cap_pass(vector a1, vector a2, vector ua, vector perp_a, double wa, double sa, vector b1, vector b2, vector ub,
             vector perp_b, double wb, double Lb, double W, double R)
{
    // The caller runs a pass only when sa falls outside the segment, so its sign alone tells which
    // end is nearer: positive means beyond a2, negative before a1.
    const vector Ea = sa > 0.0 ? a2 : a1;
    vector on_cap, X;
    if (!MAT_closest_points_on_lines(on_cap, X, Ea, perp_a, b1, ub)) {
        X = Ea;
    } else {
        // X is here the point on b's line closest to the line of the cap. Within the half-width it
        // is kept; further out the cap's corner replaces it, since the cap ends there.
        const double d = dot(X - Ea, perp_a);
        if (d < -wa)
            X = Ea - wa * perp_a;
        else if (d > wa)
            X = Ea + wa * perp_a;
    }
    const vector F = MAT_line_foot_of_point(b1, X, ub);
    const double s = dot(F - b1, ub);
    if (s >= -R && s <= Lb + R) return pair_test(X, F, W, perp_b, wb, b1, b2, a1, a2, wa, R);
    // The foot fell off segment b, so its nearer end takes over and the two end caps are compared
    // as lines. Parallel cap lines yield no point pair and count as apart.
    const vector Eb = s >= 0.0 ? b2 : b1;
    vector on_a_cap;
    if (!MAT_closest_points_on_lines(on_a_cap, X, Ea, perp_a, Eb, perp_b)) return 2;
    const double d = dot(X - Ea, perp_a);
    if (std::fabs(d) > wa && std::fabs(std::fabs(d) - wa) > R) return 2;
    return pair_test(X, Eb, W, perp_b, wb, b1, b2, a1, a2, wa, R);
}

}  // namespace

int CNS_segments_clash(vector p1, vector p2, double w1, vector q1, vector q2, double w2)
{
    const double R = RES_linear();
    // W is the largest centre-line distance that still counts as contact. The infinite lines are
    // no further apart than the segments on them, so a gap of W or more settles the answer before
    // the ends are looked at.
    const double W = w1 + w2 + R;
    const vector u1 = unit(p2 - p1), u2 = unit(q2 - q1);
    const double L1 = dot(p2 - p1, u1), L2 = dot(q2 - q1, u2);
    vector C1, C2;
    const bool crossing = MAT_closest_points_on_lines(C1, C2, p1, u1, q1, u2);
    const vector gap = C2 - C1;
    if (dot(gap, gap) >= W * W) return 2;

    // For parallel lines the gap is already known to be under W, so only the overlap along the
    // line is left to decide. Both ends of q are projected onto the line of p and compared with p1
    // and p2.
    if (!crossing) {
        const vector F1 = MAT_line_foot_of_point(p1, q1, u1), F2 = MAT_line_foot_of_point(p1, q2, u1);
        if (coincide(p1, F1, R) || coincide(p1, F2, R) || coincide(p2, F1, R) || coincide(p2, F2, R)) return 0;
        const vector L = p2 - p1, e = F2 - F1;
        const double Ll = snapped_length(L), el = snapped_length(e);
        // Same direction: with p running from 0 to 10, feet at 4 and 15 overlap (0), while feet at
        // 12 and 15 start beyond p2 (2).
        if (Ll > R && (el <= R || dot(e, L) > 0.0)) {
            if (dot(F2 - p1, L) < 0.0) return 2;
            return dot(F1 - p2, L) <= 0.0 ? 0 : 2;
        }
        // Opposite direction: with p from 0 to 10, feet running from 15 to 4 pass both sign tests
        // (0); from 15 to 12 the second product is positive, so the answer is 2.
        if (el > R && (Ll <= R || dot(e, L) < 0.0) && dot(p1 - F1, e) >= 0.0 && dot(p2 - F2, e) <= 0.0) return 0;
        return 2;
    }

    const double s1 = dot(C1 - p1, u1), s2 = dot(C2 - q1, u2);
    const bool inside1 = s1 >= -R && L1 - s1 >= -R;
    const bool inside2 = s2 >= -R && L2 - s2 >= -R;
    if (inside1 && inside2) return 0;

    const vector N = unit(cross(u1, u2));
    // Each perpendicular lies across its segment in the plane normal to N. Its sign does not
    // matter, because the cap tests clamp symmetrically or use absolute values.
    const vector perp1 = cross(u1, N), perp2 = cross(u2, N);
    int answer = 2;
    if (!inside1) answer = cap_pass(p1, p2, u1, perp1, w1, s1, q1, q2, u2, perp2, w2, L2, W, R);
    // The second pass runs only if the first found nothing; a 0 or 1 from the first pass stands.
    if (!inside2 && answer == 2) answer = cap_pass(q1, q2, u2, perp2, w2, s2, p1, p2, u1, perp1, w1, L1, W, R);
    return answer;
}

int CNS_segment_hull_clash(vector p1, vector p2, double w, const HULL_s* hull)
{
    const double R = RES_linear();
    const int dimension = hull->dimension;
    const long p = hull->plane_count;
    if (dimension < 0 || dimension > 3 || p < 0) return 1;
    const long available = DS_variable_length(hull);
    const vector* vecs = hull->vecs;
    // The vectors start with one pair per plane, a point and then a normal; for hulls of dimension
    // 0 and 1 the vertices follow at index 2 * p. The separation tests below treat the negative
    // side as outside.
    const auto signed_distance = [&](vector x, long plane) { return dot(x - vecs[2 * plane], vecs[2 * plane + 1]); };
    switch (dimension) {
        case 0: {
            if (2 * p + 1 > available) return 1;
            const vector C = vecs[2 * p];
            if (coincide(C, p2, R) || coincide(C, p1, R)) return 0;
            const vector chord = p2 - p1;
            const double along = dot(C - p1, chord);
            // A chord of zero length gives along = 0 and fails this test, which keeps the division
            // below from dividing by zero.
            if (along > 0.0 && along < dot(chord, chord)) {
                const vector foot = p1 + (along / dot(chord, chord)) * chord;
                if (length(C - foot) <= w) return 0;
            }
            return 2;
        }
        case 1:
            if (2 * p + 2 > available) return 1;
            return CNS_segments_clash(p1, p2, w, vecs[2 * p], vecs[2 * p + 1], 0.0);
        case 2: {
            if (p < 2 || 2 * p > available) return 1;
            const double d1 = signed_distance(p1, 0), d2 = signed_distance(p2, 0);
            // Plane 0 is tested on both sides, as the plane the flat hull lies in; the remaining
            // planes bound it on one side only.
            if (d1 - w > R && d2 - w > R) return 2;
            if (d1 + w < -R && d2 + w < -R) return 2;
            for (long i = 1; i < p; ++i)
                if (signed_distance(p1, i) + w <= -R && signed_distance(p2, i) + w < -R) return 2;
            return 1;
        }
        default: {
            if (p < 1 || 2 * p > available) return 1;
            // Both ends must be outside the same plane, for then the whole segment is. With w =
            // 0.5, distances of -0.8 and -0.7 leave -0.3 and -0.2, hence 2. A segment passing a
            // corner with its ends outside different planes gets 1.
            for (long i = 0; i < p; ++i)
                if (signed_distance(p1, i) + w <= -R && signed_distance(p2, i) + w < -R) return 2;
            return 1;
        }
    }
}

namespace {

// The control points of a net as Cartesian points, in a local buffer up to
// 36 points and in work memory beyond.
class net_points {
public:
    net_points(const double* values, int count, int dim) : count_(count)
    {
        data_ = count <= 36 ? local_ : static_cast<double*>(DS_alloc(3 * count * static_cast<int>(sizeof(double)), 2,
                                                                     nullptr));
        if (data_ != local_) block_.reset(data_);
        REN_points_from_homogeneous(data_, values, count, dim);
    }
    vector operator[](int k) const { return {data_[3 * k], data_[3 * k + 1], data_[3 * k + 2]}; }
    int count() const { return count_; }

private:
    double local_[3 * 36];
    // Points either into this object's own `local_` or at the block held by `block_`, so the
    // object has to be used where it was built: a member-wise copy would still refer to the first
    // one's buffer.
    double* data_;
    int count_;
    DS_block_scope block_;
};

// A non-owning view of a patch's control net, read in place. The u index runs fastest: with
// u_order 4 and dim 4, point (1, 2) is number 9 and starts at value 36.
struct net_ref {
    const BASIC_PATCH_s* patch;
    int u_order;
    int v_order;
    int dim;

    vector point(int i, int j) const
    {
        const double* h = patch->bezier_vertices + static_cast<long>(i + u_order * j) * dim;
        if (dim == 4) {
            // A zero weight is read as 1 to avoid dividing by it.
            const double wt = h[3] == 0.0 ? 1.0 : h[3];
            return {h[0] / wt, h[1] / wt, h[2] / wt};
        }
        return {h[0], h[1], h[2]};
    }
};

}  // namespace

// The edge directions run from the corner to its neighbours in u and v, so both orders must be at
// least 2. A neighbour within R of the corner gives no usable direction and the answer is false.
static bool CNS__corner_edge_directions(vector* ta, vector* tb, vector P, const net_ref& net, int i, int j, double R)
{
    const vector un = net.point(i == 0 ? i + 1 : i - 1, j);
    const vector vn = net.point(i, j == 0 ? j + 1 : j - 1);
    if (snapped_length(un - P) <= R || snapped_length(vn - P) <= R) return false;
    *ta = unit(un - P);
    *tb = unit(vn - P);
    return true;
}

// Builds a plane through the corner spanned by S, a direction between neighbouring edges of the
// two nets, and G, roughly their common normal. With edges x, y on one net and y, -x on the other,
// both normals are z, S = 2y, G = z and n = x, which parts the two quadrants.
static bool CNS__corner_plane_normal(vector* n, vector P, vector ta1, vector tb1, vector ta2, vector tb2, double R)
{
    (void)P;
    const double eps2 = RES_angular_squared();
    const vector N1 = unit(cross(ta1, tb1)), N2 = unit(cross(ta2, tb2));
    const double nn = dot(N1, N2);
    vector S;
    if (std::fabs(nn) > R) {
        if (nn > 0.0)
            S = dot(ta2, tb1) > dot(tb2, ta1) ? ta2 + tb1 : tb2 + ta1;
        else
            S = dot(tb2, tb1) > dot(ta2, ta1) ? tb2 + tb1 : ta2 + ta1;
    } else {
        // With perpendicular corner normals, S is an edge of the second net flattened into the
        // tangent plane of the first. An edge nearly parallel to N1 would flatten to nothing, so
        // the other edge is used instead.
        const vector x = snapped(cross(ta2, N1));
        const vector t = dot(x, x) <= dot(N1, N1) * dot(ta2, ta2) * eps2 ? tb2 : ta2;
        S = t - dot(t, N1) * N1;
    }
    vector G;
    const vector nx = snapped(cross(N1, N2));
    if (dot(nx, nx) > eps2) {
        const vector H = N1 + N2;
        const auto sign = [R](double value) { return std::fabs(value) <= R ? 0 : value > 0.0 ? 1 : -1; };
        G = sign(dot(ta1 + tb1, H)) == sign(dot(ta2 + tb2, H)) ? unit(H) : unit(N1 - N2);
    } else {
        G = N1;
    }
    *n = unit(cross(S, G));
    return true;
}

static bool CNS__corner_separating_plane(vector* n, vector P, const net_ref& a, int ai, int aj, const net_ref& b,
                                         int bi, int bj, double R)
{
    vector ta1, tb1, ta2, tb2;
    if (!CNS__corner_edge_directions(&ta1, &tb1, P, a, ai, aj, R)) return false;
    if (!CNS__corner_edge_directions(&ta2, &tb2, P, b, bi, bj, R)) return false;
    return CNS__corner_plane_normal(n, P, ta1, tb1, ta2, tb2, R);
}

// Sets `side` to 1 or -1 when the net keeps to one side, or 0 when every point is within R of the
// plane. A net on both sides yields false and 2, and `n` is replaced by a tilted normal for the
// next attempt.
static bool CNS__net_side_of_plane(int* side, vector* n, vector P, const net_points& points, double R)
{
    int positive = 0, negative = 0;
    double highest = 0.0, lowest = 0.0;
    vector high_point = P, low_point = P;
    for (int k = 0; k < points.count(); ++k) {
        const vector Q = points[k];
        const double d = dot(Q - P, *n);
        if (std::fabs(d) <= R) continue;
        if (d > 0.0) {
            ++positive;
            if (d > highest) highest = d, high_point = Q;
        } else {
            ++negative;
            if (d < lowest) lowest = d, low_point = Q;
        }
    }
    if (positive == 0 || negative == 0) {
        *side = positive == 0 && negative == 0 ? 0 : positive == 0 ? -1 : 1;
        return true;
    }
    bool take_positive;
    // The side with fewer points is taken as the one to clear, a tie going to the larger distance.
    if (positive != negative)
        take_positive = positive < negative;
    else
        take_positive = highest > -lowest;
    const vector Q = take_positive ? high_point : low_point;
    const vector w = Q - P;
    // F - P is the part of w lying in the plane. Turning about the axis c brings Q into the plane:
    // for P at the origin, n = z and Q = (1, 0, 0.1), the new normal is along (-0.1, 0, 1).
    const vector F = MAT_line_foot_of_point(Q, P, *n);
    const vector c = cross(*n, F - P);
    *n = unit(cross(w, c));
    *side = 2;
    return false;
}

static bool CNS__nets_on_opposite_sides(vector* n, vector P, const net_ref& a, const net_ref& b, double R)
{
    const net_points first(a.patch->bezier_vertices, a.u_order * a.v_order, a.dim);
    const net_points second(b.patch->bezier_vertices, b.u_order * b.v_order, b.dim);
    int side1 = 2, side2 = 2;
    bool ok1 = false, ok2 = false;
    for (int pass = 0; pass < 2; ++pass) {
        // The first net is tested again in the second pass because either net may have tilted `n`
        // since. A true answer thus rests on both sides being measured against the same plane.
        ok1 = CNS__net_side_of_plane(&side1, n, P, first, R);
        if (!ok2) ok2 = CNS__net_side_of_plane(&side2, n, P, second, R);
        if (ok1 && ok2) break;
    }
    // A net lying in the plane (0) counts as opposite to one on either side, but two nets both in
    // the plane do not.
    return ok1 && ok2 && side1 != side2;
}

static bool CNS__patches_meet_at_corner(vector P, const net_ref& a, int ai, int aj, const net_ref& b, int bi,
                                        int bj, double R)
{
    vector n;
    if (!CNS__corner_separating_plane(&n, P, a, ai, aj, b, bi, bj, R)) return false;
    return CNS__nets_on_opposite_sides(&n, P, a, b, R);
}

int CNS_patches_clash(BASIC_PATCH_s* first, int u_order1, int v_order1, int dim1, BASIC_PATCH_s* second,
                      int u_order2, int v_order2, int dim2)
{
    const double R = RES_linear();
    HULL_s* h1 = QSU_basic_patch_hull(first, u_order1, v_order1, dim1);
    HULL_s* h2 = QSU_basic_patch_hull(second, u_order2, v_order2, dim2);
    if (h1 == nullptr || h2 == nullptr) return 1;
    const int r = CNS_hulls_clash(h1, h2);
    // Only a reported contact, or an undecided pair of solid hulls, is refined by the corners;
    // other codes are returned as they are.
    if (!(r == 0 || (r == 1 && h1->dimension == 3 && h2->dimension == 3))) return r;
    const net_ref a{first, u_order1, v_order1, dim1}, b{second, u_order2, v_order2, dim2};
    if (u_order1 < 2 || v_order1 < 2 || u_order2 < 2 || v_order2 < 2) return r;
    // The product is formed in `long`, and the stored length must cover the whole net before any
    // corner is read.
    if (DS_variable_length(first) < static_cast<long>(u_order1) * v_order1 * dim1 ||
        DS_variable_length(second) < static_cast<long>(u_order2) * v_order2 * dim2)
        return r;
    const int corners1[4][2] = {{0, 0}, {u_order1 - 1, 0}, {0, v_order1 - 1}, {u_order1 - 1, v_order1 - 1}};
    const int corners2[4][2] = {{0, 0}, {u_order2 - 1, 0}, {0, v_order2 - 1}, {u_order2 - 1, v_order2 - 1}};
    int pairs = 0, ai = 0, aj = 0, bi = 0, bj = 0;
    for (const auto& c1 : corners1)
        for (const auto& c2 : corners2)
            if (coincide(a.point(c1[0], c1[1]), b.point(c2[0], c2[1]), R)) {
                // The indices are those of the last match, so they identify the corner only when
                // `pairs` ends at 1. A patch with two corners collapsed to one point scores two
                // pairs against a single corner of the other, which gives 0.
                ++pairs;
                ai = c1[0], aj = c1[1], bi = c2[0], bj = c2[1];
            }
    if (pairs > 1) return 0;
    if (pairs == 1 && CNS__patches_meet_at_corner(a.point(ai, aj), a, ai, aj, b, bi, bj, R)) return 3;
    return r;
}

int CNS_segments_hulls_clash(BASIC_SEGMENT_s* first, int order1, int dim1, BASIC_SEGMENT_s* second, int order2,
                             int dim2)
{
    // The hull code is passed on without a look at shared end points, unlike the corner step for
    // patches.
    return CNS_hulls_clash(CNS_ensure_seg_hull(first, order1, dim1), CNS_ensure_seg_hull(second, order2, dim2));
}
