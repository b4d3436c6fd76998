// Coincidence of two whole surfaces. `COI_surface_surface` chooses one
// comparator by the pair of node types: closed forms for analytic surfaces
// of one kind, definitions for blends, blend boundaries, offsets and
// silhouettes, NURBS data for B-surfaces, control meshes for composites,
// and the generating curve for swept and spun surfaces. Comparators answer
// in the natural orientation of their arguments; the entry then folds in
// the two sense characters (except after two offsets, whose comparator
// already answers for the offset nodes themselves).
//
// Invariants: no node is changed and nothing is kept; the tolerance is the
// calling thread's `RES_linear`, read once on entry; the only nodes made
// are the translated and rotated copies of a section or profile, deleted
// before the comparator returns (an unwind included); every count or index
// read from a node is checked against the array it indexes, and a record
// too short answers 2; chains of defining geometry are followed at most
// `QSU_geometry_depth_limit` levels deep, beyond which the answer is 4.
// Reports are mild (class 2) or warnings (class 5) and return.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_SURFACES";

// Components smaller in size than RES_small count as exactly zero, so rounding noise in a
// difference of nearly equal coordinates adds nothing to a squared length.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Used where the vector is a difference or cross product expected to vanish; plain_squared_length
// keeps the full components and serves where the length itself is a scale.
double squared_length(vector v)
{
    const double x = snapped(v.x), y = snapped(v.y), z = snapped(v.z);
    return x * x + y * y + z * z;
}

double plain_squared_length(vector v) { return dot(v, v); }

// Squares are compared, so no root is taken, and a gap of exactly t still counts as within.
bool within(vector p, vector q, double t) { return squared_length(p - q) <= t * t; }

// A null pointer answers 1 instead of being dereferenced, so callers can test the type of an
// optional or damaged reference without a null check of their own.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char sense_of(node* surface)
{
    // Every surface record keeps its sense at the same place as a PLANE.
    return reinterpret_cast<PLANE_s*>(surface)->sense;
}

// The answer codes used throughout are 0 for coincident with agreeing normals, 1 for coincident
// with opposed normals, 2 for undecided, 3 for not coincident and 4 for a failed test. Only 0 and
// 1 claim coincidence, and only they carry an orientation that may be flipped.
bool coincident_code(int code) { return code == 0 || code == 1; }

// The squared sine of the angle between u and v is at most the squared
// angular precision (scale-free: the lengths are divided out).
bool directions_parallel(vector u, vector v)
{
    const double a = RES_angular();
    // The sign of the directions plays no part, so opposed vectors are parallel too. A zero vector
    // also passes, since both sides are then 0; callers rely on this when two points they subtract
    // are the same.
    return squared_length(cross(u, v)) <= plain_squared_length(u) * plain_squared_length(v) * a * a;
}

// ---------------------------------------------------------------- analytic

int coi__plane_plane(node* s1, node* s2, double t)
{
    // With unit normals c is the squared sine of the angle between the planes and d the distance
    // of b's point from a. Two distinct planes never come out undecided: every test that fails
    // answers 3.
    const auto* a = reinterpret_cast<const PLANE_s*>(s1);
    const auto* b = reinterpret_cast<const PLANE_s*>(s2);
    const double angular = RES_angular();
    const double c = plain_squared_length(cross(a->normal, b->normal));
    if (c > angular * angular) return 3;
    const double d = std::fabs(dot(a->normal, b->pvec - a->pvec));
    if (d > t) return 3;
    // Planes are unbounded, so a tilt that passes the angular test can still part them far from
    // pvec. The sine times RES_size is that drift across the model. With a tolerance of 1e-5, a
    // size of 1000 and d of 4e-6, a sine of 5e-9 gives 9e-6 and passes, while 7e-9 gives 1.1e-5
    // and answers 3.
    if (std::sqrt(c) * RES_size() + d > t) return 3;
    return dot(a->normal, b->normal) > 0.0 ? 0 : 1;
}

// Each measure that alone exceeds the tolerance proves the cylinders distinct and answers 3. When
// each passes but their sum does not, the answer is 2. With t = 1, a radius difference of 0.6 and
// an axis gap of 0.6 pass singly, but the sum 1.2 leaves the pair undecided.
int coi__cylinder_cylinder(node* s1, node* s2, double t)
{
    const auto* a = reinterpret_cast<const CYLINDER_s*>(s1);
    const auto* b = reinterpret_cast<const CYLINDER_s*>(s2);
    const double angular = RES_angular();
    const double dr = std::fabs(a->radius - b->radius);
    if (dr > t) return 3;
    const double c = plain_squared_length(cross(a->axis, b->axis));
    if (c > angular * angular) return 3;
    // This is the squared distance of b's point from a's axis line. Its position along the axis is
    // ignored, because sliding pvec along the axis describes the same cylinder; the direction of
    // the axes is not compared in sign either.
    const double w = plain_squared_length(cross(a->axis, b->pvec - a->pvec));
    if (w > t * t) return 3;
    return std::sqrt(w) + std::sqrt(c) * RES_size() + dr <= t ? 0 : 2;
}

int coi__cone_cone(node* s1, node* s2, double t)
{
    const auto* a = reinterpret_cast<const CONE_s*>(s1);
    const auto* b = reinterpret_cast<const CONE_s*>(s2);
    const double angular = RES_angular();
    // Unlike cylinders, cones whose axes point opposite ways are rejected outright, so the
    // measures below may assume that both axes run the same way.
    if (dot(a->axis, b->axis) < 0.0) return 3;
    const double c = plain_squared_length(cross(a->axis, b->axis));
    if (c > angular * angular) return 3;
    // By the sine difference formula this is the size of the sine of the difference between the
    // two half angles, found without calling an inverse function.
    const double s = std::fabs(b->cos_half_angle * a->sin_half_angle - b->sin_half_angle * a->cos_half_angle);
    if (s > angular) return 3;
    const vector d = a->pvec - b->pvec;
    // A sideways shift of the axis moves the wall along its own normal by the shift times the
    // cosine of the half angle, so the gap is scaled by that cosine, squared here, before it meets
    // the tolerance.
    const double w = a->cos_half_angle * a->cos_half_angle * plain_squared_length(cross(a->axis, d));
    if (w > t * t) return 3;
    // The two records may give their radius at different heights on one cone. This takes a's
    // radius at b's height, subtracts b's and measures the difference across the wall. At 45
    // degrees, with radii 3 and 2 and a's point 1 further along the axis, h is 0.7071 * 1 - 0.7071
    // * (3 - 2) = 0.
    const double h = a->sin_half_angle * dot(a->axis, d) - a->cos_half_angle * (a->radius - b->radius);
    if (std::fabs(h) > t) return 3;
    // The sum adds the worst effects of shift, tilt, height and half angle. The comparison is
    // strict here, as for spheres and tori, whereas the cylinder accepts a sum equal to t.
    return std::sqrt(w) + std::sqrt(c) * RES_size() + std::fabs(h) + s < t ? 0 : 2;
}

int coi__sphere_sphere(node* s1, node* s2, double t)
{
    const auto* a = reinterpret_cast<const SPHERE_s*>(s1);
    const auto* b = reinterpret_cast<const SPHERE_s*>(s2);
    const double dr = std::fabs(a->radius - b->radius);
    if (dr > t) return 3;
    const double dc = plain_squared_length(a->centre - b->centre);
    if (dc > t * t) return 3;
    // The centre distance plus the radius difference is the widest gap between the two spheres.
    // With t = 1, a centre gap of 0.7 and a radius difference of 0.2 give 0.9 and the answer 0; a
    // difference of 0.4 would give 1.1 and leave it at 2.
    return std::sqrt(dc) + dr < t ? 0 : 2;
}

int coi__torus_torus(node* s1, node* s2, double t)
{
    const auto* a = reinterpret_cast<const TORUS_s*>(s1);
    const auto* b = reinterpret_cast<const TORUS_s*>(s2);
    const double angular = RES_angular();
    const double dR = std::fabs(a->major_radius - b->major_radius);
    if (dR > t) return 3;
    const double dr = std::fabs(a->minor_radius - b->minor_radius);
    if (dr > t) return 3;
    const double dc = plain_squared_length(a->centre - b->centre);
    if (dc > t * t) return 3;
    const double c = plain_squared_length(cross(a->axis, b->axis));
    if (c > angular * angular) return 3;
    // A torus is bounded, so the tilt is scaled by its outermost reach, the sum of both radii, and
    // not by RES_size as for planes, cylinders and cones.
    const double sum = std::sqrt(dc) + std::sqrt(c) * (a->minor_radius + a->major_radius) + dr + dR;
    return sum < t ? 0 : 2;
}

// Two different pipe nodes are left undecided whatever they hold; a pipe compared with itself
// never gets here, because the entry answers for identical nodes first.
int coi__pipe_pipe(node*, node*)
{
    ERR_report(module_name, file_label, "coi__pipe_pipe", ERR_warning, 0, "Function not implemented yet");
    return 2;
}

// ---------------------------------------------------------------- blends, offsets, silhouettes

int coi__blend_blend(bool* crosswise, node* s1, node* s2, double t)
{
    *crosswise = false;
    // Each support of b may serve as partner only once. Otherwise a blend whose two supports both
    // coincide with one support of b would be accepted although b's other support had no
    // counterpart.
    bool taken[2] = {false, false};
    if (type_of(s1) != type_of(s2)) return 3;
    // Two surfaces of one type that are not blended edges go back through the public entry, which
    // picks their own comparator and uses up a further depth level; crosswise stays false for
    // them.
    if (type_of(s1) != BLENDED_EDGE_nt) return COI_surface_surface(s1, s2);
    const auto* a = reinterpret_cast<const BLENDED_EDGE_s*>(s1);
    const auto* b = reinterpret_cast<const BLENDED_EDGE_s*>(s2);
    if (a->blend_type != b->blend_type) return 3;
    bool straight = false;
    for (int i = 0; i < 2; ++i) {
        bool found = false;
        for (int j = 0; j < 2 && !found; ++j) {
            if (taken[j]) continue;
            // Either orientation of a support will do here, since only the pairing matters. b's
            // supports are tried in order, so the straight pairing is preferred when a's first
            // support matches both.
            if (coincident_code(COI_surface_surface(a->surface[i], b->surface[j]))) {
                taken[j] = true;
                found = true;
                if (i == 0 && j == 0) straight = true;
            }
        }
        // Known once the first support has its partner, whatever follows.
        *crosswise = !straight;
        if (!found) return 3;
    }
    // The ranges belong to the supports, so they are paired the same way as the supports were.
    // Crosswise, ranges (2, 3) on a agree with (3, 2) on b.
    for (int k = 0; k < 2; ++k) {
        const double other = straight ? b->range[k] : b->range[1 - k];
        if (std::fabs(a->range[k] - other) > t) return 3;
    }
    // The spines are compared only when both blends have one, and only a definite 3 rejects; an
    // undecided or failed curve test leaves the match made by supports and ranges standing.
    if (a->spine != nullptr && b->spine != nullptr && COI_curve_curve(a->spine, b->spine, NULL_DOUBLE) == 3)
        return 3;
    return 0;
}

int coi__blendb_blendb(node* s1, node* s2, double t)
{
    // Two boundaries are the same when their blends coincide and they lie on the same side of
    // them. The sides are numbered 0 and 1 in the order of each blend's own supports, so the
    // numbers alone cannot be compared.
    const auto* a = reinterpret_cast<const BLEND_BOUND_s*>(s1);
    const auto* b = reinterpret_cast<const BLEND_BOUND_s*>(s2);
    if (type_of(a->blend) != type_of(b->blend)) return 3;
    if (type_of(a->blend) != BLENDED_EDGE_nt) {
        ERR_report(module_name, file_label, "coi__blendb_blendb", ERR_mild_internal, 0, "Unrecognised blend \n");
        return 2;
    }
    bool crosswise = false;
    const int r = coi__blend_blend(&crosswise, a->blend, b->blend, t);
    if (r == 3) return 3;
    // When the supports pair crosswise, b's side 1 is a's side 0, so b's number is turned over
    // first: b->boundary of 1 then requires a->boundary of 0.
    const int expected = crosswise ? 1 - b->boundary : b->boundary;
    if (a->boundary != expected) return 3;
    return r;
}

int coi__offset_offset(node* s1, node* s2, double t)
{
    const auto* a = reinterpret_cast<const OFFSET_SURF_s*>(s1);
    const auto* b = reinterpret_cast<const OFFSET_SURF_s*>(s2);
    // The bases go through the public entry, so their answer already includes their own senses.
    // That is why the caller must not fold in senses once more.
    const int r = COI_surface_surface(a->surface, b->surface);
    if (r == 0) return std::fabs(a->offset - b->offset) > t ? 3 : 0;
    // On bases with opposed normals, equal offset surfaces have distances of opposite sign: 5 on a
    // and -5 on b add up to 0 and answer 1.
    if (r == 1) return std::fabs(a->offset + b->offset) > t ? 3 : 1;
    // A failure of the bases' test (a chain too deep) is not a rejection.
    return r == 4 ? 4 : 3;
}

// Deals only with the case where the other surface is the very node this offset is built on,
// compared by address. An answer of 2 means that it is not the base, and callers then go on to
// their next test.
int coi__offset_base(node* offset, node* other, double t)
{
    const auto* a = reinterpret_cast<const OFFSET_SURF_s*>(offset);
    if (other != a->surface) return 2;
    return std::fabs(a->offset) > t ? 3 : 0;
}

int coi__silh_silh(node* s1, node* s2, double t)
{
    const auto* a = reinterpret_cast<const SILH_SURF_s*>(s1);
    const auto* b = reinterpret_cast<const SILH_SURF_s*>(s2);
    const int r = COI_surface_surface(a->surface, b->surface);
    if (r == 4) return 4;
    if (!coincident_code(r)) return 3;
    if (a->from_infinity != b->from_infinity) return 3;
    // The eye is a direction when it lies at infinity and a point otherwise, so the first case
    // uses the angular precision and the second the linear tolerance. In the first case opposite
    // directions count as equal.
    if (a->from_infinity) {
        const double angular = RES_angular();
        return squared_length(cross(a->eye, b->eye)) <= angular * angular ? 0 : 3;
    }
    return within(a->eye, b->eye, t) ? 0 : 3;
}

// ---------------------------------------------------------------- B-surfaces

// The NURBS data of a B-surface with every array long enough for its
// counts, or null.
const NURBS_SURF_s* sound_nurbs(node* surface)
{
    // Callers index the raw arrays without further checks, so control_point and knots_match may be
    // used only on a record that has come through here.
    const NURBS_SURF_s* n = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    if (type_of(reinterpret_cast<const node*>(n)) != NURBS_SURF_nt) return nullptr;
    // A rational net keeps its weight as a fourth value of every vertex.
    if (n->vertex_dim < (n->rational ? 4 : 3) || n->n_u_vertices < 1 || n->n_v_vertices < 1 || n->n_u_knots < 1 ||
        n->n_v_knots < 1)
        return nullptr;
    // The product is widened to long before the first multiplication, so the multiplication is not
    // done in int. A rational net of 10 by 8 vertices needs 10 * 8 * 4 = 320 values.
    const long values = static_cast<long>(n->n_u_vertices) * n->n_v_vertices * n->vertex_dim;
    if (n->bspline_vertices == nullptr || DS_variable_length(n->bspline_vertices) < values) return nullptr;
    const auto long_enough = [](const void* array, int count) {
        return array != nullptr && DS_variable_length(array) >= count;
    };
    // Knot values and multiplicities sit in separate arrays with one entry for each knot, so both
    // arrays of a direction are held to the same count.
    if (!long_enough(n->u_knots, n->n_u_knots) || !long_enough(n->v_knots, n->n_v_knots) ||
        !long_enough(n->u_knot_mult, n->n_u_knots) || !long_enough(n->v_knot_mult, n->n_v_knots))
        return nullptr;
    return n;
}

vector control_point(const NURBS_SURF_s* n, int i, int j)
{
    // The v index runs fastest. With 4 vertices in v and 3 values each, point (2, 1) starts at
    // value (2 * 4 + 1) * 3 = 27. Patches of a composite are laid out the other way round; see
    // patch_point.
    const double* p = n->bspline_vertices->vertices + (static_cast<long>(i) * n->n_v_vertices + j) * n->vertex_dim;
    // Rational vertices hold coordinates already multiplied by the weight, so the weight is
    // divided out to compare real positions. Nets that place their points alike but differ in
    // weight therefore look equal here.
    if (n->rational) return (1.0 / p[3]) * vector{p[0], p[1], p[2]};
    return {p[0], p[1], p[2]};
}

// How a's control point (i, j) finds its partner in b: whether a's u pairs
// with b's v (exchanged) and whether a's u and a's v run against their
// partners.
struct net_correspondence {
    bool exchanged;
    bool u_reversed;
    bool v_reversed;
};

vector partner_point(const NURBS_SURF_s* b, net_correspondence m, int i, int j)
{
    if (!m.exchanged) {
        return control_point(b, m.u_reversed ? b->n_u_vertices - 1 - i : i,
                             m.v_reversed ? b->n_v_vertices - 1 - j : j);
    }
    // Exchanged, a's i runs along b's v and a's j along b's u, so each flag reverses the partner's
    // index. For a of 5 by 3 and b of 3 by 5 with u_reversed set, a's point (1, 2) pairs with b's
    // point (2, 5 - 1 - 1) = (2, 3).
    return control_point(b, m.v_reversed ? b->n_u_vertices - 1 - j : j, m.u_reversed ? b->n_v_vertices - 1 - i : i);
}

// A cheap test on four points that chooses a correspondence; the knots and the rest of the net are
// compared only once one has been chosen.
bool corners_match(const NURBS_SURF_s* a, const NURBS_SURF_s* b, net_correspondence m, double t)
{
    const int last_u = a->n_u_vertices - 1, last_v = a->n_v_vertices - 1;
    const int corners[4][2] = {{0, 0}, {last_u, 0}, {0, last_v}, {last_u, last_v}};
    for (const auto& c : corners)
        if (!within(control_point(a, c[0], c[1]), partner_point(b, m, c[0], c[1]), t)) return false;
    return true;
}

// The knot intervals and multiplicities of one direction of a against its
// partner direction of b, walking b's backwards when reversed.
bool knots_match(int count, const double* a_knots, const short* a_mult, const double* b_knots, const short* b_mult,
                 bool reversed)
{
    const double angular = RES_angular();
    for (int k = 0; k < count; ++k) {
        const int m = reversed ? count - 1 - k : k;
        // Multiplicities are whole numbers, so comparing their difference with the small angular
        // precision in effect demands equality.
        if (std::fabs(static_cast<double>(a_mult[k] - b_mult[m])) > angular) return false;
        // The last knot has a multiplicity to compare but no interval after it; going on would
        // read past the end of a's knots, or before the start of b's when reversed.
        if (k + 1 == count) break;
        // Intervals are compared and not knot values, so a shifted parameter range still matches:
        // 0, 1, 3 agrees with 5, 6, 8. Reversed, 0, 1, 3 agrees with 0, 2, 3, whose intervals read
        // backwards are 1 and 2.
        const double a_step = a_knots[k + 1] - a_knots[k];
        const double b_step = reversed ? b_knots[m] - b_knots[m - 1] : b_knots[m + 1] - b_knots[m];
        if (std::fabs(a_step - b_step) > angular) return false;
    }
    return true;
}

int coi__b_surface_b_surface(node* s1, node* s2, double t)
{
    const NURBS_SURF_s* a = sound_nurbs(s1);
    const NURBS_SURF_s* b = sound_nurbs(s2);
    // Every mismatch in this comparator answers 2 and not 3, because one surface can be written
    // with different degrees, knots and control nets. Differing data prove nothing; only matching
    // data prove something.
    if (a == nullptr || b == nullptr || a->vertex_dim != b->vertex_dim) return 2;
    // Both layouts can hold at once, for instance for a square net with equal degrees, so the
    // geometry has to choose between them below.
    const bool straight_layout = a->n_u_knots == b->n_u_knots && a->n_v_knots == b->n_v_knots &&
                                 a->u_degree == b->u_degree && a->v_degree == b->v_degree &&
                                 a->n_u_vertices == b->n_u_vertices && a->n_v_vertices == b->n_v_vertices;
    const bool exchanged_layout = a->n_u_knots == b->n_v_knots && a->n_v_knots == b->n_u_knots &&
                                  a->u_degree == b->v_degree && a->v_degree == b->u_degree &&
                                  a->n_u_vertices == b->n_v_vertices && a->n_v_vertices == b->n_u_vertices;
    if (!straight_layout && !exchanged_layout) return 2;
    // The corner of a on b's first corner, and the two correspondences it
    // leaves, the one to try first leading.
    const vector q00 = control_point(b, 0, 0);
    const int last_u = a->n_u_vertices - 1, last_v = a->n_v_vertices - 1;
    net_correspondence tries[2];
    // The corner of a that falls on b's first corner fixes both reversal flags, so the two tries
    // differ only in whether u and v are exchanged. The first try is the one that keeps the normal
    // and would answer 0, the second the one that turns it and would answer 1. Corners are
    // examined in a fixed order and the first hit is used.
    if (within(control_point(a, 0, 0), q00, t)) {
        tries[0] = {false, false, false};
        tries[1] = {true, false, false};
    } else if (within(control_point(a, last_u, 0), q00, t)) {
        tries[0] = {true, true, false};
        tries[1] = {false, true, false};
    } else if (within(control_point(a, 0, last_v), q00, t)) {
        tries[0] = {true, false, true};
        tries[1] = {false, false, true};
    } else if (within(control_point(a, last_u, last_v), q00, t)) {
        tries[0] = {false, true, true};
        tries[1] = {true, true, true};
    } else {
        return 2;
    }
    const net_correspondence* taken = nullptr;
    for (const net_correspondence& m : tries) {
        // A correspondence whose counts do not agree must be skipped before any lookup, since
        // partner_point would otherwise index outside b's net.
        if (m.exchanged ? !exchanged_layout : !straight_layout) continue;
        if (corners_match(a, b, m, t)) {
            taken = &m;
            break;
        }
    }
    if (taken == nullptr) return 2;
    const net_correspondence m = *taken;
    const NURBS_SURF_s* ub = b;
    // Exchanged, a's u knots are held against b's v knots. A single count is enough for both
    // arrays, because the chosen layout has already shown the counts to be equal.
    const bool u_ok = m.exchanged ? knots_match(a->n_u_knots, a->u_knots->knots, a->u_knot_mult->mult,
                                                ub->v_knots->knots, ub->v_knot_mult->mult, m.u_reversed)
                                  : knots_match(a->n_u_knots, a->u_knots->knots, a->u_knot_mult->mult,
                                                ub->u_knots->knots, ub->u_knot_mult->mult, m.u_reversed);
    const bool v_ok = m.exchanged ? knots_match(a->n_v_knots, a->v_knots->knots, a->v_knot_mult->mult,
                                                ub->u_knots->knots, ub->u_knot_mult->mult, m.v_reversed)
                                  : knots_match(a->n_v_knots, a->v_knots->knots, a->v_knot_mult->mult,
                                                ub->v_knots->knots, ub->v_knot_mult->mult, m.v_reversed);
    if (!u_ok || !v_ok) return 2;
    for (int i = 0; i <= last_u; ++i)
        for (int j = 0; j <= last_v; ++j)
            if (!within(control_point(a, i, j), partner_point(b, m, i, j), t)) return 2;
    // Exchanging the parameters and reversing one of them each turn the normal round, and two such
    // turns cancel. An exchange with one reversal answers 0; an exchange alone, or one reversal
    // alone, answers 1.
    const bool one_reversed = m.u_reversed != m.v_reversed;
    return m.exchanged == one_reversed ? 0 : 1;
}

int coi__plane_b_surface(node* plane_node, node* surface, double t)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(plane_node);
    const NURBS_SURF_s* n = sound_nurbs(surface);
    if (n == nullptr) return 2;
    // With positive weights a B-surface stays inside the convex hull of its control points, so a
    // net lying within t of the plane keeps the whole surface within t.
    for (int i = 0; i < n->n_u_vertices; ++i)
        for (int j = 0; j < n->n_v_vertices; ++j)
            if (std::fabs(dot(plane->normal, control_point(n, i, j) - plane->pvec)) > t) return 3;
    const vector p00 = control_point(n, 0, 0);
    // The net's normal comes from its two edges out of the first corner. If such an edge closes on
    // itself the product is zero, which passes directions_parallel, and the dot product of 0 below
    // then gives 1.
    const vector net_normal = cross(control_point(n, n->n_u_vertices - 1, 0) - p00,
                                    control_point(n, 0, n->n_v_vertices - 1) - p00);
    if (!directions_parallel(plane->normal, net_normal)) return 1;
    return dot(plane->normal, net_normal) <= 0.0 ? 1 : 0;
}

// One point of the B-surface is enough to reject: if it is off the other surface the two cannot
// coincide. A point on it proves nothing more, so the best answer here is 2, and 4 means that no
// point could be found.
int coi__surface_b_surface(node* other, node* surface)
{
    svec any{};
    if (QSU_any_svec(&any, surface) != 0) return 4;
    svec on{};
    return COI_pvec_surface(&on, any.pvec, other) ? 2 : 3;
}

// ---------------------------------------------------------------- composites and parametric surfaces

const BEZIER_SURF_s* bezier_of(node* cps)
{
    if (type_of(cps) != CPS_nt) return nullptr;
    const BEZIER_SURF_s* b = reinterpret_cast<CPS_s*>(cps)->bezier;
    return type_of(reinterpret_cast<const node*>(b)) == BEZIER_SURF_nt ? b : nullptr;
}

vector patch_point(const BASIC_PATCH_s* patch, int k, int l, int u_order, int dimension)
{
    // Here u runs fastest, unlike in control_point. With a u order of 4 and 3 values for each
    // point, point (1, 2) starts at value (1 + 2 * 4) * 3 = 27. A fourth value is a weight and is
    // divided out.
    const double* p = patch->bezier_vertices + static_cast<long>(k + l * u_order) * dimension;
    if (dimension > 3) return (1.0 / p[3]) * vector{p[0], p[1], p[2]};
    return {p[0], p[1], p[2]};
}

// Points are compared at equal indices only, with no reversal or exchange, and both patches must
// have the orders and dimension passed in, since nothing here checks their length.
bool coi__bezier_patches_match(const BASIC_PATCH_s* s, const BASIC_PATCH_s* t, int u_order, int v_order,
                               int dimension, double tol)
{
    for (int l = 0; l < v_order; ++l)
        for (int k = 0; k < u_order; ++k)
            if (!within(patch_point(s, k, l, u_order, dimension), patch_point(t, k, l, u_order, dimension), tol))
                return false;
    return true;
}

// The whole patch (column, row) of a composite's grid, or null.
const BASIC_PATCH_s* grid_patch(const BEZIER_SURF_s* b, int column, int row)
{
    return QSU_cps_grid_patch(b, column, row);
}

// The four corners of a composite's mesh: 00, 10, 01, 11; false when a
// corner patch is missing.
bool mesh_corners(vector* corners, const BEZIER_SURF_s* b)
{
    const int uo = b->u_order, vo = b->v_order, d = b->vertex_dimension;
    const BASIC_PATCH_s* p00 = grid_patch(b, 0, 0);
    const BASIC_PATCH_s* p10 = grid_patch(b, b->col_count - 1, 0);
    const BASIC_PATCH_s* p01 = grid_patch(b, 0, b->row_count - 1);
    const BASIC_PATCH_s* p11 = grid_patch(b, b->col_count - 1, b->row_count - 1);
    if (p00 == nullptr || p10 == nullptr || p01 == nullptr || p11 == nullptr) return false;
    // The index of a corner is its u end plus twice its v end, so 10 is 1 and 01 is 2. The pairing
    // tables in coi__cps_corner_match are written for this order and must change with it.
    corners[0] = patch_point(p00, 0, 0, uo, d);
    corners[1] = patch_point(p10, uo - 1, 0, uo, d);
    corners[2] = patch_point(p01, 0, vo - 1, uo, d);
    corners[3] = patch_point(p11, uo - 1, vo - 1, uo, d);
    return true;
}

// Where a's patch (c, r) and its point (k, l) lie in b: b's u pairs with
// a's u (straight) or a's v (exchanged), each possibly reversed.
struct mesh_correspondence {
    // The reversal flags here belong to b's directions, whereas those of net_correspondence belong
    // to a's; the two structures are not interchangeable when an exchange is present.
    bool exchanged;
    bool u_reversed;  // b's u runs backwards
    bool v_reversed;  // b's v runs backwards
};

void coi__cps_patch_of(int* column, int* row, const BEZIER_SURF_s* b, mesh_correspondence m, int c, int r)
{
    // The exchange is applied first and the reversal second, in b's own counts. With b of 3
    // columns and 2 rows, exchanged and u_reversed, a's patch (1, 2) gives bu = 2 and bv = 1,
    // hence column 3 - 1 - 2 = 0 and row 1.
    const int bu = m.exchanged ? r : c, bv = m.exchanged ? c : r;
    *column = m.u_reversed ? b->col_count - 1 - bu : bu;
    *row = m.v_reversed ? b->row_count - 1 - bv : bv;
}

void coi__cps_vertex_of(int* k_out, int* l_out, const BEZIER_SURF_s* b, mesh_correspondence m, int k, int l)
{
    // Points inside a patch must undergo the same exchange and reversals as the patches
    // themselves; otherwise the right patches would be found but their points compared in the
    // wrong order.
    const int bu = m.exchanged ? l : k, bv = m.exchanged ? k : l;
    *k_out = m.u_reversed ? b->u_order - 1 - bu : bu;
    *l_out = m.v_reversed ? b->v_order - 1 - bv : bv;
}

// The first of the four trials whose corner pairs all lie within tol.
bool coi__cps_corner_match(mesh_correspondence* found, const BEZIER_SURF_s* a, const BEZIER_SURF_s* b,
                           bool exchanged, double tol)
{
    vector A[4], B[4];
    if (!mesh_corners(A, a) || !mesh_corners(B, b)) return false;
    // B index of the partner of A00, A10, A01, A11 for each trial.
    static constexpr int straight[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    // In a trial number, bit 0 reverses b's u and bit 1 reverses b's v. Without reversal an
    // exchange sends A10 to B01, which is why the first row holds 2 in its second place.
    static constexpr int crossed[4][4] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};
    // The first trial that fits is reported and the others are not looked at; if the full
    // comparison of the nets then fails, coi__cps_cps answers 2.
    for (int trial = 0; trial < 4; ++trial) {
        const int* pairs = exchanged ? crossed[trial] : straight[trial];
        bool all = true;
        for (int k = 0; k < 4 && all; ++k) all = within(A[k], B[pairs[k]], tol);
        if (all) {
            *found = {exchanged, trial == 1 || trial == 3, trial == 2 || trial == 3};
            return true;
        }
    }
    return false;
}

bool coi__cps_nets_match(const BEZIER_SURF_s* a, const BEZIER_SURF_s* b, mesh_correspondence m, double tol)
{
    const int uo = a->u_order, vo = a->v_order, d = a->vertex_dimension;
    for (int c = 0; c < a->col_count; ++c)
        for (int r = 0; r < a->row_count; ++r) {
            const BASIC_PATCH_s* pa = grid_patch(a, c, r);
            int bc = 0, br = 0;
            coi__cps_patch_of(&bc, &br, b, m, c, r);
            const BASIC_PATCH_s* pb = grid_patch(b, bc, br);
            // A missing patch on either side counts as a mismatch, which the caller turns into
            // undecided.
            if (pa == nullptr || pb == nullptr) return false;
            for (int l = 0; l < vo; ++l)
                for (int k = 0; k < uo; ++k) {
                    int bk = 0, bl = 0;
                    coi__cps_vertex_of(&bk, &bl, b, m, k, l);
                    // b's points are read with b's own u order as stride, which after an exchange
                    // equals a's v order; using a's would pick wrong points whenever the two
                    // orders differ.
                    if (!within(patch_point(pa, k, l, uo, d), patch_point(pb, bk, bl, b->u_order, d), tol))
                        return false;
                }
        }
    return true;
}

// Makes the patch grid when it is missing; a composite that already has
// one is read as it stands (its soundness is checked patch by patch).
void ensure_patch_grid(node* cps)
{
    const BEZIER_SURF_s* b = bezier_of(cps);
    if (b == nullptr || b->unsanitised == nullptr) SPL_cps_ensure_patch_grid(reinterpret_cast<CPS_s*>(cps));
}

int coi__cps_cps(node* s1, node* s2, double tol)
{
    // Both grids are made before the Bezier forms are fetched, because a composite without a
    // Bezier form is among the cases handled there and a pointer read earlier would be null.
    ensure_patch_grid(s1);
    ensure_patch_grid(s2);
    const BEZIER_SURF_s* a = bezier_of(s1);
    const BEZIER_SURF_s* b = bezier_of(s2);
    if (a == nullptr || b == nullptr || a->vertex_dimension != b->vertex_dimension) return 2;
    const bool straight = a->col_count == b->col_count && a->row_count == b->row_count &&
                          a->u_order == b->u_order && a->v_order == b->v_order;
    const bool exchanged = b->col_count == a->row_count && b->row_count == a->col_count &&
                           b->v_order == a->u_order && b->u_order == a->v_order;
    if (!straight && !exchanged) return 2;
    mesh_correspondence m{};
    // The exchanged pairing is tried only when the straight layout does not fit, so a mesh that
    // fits both ways is tested straight.
    if (!coi__cps_corner_match(&m, a, b, !straight, tol)) return 2;
    return coi__cps_nets_match(a, b, m, tol) ? 0 : 2;
}

// The patch tree of a PARASURF with its composite's Bezier form, or null.
node* para_patch(const BEZIER_SURF_s** bezier, node* para)
{
    return QSU_parasurf_root_patch(reinterpret_cast<PARASURF_s*>(para), bezier);
}

// A quick necessary test that also settles direction: a patch whose four corners lie on the other
// surface may be a part of it. Any corner that cannot be evaluated makes it false.
bool coi__para_corners_on(node* para, node* other)
{
    const BEZIER_SURF_s* b = nullptr;
    node* tree = para_patch(&b, para);
    if (tree == nullptr) return false;
    static constexpr int corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) {
        vector corner{};
        if (!QSU_patch_tree_corner(&corner, tree, c[0], c[1], b->vertex_dimension, b->u_order, b->v_order))
            return false;
        svec on{};
        if (!COI_pvec_surface(&on, corner, other)) return false;
    }
    return true;
}

// The samples are taken on first and relaxed onto second, so first must be the patch that lies
// within the other; coi__para_para chooses the order by the corner test.
int coi__para_sampled(node* first, node* second, double tol)
{
    const BEZIER_SURF_s* b1 = nullptr;
    const BEZIER_SURF_s* b2 = nullptr;
    if (para_patch(&b1, first) == nullptr || para_patch(&b2, second) == nullptr) return 2;
    // The grid is as dense as the highest of the four orders and includes the patch edges. An
    // order of 4 gives n = 4 and parameters 0, 1/3, 2/3 and 1 each way, 16 samples in all.
    const int n = std::max({b1->u_order, b1->v_order, b2->u_order, b2->v_order});
    const double step = 1.0 / (n - 1);
    int orientation = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            svec at{};
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, i * step, j * step, first, false, false) != 0) return 2;
            REL_su_est_s estimate{};
            REL_est_parms_on_surface(&estimate, second, at.pvec, 0, NULL_DOUBLE);
            svec image{};
            int code = 0;
            // A point that cannot be relaxed onto second leaves the pair undecided, whereas one
            // that relaxes to a place further off than the tolerance rejects it.
            if (!REL_to_surface(&image, &code, 1, &estimate)) return 2;
            if (!within(at.pvec, image.pvec, tol)) return 3;
            // Orientation is taken from the first sample where both normals exist and are
            // parallel. Samples without a normal are passed over for this purpose, but their
            // positions have already been tested.
            if (orientation != 0) continue;
            vector n1{}, n2{};
            if (QSU_normal(&n1, &at, true) != 0 || QSU_normal(&n2, &image, true) != 0) continue;
            const double angular = RES_angular();
            if (squared_length(cross(n1, n2)) <= angular * angular) orientation = dot(n1, n2) > 0.0 ? 1 : -1;
        }
    // The entry flips the answer when the senses differ, so the sign is flipped here beforehand
    // and the two cancel. With agreeing sampled normals and different senses, 1 becomes -1, the
    // answer is 1 and the entry returns 1 - 1 = 0.
    if (sense_of(first) != sense_of(second)) orientation = -orientation;
    return orientation == 1 ? 0 : 1;
}

int coi__para_para(node* s1, node* s2, double tol)
{
    const auto* a = reinterpret_cast<const PARASURF_s*>(s1);
    const auto* b = reinterpret_cast<const PARASURF_s*>(s2);
    if (a->cps == b->cps && a->col == b->col && a->row == b->row) return 0;
    // Coincidence is meant in the sense of one patch lying on the other, so either may be the
    // smaller. The sampled patch is always the one whose corners were found on its partner.
    if (coi__para_corners_on(s1, s2)) return coi__para_sampled(s1, s2, tol);
    if (coi__para_corners_on(s2, s1)) return coi__para_sampled(s2, s1, tol);
    return 2;
}

// Returns false, with the answer untouched, as soon as a control point leaves the plane. The
// caller must have checked the patch length, since the points are read directly.
bool coi__plane_patch_net(int* answer, const PLANE_s* plane, const BASIC_PATCH_s* patch, const BEZIER_SURF_s* b,
                          double tol)
{
    const int uo = b->u_order, vo = b->v_order, d = b->vertex_dimension;
    for (int l = 0; l < vo; ++l)
        for (int k = 0; k < uo; ++k)
            if (std::fabs(dot(plane->normal, patch_point(patch, k, l, uo, d) - plane->pvec)) > tol) return false;
    const vector p00 = patch_point(patch, 0, 0, uo, d);
    // The normal is taken from the points next to the first corner. If they coincide with it the
    // product is zero, which counts as parallel, and the answer becomes 1.
    const vector n = cross(patch_point(patch, 1, 0, uo, d) - p00, patch_point(patch, 0, 1, uo, d) - p00);
    if (!directions_parallel(plane->normal, n)) {
        *answer = 1;
    } else {
        *answer = dot(plane->normal, n) <= 0.0 ? 1 : 0;
    }
    return true;
}

int coi__plane_para(node* plane_node, node* para, double tol)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(plane_node);
    const BEZIER_SURF_s* b = nullptr;
    node* tree = para_patch(&b, para);
    // A patch that is missing (indices outside the composite, or no sound
    // composite) or is not one Bezier patch is not a plane's; one too short
    // for its orders leaves the pair undecided.
    if (tree == nullptr || type_of(tree) != BASIC_PATCH_nt) return 3;
    // This has to precede every patch_point call below, because the orders come from the composite
    // and the points from the patch record, and nothing else ties the two together.
    if (DS_variable_length(tree) < static_cast<long>(b->u_order) * b->v_order * b->vertex_dimension) return 2;
    const auto* patch = reinterpret_cast<const BASIC_PATCH_s*>(tree);
    const int uo = b->u_order, vo = b->v_order, d = b->vertex_dimension;
    static constexpr int corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // The four corners are tested before the full net, so most patches that miss the plane cost
    // only four distances.
    for (const auto& c : corners) {
        const vector p = patch_point(patch, c[0] * (uo - 1), c[1] * (vo - 1), uo, d);
        if (std::fabs(dot(plane->normal, p - plane->pvec)) > tol) return 3;
    }
    int answer = 3;
    return coi__plane_patch_net(&answer, plane, patch, b, tol) ? answer : 3;
}

// Sampling can reject but never confirm, so the best answer is 2: the four corners are measured by
// distance, then the middle of the patch is tested for lying on the surface.
int coi__surface_para(node* other, node* para, double tol)
{
    const BEZIER_SURF_s* b = nullptr;
    node* tree = para_patch(&b, para);
    if (tree == nullptr) return 2;
    static constexpr int corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) {
        vector corner{};
        if (!QSU_patch_tree_corner(&corner, tree, c[0], c[1], b->vertex_dimension, b->u_order, b->v_order))
            return 2;
        char exact = 0;
        double distance = 0.0;
        if (QSU_distance(&exact, &distance, nullptr, nullptr, other, corner, 0, NULL_DOUBLE) > 2) return 3;
        if (std::fabs(distance) > tol) return 3;
    }
    // Four corners can lie on a surface that the patch bulges away from, so one interior point is
    // tested as well, at parameters (0.5, 0.5).
    svec centre{};
    if (QSU_svec_at_parms(&centre, nullptr, 0, 0, 0.5, 0.5, para, false, false) != 0) return 4;
    svec on{};
    return COI_pvec_surface(&on, centre.pvec, other) ? 2 : 3;
}

// ---------------------------------------------------------------- swept and spun surfaces

// 0 when the curve answer and the sign of the generating directions'
// product leave the normal as it was, else 1.
int coi__combine_orientation(int r, int s) { return (r == 0) == (s > 0) ? 0 : 1; }

// A product of exactly zero counts as -1; callers test first that the directions are parallel, so
// the sign is meaningful for vectors of real length.
int sign_of_product(vector u, vector v) { return dot(u, v) > 0.0 ? 1 : -1; }

bool coi__same_axis_line(vector p1, vector d1, vector p2, vector d2, double tol)
{
    const double angular = RES_angular();
    // The product is not scaled by the lengths as in directions_parallel, so both directions are
    // expected to be unit vectors. Opposite directions still describe the same line.
    if (squared_length(cross(d1, d2)) > angular * angular) return false;
    return within(MAT_project_point_on_line(p2, p1, d1), p2, tol);
}

// A curve's answer on the analytic surface as a generated-surface answer:
// lying on it leaves the orientation open.
int curve_on_surface(node* curve, node* surface)
{
    unsigned char partial = 0;
    const int q = COI_curve_surface(&partial, curve, surface, false);
    if (q == 3 || q == 4) return q;
    return 2;
}

vector sweep_of(node* swept) { return reinterpret_cast<SWEPT_SURF_s*>(swept)->sweep; }

int coi__plane_swept(node* plane, node* swept)
{
    const vector normal = reinterpret_cast<PLANE_s*>(plane)->normal;
    const vector sweep = sweep_of(swept);
    const double angular = RES_angular();
    const double along = dot(normal, sweep);
    // A sweep can stay in a plane only if it is at right angles to the normal. The sweep need not
    // have unit length, so its squared length scales the bound. Its section must then lie in the
    // plane too.
    if (along * along > plain_squared_length(sweep) * angular * angular) return 3;
    return curve_on_surface(reinterpret_cast<SWEPT_SURF_s*>(swept)->section, plane);
}

int coi__cylinder_swept(node* cylinder, node* swept)
{
    // The straight lines of a cylinder run along its axis, so a sweep in another direction leaves
    // it. With the direction settled, the section decides.
    if (!directions_parallel(reinterpret_cast<CYLINDER_s*>(cylinder)->axis, sweep_of(swept))) return 3;
    return curve_on_surface(reinterpret_cast<SWEPT_SURF_s*>(swept)->section, cylinder);
}

int coi__swept_spun(node* swept, node* spun)
{
    if (!directions_parallel(sweep_of(swept), reinterpret_cast<SPUN_SURF_s*>(spun)->axis)) return 3;
    return curve_on_surface(reinterpret_cast<SPUN_SURF_s*>(spun)->profile, swept);
}

int coi__plane_spun(node* plane, node* spun)
{
    // A surface spun about an axis is flat only when it lies at right angles to that axis, so the
    // plane's normal must run along it.
    if (!directions_parallel(reinterpret_cast<PLANE_s*>(plane)->normal, reinterpret_cast<SPUN_SURF_s*>(spun)->axis))
        return 3;
    return curve_on_surface(reinterpret_cast<SPUN_SURF_s*>(spun)->profile, plane);
}

// Cylinder, cone and torus are unchanged by turning about their axis. Once the axes agree, a
// profile lying on the analytic surface therefore keeps its whole spun surface there, and testing
// the profile is enough.
int coi__axial_spun(vector pvec, vector axis, node* analytic, node* spun, double tol)
{
    const auto* s = reinterpret_cast<const SPUN_SURF_s*>(spun);
    if (!coi__same_axis_line(pvec, axis, s->base, s->axis, tol)) return 3;
    return curve_on_surface(s->profile, analytic);
}

int coi__cylinder_spun(node* cylinder, node* spun, double tol)
{
    const auto* c = reinterpret_cast<const CYLINDER_s*>(cylinder);
    return coi__axial_spun(c->pvec, c->axis, cylinder, spun, tol);
}

int coi__cone_spun(node* cone, node* spun, double tol)
{
    const auto* c = reinterpret_cast<const CONE_s*>(cone);
    return coi__axial_spun(c->pvec, c->axis, cone, spun, tol);
}

int coi__torus_spun(node* torus, node* spun, double tol)
{
    const auto* t = reinterpret_cast<const TORUS_s*>(torus);
    return coi__axial_spun(t->centre, t->axis, torus, spun, tol);
}

int coi__sphere_spun(node* sphere, node* spun, double tol)
{
    const vector centre = reinterpret_cast<SPHERE_s*>(sphere)->centre;
    const auto* s = reinterpret_cast<const SPUN_SURF_s*>(spun);
    // Each line through its centre is an axis of a sphere, so only the centre's distance from the
    // spin axis matters and no directions are compared.
    if (!within(MAT_project_point_on_line(centre, s->base, s->axis), centre, tol)) return 3;
    return curve_on_surface(s->profile, sphere);
}

// The curve at one end of its natural interval; false when that end is
// not bounded or the curve does not evaluate there.
bool curve_end(vector* point, node* curve, const QCU_p_space_class& space, bool high)
{
    const double t = high ? space.range.high : space.range.low;
    // NULL_DOUBLE marks an unbounded end and is compared exactly, before the value could be used
    // as a parameter.
    if (t == NULL_DOUBLE) return false;
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) > 2) return false;
    *point = at.pvec;
    return true;
}

// Two sections may generate one swept surface while lying at different heights along the sweep.
// a's section is slid onto b's and the curves are then compared, so the answer is a curve code
// whose orientation the caller still combines with the sweeps.
int coi__swept_translated(node* s1, node* s2)
{
    const auto* a = reinterpret_cast<const SWEPT_SURF_s*>(s1);
    const auto* b = reinterpret_cast<const SWEPT_SURF_s*>(s2);
    QCU_p_space_class space_a{}, space_b{};
    QCU_classify_p_space(&space_a, a->section);
    QCU_classify_p_space(&space_b, b->section);
    vector a0{}, a1{}, b0{}, b1{};
    // Without a bounded interval a section has no ends to match.
    if (!curve_end(&a0, a->section, space_a, false) || !curve_end(&a1, a->section, space_a, true) ||
        !curve_end(&b0, b->section, space_b, false) || !curve_end(&b1, b->section, space_b, true))
        return 2;
    vector matched = b0, other = b1;
    // a's start must lie along the sweep from one end of b; if that is b's far end, the sections
    // run opposite ways. Equal points give a zero difference, which counts as parallel, so
    // sections that already touch keep the first pairing.
    if (!directions_parallel(a0 - b0, a->sweep)) {
        if (!directions_parallel(a0 - b1, a->sweep)) return 3;
        matched = b1;
        other = b0;
    }
    const double start_gap = std::sqrt(plain_squared_length(a0 - matched));
    const double end_gap = std::sqrt(plain_squared_length(a1 - other));
    // A single translation must carry both ends. For a from (0,0,0) to (1,0,0), b from (0,0,5) to
    // (1,0,5) and a sweep along z, both gaps are 5 and the copy moves by (0,0,5).
    if (std::fabs(start_gap - end_gap) > RES_relative) return 3;
    node* moved = GDS_plagiarize(a->section, DS_temporary);
    // The guard takes charge of the copy before anything else can leave the function. It lives
    // until the curve comparison below has returned, so the copy is still valid while being
    // compared.
    CNS_temporary_geometry copy(moved);
    GTR_move_curve(moved, matched - a0);
    return COI_curve_curve(moved, b->section, NULL_DOUBLE);
}

// Tests run from cheap to costly: parallel sweeps, then the sections as they stand, then a's
// section lying on b, and only then the translated copy.
int coi__swept_swept(node* s1, node* s2)
{
    const auto* a = reinterpret_cast<const SWEPT_SURF_s*>(s1);
    const auto* b = reinterpret_cast<const SWEPT_SURF_s*>(s2);
    if (!directions_parallel(a->sweep, b->sweep)) return 3;
    const int s = sign_of_product(a->sweep, b->sweep);
    const int r = COI_curve_curve(a->section, b->section, NULL_DOUBLE);
    if (coincident_code(r)) return coi__combine_orientation(r, s);
    unsigned char partial = 0;
    // A section lying in b with the opposite direction lies in it all the same.
    const int q = COI_curve_surface(&partial, a->section, s2, false);
    if (q != 0 && q != 1 && q != 2) return 3;
    const int moved = coi__swept_translated(s1, s2);
    // a's section is known to lie on b at this point, so a failed translation does not show the
    // surfaces to be distinct and the answer is 2, not 3.
    if (!coincident_code(moved)) return 2;
    return coi__combine_orientation(moved, s);
}

// The distance of p from the axis line through o along the unit d.
double axis_distance(vector p, vector o, vector d) { return std::sqrt(plain_squared_length(cross(p - o, d))); }

// The direction from the axis out to p, at right angles to the axis. Comparing two of these gives
// the angle between the points about the axis, whatever their heights.
vector radial(vector p, vector o, vector d) { return MAT_normalise_scaled(p - MAT_project_point_on_line(p, o, d)); }

// The start of a profile: the low end of its interval, or a LINE's root
// (`line` set) when the interval has no low end.
bool profile_start(vector* point, bool* line, node* profile, const QCU_p_space_class& space)
{
    if (space.range.low != NULL_DOUBLE) return curve_end(point, profile, space, false);
    if (type_of(profile) != LINE_nt) return false;
    *point = reinterpret_cast<LINE_s*>(profile)->pvec;
    *line = true;
    return true;
}

int coi__spun_rotated(node* s1, node* s2, double tol)
{
    const auto* a = reinterpret_cast<const SPUN_SURF_s*>(s1);
    const auto* b = reinterpret_cast<const SPUN_SURF_s*>(s2);
    QCU_p_space_class space_a{}, space_b{};
    QCU_classify_p_space(&space_a, a->profile);
    QCU_classify_p_space(&space_b, b->profile);
    // profile_start sets this but never clears it, so it has to start false; after both calls it
    // is true if either profile began from a line's root.
    bool line = false;
    vector start_a{}, start_b{};
    if (!profile_start(&start_a, &line, a->profile, space_a) || !profile_start(&start_b, &line, b->profile, space_b))
        return 3;
    // Called once the axis lines agree, so a's base and axis place both.
    const vector o = a->base, d = a->axis;
    // Turning about the axis keeps the distance from it, so starts at different distances cannot
    // be carried onto each other and the pair is rejected before any copy is made.
    if (std::fabs(axis_distance(start_a, o, d) - axis_distance(start_b, o, d)) > RES_relative) return 3;
    cvec any_a{}, any_b{};
    // The points are preset to null_vector because the results of the calls below are not
    // examined; a point still null afterwards shows that none was found.
    any_a.pvec = null_vector;
    any_b.pvec = null_vector;
    QCU_any_cvec(&any_a, a->profile);
    QCU_any_cvec(&any_b, b->profile);
    if (vector_is_null(any_a.pvec) || vector_is_null(any_b.pvec)) return 3;
    if (std::fabs(axis_distance(any_a.pvec, o, d) - axis_distance(any_b.pvec, o, d)) > RES_relative) return 3;
    // For a line without a low end, the arbitrary points found above stand in for the ends; other
    // profiles replace them with their real far ends.
    vector end_a = any_a.pvec, end_b = any_b.pvec;
    if (!line) {
        if (!curve_end(&end_a, a->profile, space_a, true) || !curve_end(&end_b, b->profile, space_b, true)) return 3;
        if (std::fabs(axis_distance(end_a, o, d) - axis_distance(end_b, o, d)) > RES_relative) return 3;
    }
    double start_sin = 0.0, start_cos = 0.0, end_sin = 0.0, end_cos = 0.0;
    MAT_cross_length_and_dot(start_sin, start_cos, radial(start_a, o, d), radial(start_b, o, d));
    MAT_cross_length_and_dot(end_sin, end_cos, radial(end_a, o, d), radial(end_b, o, d));
    // One rotation must carry both start and end, so the angles have to agree. With starts on the
    // x and y directions about z, the sine is 1 and the cosine 0, and the ends must show the same.
    if (!RES_equal_relative(start_sin, end_sin) || !RES_equal_relative(start_cos, end_cos)) return 3;
    // For two unit radial directions this sum is 1. It comes near zero only when one of them has
    // vanished, as for a start on the axis, and then there is no angle to turn by.
    if (start_sin * start_sin + start_cos * start_cos <= tol * tol) return 3;
    node* turned = GDS_plagiarize(a->profile, DS_temporary);
    CNS_temporary_geometry copy(turned);
    // Only the temporary copy is turned; a's own profile stays as it was, and the guard above
    // removes the copy after the comparison.
    GTR_rotate_curve(turned, o, d, start_sin, start_cos);
    return COI_curve_curve(turned, b->profile, NULL_DOUBLE);
}

// The list and each point in it belong to the caller and are freed here, the points before the
// array that holds them. Only the count is used afterwards.
bool has_singular_points(node* surface)
{
    int count = 0;
    svec** points = QSU_singularities(&count, surface);
    if (points != nullptr) {
        for (int i = 0; i < count; ++i) DS_free(points[i]);
        DS_free(points);
    }
    return count > 0;
}

// Follows the same steps as coi__swept_swept, with a rotation about the common axis in place of a
// translation along the sweep.
int coi__spun_spun(node* s1, node* s2, double tol)
{
    const auto* a = reinterpret_cast<const SPUN_SURF_s*>(s1);
    const auto* b = reinterpret_cast<const SPUN_SURF_s*>(s2);
    if (!coi__same_axis_line(b->base, b->axis, a->base, a->axis, tol)) return 3;
    const int s = sign_of_product(a->axis, b->axis);
    const int r = COI_curve_curve(a->profile, b->profile, NULL_DOUBLE);
    if (coincident_code(r)) return coi__combine_orientation(r, s);
    unsigned char partial = 0;
    // A profile lying in b with the opposite direction lies in it all the same.
    const int q = COI_curve_surface(&partial, a->profile, s2, false);
    if (q == 0 || q == 1) {
        // A profile lying on b settles the matter only when neither surface has singular points;
        // otherwise control falls through to the rotation test at the end.
        if (!has_singular_points(s1) && !has_singular_points(s2)) return 0;
    } else if (q != 2) {
        return 3;
    }
    // The profile has not been rejected against b here, so anything other than a clean match after
    // rotation is reported as undecided instead of distinct.
    return coi__spun_rotated(s1, s2, tol) == 0 ? 0 : 2;
}

// ---------------------------------------------------------------- the pair table

int coi__surface_b_surface_after_offset(node* offset, node* b, double tol)
{
    // The offset is first tested against its own base; only an answer of 2, meaning that b is not
    // that base, leads on to the test with a sample point.
    const int r = coi__offset_base(offset, b, tol);
    return r != 2 ? r : coi__surface_b_surface(offset, b);
}

// An unrecognised surface: reported, undecided.
int unrecognised(node* surface)
{
    ERR_report(module_name, file_label, "COI_surface_surface", ERR_mild_internal, 0, "Unrecognised surface $node\n",
               surface);
    return 2;
}

// compare consults this before its table, so a new surface type must be added both here and there,
// or it will be reported as unrecognised and answered 2.
bool handled(int type)
{
    switch (type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case PIPE_nt:
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt:
    case PARASURF_nt:
    case SILH_SURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

// The columns every analytic-like row shares: PARASURF, CPS, PE_SURF and
// B_SURFACE; -1 for another type.
int shared_columns(node* a, node* b, int tb, double tol)
{
    // The value -1 lies outside the answer codes, so the caller can tell that no column applied. A
    // composite is left undecided without a test.
    switch (tb) {
    case PARASURF_nt: return coi__surface_para(a, b, tol);
    case CPS_nt: return 2;
    case PE_SURF_nt: return coi__pe_surf_other(b, a, tol);
    case B_SURFACE_nt: return coi__surface_b_surface(a, b);
    default: return -1;
    }
}

// The comparator's answer for a and b in their natural orientations;
// `keep_senses` is set when the answer already stands for the nodes as
// they are (two offsets).
int compare(bool* keep_senses, node* a, node* b, double tol)
{
    // Both types are checked before the switch, so a row's default branch deals only with known
    // types. Rows swap a and b themselves where a comparator expects a fixed order, such as the
    // plane or the PE_SURF first.
    const int ta = type_of(a), tb = type_of(b);
    if (!handled(ta)) return unrecognised(a);
    if (!handled(tb)) return unrecognised(b);
    switch (ta) {
    case PLANE_nt:
        switch (tb) {
        case PLANE_nt: return coi__plane_plane(a, b, tol);
        case PARASURF_nt: return coi__plane_para(a, b, tol);
        case SWEPT_SURF_nt: return coi__plane_swept(a, b);
        case SPUN_SURF_nt: return coi__plane_spun(a, b);
        case CPS_nt: return 2;
        case PE_SURF_nt: return coi__pe_surf_other(b, a, tol);
        case B_SURFACE_nt: return coi__plane_b_surface(a, b, tol);
        default: return 3;
        }
    case CYLINDER_nt:
        switch (tb) {
        case CYLINDER_nt: return coi__cylinder_cylinder(a, b, tol);
        case SWEPT_SURF_nt: return coi__cylinder_swept(a, b);
        case SPUN_SURF_nt: return coi__cylinder_spun(a, b, tol);
        default: break;
        }
        break;
    case CONE_nt:
        if (tb == CONE_nt) return coi__cone_cone(a, b, tol);
        if (tb == SPUN_SURF_nt) return coi__cone_spun(a, b, tol);
        break;
    case SPHERE_nt:
        if (tb == SPHERE_nt) return coi__sphere_sphere(a, b, tol);
        if (tb == SPUN_SURF_nt) return coi__sphere_spun(a, b, tol);
        break;
    case TORUS_nt:
        if (tb == TORUS_nt) return coi__torus_torus(a, b, tol);
        if (tb == SPUN_SURF_nt) return coi__torus_spun(a, b, tol);
        break;
    case PIPE_nt:
        if (tb == PIPE_nt) return coi__pipe_pipe(a, b);
        break;
    case BLENDED_EDGE_nt:
        if (tb == BLENDED_EDGE_nt) {
            bool crosswise = false;
            return coi__blend_blend(&crosswise, a, b, tol);
        }
        break;
    case BLEND_BOUND_nt:
        if (tb == BLEND_BOUND_nt) return coi__blendb_blendb(a, b, tol);
        break;
    case OFFSET_SURF_nt: {
        // The base test runs for each partner type, since any surface may be the one this offset
        // is built on; 2 means that it is not, and the ordinary tests follow.
        const int r = coi__offset_base(a, b, tol);
        if (r != 2) return r;
        if (tb == OFFSET_SURF_nt) {
            *keep_senses = true;
            return coi__offset_offset(a, b, tol);
        }
        break;
    }
    case PARASURF_nt:
        switch (tb) {
        case PLANE_nt: return coi__plane_para(b, a, tol);
        case PARASURF_nt: return coi__para_para(a, b, tol);
        case OFFSET_SURF_nt: {
            // The base test comes first here too, so that a patch compared with an offset built on
            // it is decided by the distance alone and not by sampling.
            const int r = coi__offset_base(b, a, tol);
            return r != 2 ? r : coi__surface_para(b, a, tol);
        }
        case PE_SURF_nt: return coi__pe_surf_other(b, a, tol);
        case B_SURFACE_nt: return 2;
        case SILH_SURF_nt: return 3;
        default: return coi__surface_para(b, a, tol);
        }
    case SILH_SURF_nt:
        if (tb == SILH_SURF_nt) return coi__silh_silh(a, b, tol);
        if (tb == PE_SURF_nt) return coi__pe_surf_other(b, a, tol);
        return 3;
    case SWEPT_SURF_nt:
        switch (tb) {
        case PLANE_nt: return coi__plane_swept(b, a);
        case CYLINDER_nt: return coi__cylinder_swept(b, a);
        case SWEPT_SURF_nt: return coi__swept_swept(a, b);
        case SPUN_SURF_nt: return coi__swept_spun(a, b);
        default: break;
        }
        break;
    case SPUN_SURF_nt:
        switch (tb) {
        case PLANE_nt: return coi__plane_spun(b, a);
        case CYLINDER_nt: return coi__cylinder_spun(b, a, tol);
        case CONE_nt: return coi__cone_spun(b, a, tol);
        case SPHERE_nt: return coi__sphere_spun(b, a, tol);
        case TORUS_nt: return coi__torus_spun(b, a, tol);
        case SWEPT_SURF_nt: return coi__swept_spun(b, a);
        case SPUN_SURF_nt: return coi__spun_spun(a, b, tol);
        default: break;
        }
        break;
    // A composite met by a type without its own case is left undecided, where most rows would
    // answer 3.
    case CPS_nt:
        switch (tb) {
        case CPS_nt: return coi__cps_cps(a, b, tol);
        case PARASURF_nt: return coi__surface_para(a, b, tol);
        case PE_SURF_nt: return coi__pe_surf_other(b, a, tol);
        default: return 2;
        }
    case PE_SURF_nt:
        if (tb == PE_SURF_nt) return COI__pe_surf_pe_surf(a, b, tol);
        return coi__pe_surf_other(a, b, tol);
    case B_SURFACE_nt:
        switch (tb) {
        case PLANE_nt: return coi__plane_b_surface(b, a, tol);
        case B_SURFACE_nt: return coi__b_surface_b_surface(a, b, tol);
        case OFFSET_SURF_nt: return coi__surface_b_surface_after_offset(b, a, tol);
        case PE_SURF_nt: return coi__pe_surf_other(b, a, tol);
        case PIPE_nt:
        case PARASURF_nt: return unrecognised(b);
        default: return coi__surface_b_surface(b, a);
        }
    default: break;
    }
    // The rows from CYLINDER to OFFSET_SURF and SWEPT_SURF, SPUN_SURF share
    // their last columns; every other handled type is not coincident.
    const int shared = shared_columns(a, b, tb, tol);
    return shared >= 0 ? shared : 3;
}

}  // namespace

namespace {

unsigned char surface_option = 0;

}  // namespace

// With set false the value is ignored and the current setting returned. Any nonzero value is
// stored as 1, so setting 7 returns 1. The setting is shared by all threads.
int COI_surface_option(bool set, int value)
{
    if (set) surface_option = value != 0 ? 1 : 0;
    return surface_option;
}

int COI_surface_surface(node* first, node* second)
{
    // Identical nodes are answered before a depth level is taken and before either node is read,
    // so this holds at any depth.
    if (first == second) return 0;
    // The guard holds one level for as long as this call lasts. Blends, offsets and silhouettes
    // come back through this function for their defining surfaces, so a chain that is too long or
    // loops back on itself ends with 4.
    QSU_depth_guard level;
    if (!level.entered) return 4;
    const double tol = RES_linear();
    bool keep_senses = false;
    const int answer = compare(&keep_senses, first, second, tol);
    if (keep_senses || !coincident_code(answer)) return answer;
    // Each sense can turn a normal round, so only a difference between them matters: it swaps 0
    // and 1. Codes 2, 3 and 4 have left above, as 1 - answer would turn them into nonsense.
    return sense_of(first) == sense_of(second) ? answer : 1 - answer;
}

// Tells whether the smaller composite's patches are a block of the larger one's grid, in the same
// directions, with neither exchange nor reversal. Grids are read as they stand and not made first,
// as coi__cps_cps would do.
bool COI_cps_meshes_match(int* which, node* first, node* second)
{
    const BEZIER_SURF_s* a = bezier_of(first);
    const BEZIER_SURF_s* b = bezier_of(second);
    if (a == nullptr || b == nullptr || a->u_order != b->u_order || a->v_order != b->v_order ||
        a->vertex_dimension != b->vertex_dimension)
        return false;
    const BEZIER_SURF_s* big = nullptr;
    const BEZIER_SURF_s* small = nullptr;
    // One composite must be at least as large in both directions, so 3 by 2 against 2 by 3 is
    // refused. Equal sizes take the first as the larger, and `which` is set even if the patches
    // then fail to match.
    if (a->col_count >= b->col_count && a->row_count >= b->row_count) {
        big = a;
        small = b;
        *which = 1;
    } else if (b->col_count >= a->col_count && b->row_count >= a->row_count) {
        big = b;
        small = a;
        *which = 2;
    } else {
        return false;
    }
    const double tol = RES_linear();
    const int uo = a->u_order, vo = a->v_order, d = a->vertex_dimension;
    const BASIC_PATCH_s* first_small = grid_patch(small, 0, 0);
    if (first_small == nullptr) return false;
    // The bounds keep the whole small block inside the big grid: with 5 columns against 2, it may
    // start at columns 0 to 3.
    for (int row = 0; row <= big->row_count - small->row_count; ++row)
        for (int column = 0; column <= big->col_count - small->col_count; ++column) {
            const BASIC_PATCH_s* candidate = grid_patch(big, column, row);
            // Comparing the leading patch first avoids checking a whole block at each position.
            // The first position where it matches decides: a mismatch further on in that block
            // returns false without trying later positions.
            if (candidate == nullptr || !coi__bezier_patches_match(first_small, candidate, uo, vo, d, tol)) continue;
            for (int r = 0; r < small->row_count; ++r)
                for (int c = 0; c < small->col_count; ++c) {
                    const BASIC_PATCH_s* s = grid_patch(small, c, r);
                    const BASIC_PATCH_s* t = grid_patch(big, c + column, r + row);
                    if (s == nullptr || t == nullptr || !coi__bezier_patches_match(s, t, uo, vo, d, tol))
                        return false;
                }
            return true;
        }
    return false;
}
