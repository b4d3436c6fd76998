// REC_GEOMETRY: current geometry made from the earlier modeller's equation
// arrays: points, transforms, surfaces (blends rebuilt from their
// dependents), curves (intersections rebuilt from their surfaces and help
// points), and the extension of blend spines afterwards.
//
// Invariants:
// - a record's geometry is made at most once; every node made is reported to
//   the conversion (`REC__note_made`) so that a failed conversion frees it;
// - a surface record's dependents never lead back to it (the conversion
//   checks this before any geometry is made).
#include "kernel/transfer/rec.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/solve/mar.h"
#include "kernel/transfer/mod.h"

#include <cmath>
#include <unordered_set>

namespace {

constexpr const char* file_label = "REC_GEOMETRY";

// Being [[noreturn]], it lets value-returning functions and switch cases end in a call to it with
// no return after it. That holds only while REC__fail itself does not come back.
template <class... Args>
[[noreturn]] void fail(const char* routine, int code, const char* format, const Args&... args)
{
    REC__fail(file_label, routine, ERR_severe, code, format, args...);
}

vector vec3(const double* d) { return {d[0], d[1], d[2]}; }

// Hands back its argument, so a creation call can be wrapped where it stands. A null node passes
// through unreported, which leaves the null test to the caller.
node* made(node* n)
{
    if (n != nullptr) REC__note_made(n);
    return n;
}

double flush(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

}  // namespace

// Compares squared lengths, which saves a square root, and counts a distance of exactly the
// tolerance as coincident. The relation is not transitive: a near b and b near c does not make a
// near c, so each pair that matters has to be tested itself.
bool REC__coincident(vector a, vector b)
{
    const vector d{flush(a.x - b.x), flush(a.y - b.y), flush(a.z - b.z)};
    return dot(d, d) <= RES_linear() * RES_linear();
}

POINT_s* REC__mak_point(int count, const double* reals)
{
    if (count != 3) fail("REC__mak_point", REC_code_corrupt, "Point n_eq wrong");
    return reinterpret_cast<POINT_s*>(made(reinterpret_cast<node*>(EUL_create_point(vec3(reals), DS_permanent))));
}

TRANSFORM_s* REC__mak_transform(int count, const double* t)
{
    // The count is tested before the array is read, since the reals are then indexed without
    // further checks.
    if (count != 13) fail("REC__mak_transform", REC_code_corrupt, "Transform n_eq wrong");
    // Columns (T3, T4, T5), (T6, T7, T8), (T9, T10, T11); the matrix is held
    // row by row.
    const double m[9] = {t[3], t[6], t[9], t[4], t[7], t[10], t[5], t[8], t[11]};
    // For t[3] to t[11] holding 1 to 9, the matrix passed is 1,4,7 / 2,5,8 / 3,6,9. The first
    // three reals go in as a vector and t[12] as a separate number.
    TRANSFORM_s* tf = GTR_create_general(vec3(t), m, t[12], DS_permanent, null_vector, NULL_DOUBLE);
    if (tf == nullptr) fail("REC__mak_transform", REC_code_corrupt, "Transform n_eq wrong");
    made(reinterpret_cast<node*>(tf));
    return tf;
}

char REC__convert_blend_type(double value)
{
    constexpr char letters[] = {'O', 'P', 'R', 'C'};
    for (int k = 0; k < 4; ++k)
        if (std::fabs(value - k) <= RES_linear()) return letters[k];
    fail("convert_blend_type", REC_code_corrupt, "Unknown blend type $f", value);
}

namespace {

// An unsupported blend: left out (status 1) under options that allow it,
// else the receive fails with code 106.
void unsupported_blend(MOD_problems* options, int* status, const char* message)
{
    // This returns only when the options allow blends to be left out. Callers must then return
    // null at once, as no surface has been made.
    if (REC__options_of(options).leave_out_blends) {
        *status = 1;
        return;
    }
    fail("REC__mak_surface", REC_code_withdrawn_blend, message);
}

void widen(box& b, double by)
{
    b.x.low -= by, b.y.low -= by, b.z.low -= by;
    b.x.high += by, b.y.high += by, b.z.high += by;
}

// The boundary of `blend` on `surface` against `other`; a BLEND_BOUND that
// comes back when only the blend is wanted is deleted.
node* blend_bound(node* blend, node* surface, node* other, bool keep)
{
    // Preset to a failure value, so a call that never sets the status is not taken for a success.
    int status = 1;
    node* bound = CNS_blend_bound(&status, blend, surface, other, nullptr, DS_permanent);
    if (status != 0 || bound == nullptr) fail("add_be_bound", REC_code_corrupt, "failed to make blend bound surface");
    if (!keep && DS_node_type(bound) == BLEND_BOUND_nt) {
        GDS_delete_node(bound);
        return nullptr;
    }
    return keep ? made(bound) : bound;
}

// Makes the blend, then tries its boundary on both sides before handing it out. The box is a copy,
// so widening it leaves the caller's box alone. Ranges of 3 and -2 move each face of the box out
// by 5; the absolute values keep opposite signs from cancelling.
node* blended_edge(GDS_blend_side sides[2], vector point, box b, bool constructional)
{
    widen(b, std::fabs(sides[0].range) + std::fabs(sides[1].range));
    CNS_blend_sides both{{&sides[0], &sides[1]}, {nullptr, nullptr}};
    int status = 1;
    node* blend = CNS_blended_edge(&status, &both, point, nullptr, &b, nullptr, DS_permanent, null_vector, null_vector);
    // Only a constructional blend gets further attempts. Each shifts the original point by twice
    // the linear tolerance along one axis, x then y then z, without adding up the shifts, and the
    // first success ends the loop.
    if ((status != 0 || blend == nullptr) && constructional) {
        const double step = 2.0 * RES_linear();
        for (int axis = 0; axis < 3 && (status != 0 || blend == nullptr); ++axis) {
            vector moved = point;
            (axis == 0 ? moved.x : axis == 1 ? moved.y : moved.z) += step;
            blend = CNS_blended_edge(&status, &both, moved, nullptr, &b, nullptr, DS_permanent, null_vector,
                                     null_vector);
        }
    }
    if (status != 0 || blend == nullptr)
        fail("blended_edge", REC_code_corrupt,
             constructional ? "failed to make construction blended edge surface" : "failed to make blended edge surface");
    // Reported before the boundaries are tried, because a failure there leaves this function and
    // the blend must already be known to the conversion to be freed.
    made(blend);
    // The blend is accepted only if a boundary can be made on each of its two surfaces; the
    // results are not needed here, but a failure in either call fails the receive.
    blend_bound(blend, sides[0].surface, sides[1].surface, false);
    blend_bound(blend, sides[1].surface, sides[0].surface, false);
    return blend;
}

}  // namespace

// Three outcomes are possible: a node with status 0, null with status 1 for a blend left out under
// the options, or a failed receive. Callers have to look at the status before using the result.
node* REC__mak_surface(MOD_problems* options, int* status, int type, int n_eq, const double* eq, int n_sd,
                       node* const* sd, vector point, box b, bool constructional)
{
    *status = 0;
    // The type packs two numbers: 207 is kind 7, subtype 2. The subtype is read for kinds 7 and 8
    // only.
    const int kind = type % 100;
    const int subtype = type / 100;
    // Both counts must match exactly before eq or sd is indexed.
    const auto demand = [&](int reals, int dependents) {
        if (n_eq != reals || n_sd != dependents) fail("REC__mak_surface", REC_code_corrupt, "surf n_eq n_sf wrong");
    };
    const vector null_axis = null_vector;
    switch (kind) {
    case 1:
        demand(6, 0);
        return made(reinterpret_cast<node*>(GDS_create_plane(vec3(eq), vec3(eq + 3), DS_permanent, null_axis)));
    case 2:
        demand(7, 0);
        return made(reinterpret_cast<node*>(
            GDS_create_cylinder(vec3(eq), vec3(eq + 3), eq[6], '+', DS_permanent, null_axis)));
    case 3: {
        demand(9, 0);
        vector axis = vec3(eq + 3);
        double sine = eq[7];
        // Turning the axis round changes the sign of the height along it, so negating the sine as
        // well keeps their product, and with it the radius at any given point. Axis (0,0,1) with
        // sine -0.5 becomes (0,0,-1) with 0.5. Changing just one of the two would make a different
        // cone.
        if (sine < 0.0) {
            axis = -axis;
            sine = -sine;
        }
        return made(reinterpret_cast<node*>(
            GDS_create_cone(vec3(eq), axis, eq[6], sine, eq[8], '+', DS_permanent, null_axis)));
    }
    case 4:
        demand(8, 0);
        return made(reinterpret_cast<node*>(
            GDS_create_torus(vec3(eq), vec3(eq + 3), eq[6], eq[7], '+', DS_permanent, null_axis)));
    case 5:
        demand(4, 0);
        return made(reinterpret_cast<node*>(
            GDS_create_sphere(vec3(eq), eq[3], '+', DS_permanent, null_vector, null_vector)));
    case 7:
    case 8:
        switch (subtype) {
        case 1: break;
        case 2:
        case 3:
            // The counts are checked even for a blend that will be dropped, so a malformed record
            // fails instead of passing as an omission.
            demand(12, 3);
            unsupported_blend(options, status, "body contains blend overlap surface");
            return nullptr;
        case 4:
            demand(18, 3);
            unsupported_blend(options, status, "rejected withdrawn blend");
            return nullptr;
        default:
            fail("REC__mak_surface", REC_code_corrupt,
                 kind == 7 ? "Unknown blend surface subtype $d" : "Unknown blend bound subtype $d", subtype);
        }
        demand(6, 2);
        {
            const char letter = REC__convert_blend_type(eq[4]);
            // 'P' and 'O' are turned away before any node is made, so only 'R' and 'C' reach the
            // blend construction.
            if (letter == 'P') {
                unsupported_blend(options, status, "rejected pseudo rolling ball blend");
                return nullptr;
            }
            if (letter == 'O') {
                unsupported_blend(options, status, options != nullptr ? "rejected offset blend " : "rejected offset blend");
                return nullptr;
            }
            // For kind 8 the values in eq[2] and eq[3] are not used; both sides take 2.01 instead.
            const double second[2] = {kind == 8 ? 2.01 : eq[2], kind == 8 ? 2.01 : eq[3]};
            GDS_blend_side sides[2] = {{sd[0], eq[0], second[0], letter}, {sd[1], eq[1], second[1], letter}};
            node* blend = blended_edge(sides, point, b, constructional);
            if (kind == 7) return blend;
            // For kind 8 the blend is built and reported first, as the boundary depends on it. The
            // order of the dependents matters: the boundary is the one on sd[0] against sd[1].
            return blend_bound(blend, sd[0], sd[1], true);
        }
    default: fail("REC__mak_surface", REC_code_corrupt, "Unknown surface type $d", type);
    }
}

namespace {


// The curve through H1 on the two surfaces: the one curve the intersector
// finds through it within the size box, made permanent.
node* intersection_through(node* first, node* second, vector h1)
{
    svec on_first{first, h1, NULL_DOUBLE, NULL_DOUBLE};
    svec on_second{second, h1, NULL_DOUBLE, NULL_DOUBLE};
    DS_temp_scope frame;
    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code =
        ISS_intersect_at_pvec(&results, &isolated, &terminators, &on_first, &on_second, RES_size_box(), 2);
    if (code != 0) fail("REC__mak_curve", REC_code_corrupt, "ISS_intersect_at_pvec returns $d", code);
    node* curve = results.start != nullptr ? results.start->curve : nullptr;
    if (curve == nullptr) fail("REC__mak_curve", REC_code_corrupt, "ISS_intersect_at_pvec returns $d", code);
    // Several segments are accepted as long as they lie on the same curve node; one on a different
    // curve makes the help point ambiguous and fails the receive. Segments without a start are
    // passed over.
    for (const ISS_segment* piece = results.next; piece != nullptr; piece = piece->next)
        if (piece->start != nullptr && piece->start->curve != curve)
            fail("REC__mak_curve", REC_code_corrupt, "ISS_intersect_at_pvec returns >1 curve");
    return curve;
}

node* intersection(int type, int n_eq, const double* eq, vector a, vector b, int n_sf, node* const* sf)
{
    // Types 199, 299 and 399 carry one, two and three help points, with three reals each, so 299
    // needs n_eq of 6. These checks come before any help point is read.
    const int h = type / 100;
    if (h < 1 || h > 3) fail("REC__mak_curve", REC_code_corrupt, "Number of help points (%d) wrong", h);
    if (n_eq != 3 * h) fail("REC__mak_curve", REC_code_corrupt, "Intersection track: n_help $d, n_eq $d", h, n_eq);
    if (n_sf != 2) fail("REC__mak_curve", REC_code_corrupt, "Track type $d, n_eq $d, n_sf $d", type, n_eq, n_sf);
    const vector h1 = vec3(eq);
    // With either end missing there is nothing to build limits from, so the curve is found from H1
    // alone, even when the record holds more help points.
    if (vector_is_null(a) || vector_is_null(b)) return made(intersection_through(sf[0], sf[1], h1));
    const vector h2 = h >= 2 ? vec3(eq + 3) : null_vector;
    const vector h3 = h >= 3 ? vec3(eq + 6) : null_vector;
    // Each limit starts as 'L' with both vectors set to the end itself. The branches below change
    // only the ends they recognise, so an end that matches no help point stays as it is here.
    char start_type = 'L', end_type = 'L';
    hvec start[2] = {GDS_bare_hvec(a), GDS_bare_hvec(a)};
    hvec end[2] = {GDS_bare_hvec(b), GDS_bare_hvec(b)};
    const auto two = [](hvec* limit, vector second) { limit[1] = GDS_bare_hvec(second); };
    if (h == 1) {
        // With one help point, coincident ends mean a closed curve, marked 'H' at the start and
        // '_' at the end.
        if (REC__coincident(a, b)) start_type = 'H', end_type = '_';
    } else if (h == 2) {
        // H2 is the terminator here. When both ends sit on it, the opposite end is the same point
        // and cannot serve as the second vector, so H1 does. This test must precede the single-end
        // ones, which would otherwise catch the case and mark only one end.
        if (REC__coincident(a, h2) && REC__coincident(b, h2)) {
            start_type = end_type = 'O';
            two(start, h1), two(end, h1);
        } else if (REC__coincident(a, h2)) {
            start_type = 'O';
            // The second vector is the opposite end, a point away from the terminator. With a and
            // H2 at (0,0,0) and b at (5,0,0), the start becomes 'O' holding a and b, while the end
            // stays 'L' holding b twice.
            two(start, b);
        } else if (REC__coincident(b, h2)) {
            end_type = 'O';
            two(end, a);
        } else if (REC__coincident(a, b)) {
            fail("REC__mak_curve", REC_code_corrupt, "Closed 299 ends not at terminator");
        }
    } else {
        // With three help points H2 belongs to the start and H3 to the end. They must differ, or
        // the tests that follow could not tell which terminator an end lies on.
        if (REC__coincident(h2, h3)) fail("REC__mak_curve", REC_code_corrupt, "Closed 399");
        if (REC__coincident(a, h3) || REC__coincident(b, h2)) fail("REC__mak_curve", REC_code_corrupt, "reversed 399");
        const bool a_at = REC__coincident(a, h2), b_at = REC__coincident(b, h3);
        if (a_at && b_at) {
            start_type = end_type = 'O';
            // Both ends are terminators, so H1, not the opposite end, supplies the second vector
            // for each.
            two(start, h1), two(end, h1);
        } else if (a_at) {
            start_type = 'O';
            two(start, b);
        } else if (b_at) {
            end_type = 'O';
            two(end, a);
        }
    }
    return made(reinterpret_cast<node*>(
        GDS_create_intersection(sf[0], sf[1], start_type, start, end_type, end, DS_permanent)));
}

}  // namespace

node* REC__mak_curve(int type, int n_eq, const double* eq, vector start, vector end, int n_sf, node* const* sf)
{
    const auto demand = [&](bool ok) {
        if (!ok) fail("REC__mak_curve", REC_code_corrupt, "track n_eq n_sf wrong");
    };
    switch (type % 100) {
    case 1:
        demand((n_eq == 6 || n_eq == 0) && n_sf == 0);
        // A line with no equation is implied by its ends, while one with six reals ignores the
        // ends altogether.
        if (n_eq == 6)
            return made(reinterpret_cast<node*>(GDS_create_line(vec3(eq), vec3(eq + 3), DS_permanent)));
        // Null is tested before coincidence, since a null vector is a marker and not a position.
        // Ruling out coincident ends also keeps the length divided by below from being zero.
        if (vector_is_null(start) || vector_is_null(end) || REC__coincident(start, end))
            fail("REC__mak_curve", REC_code_corrupt, "implied line has same or null ends");
        {
            // The line starts at the start point with a unit direction: from (1,0,0) to (1,4,0)
            // the difference is (0,4,0) and the direction (0,1,0).
            const vector d = end - start;
            return made(reinterpret_cast<node*>(GDS_create_line(start, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)));
        }
    case 2:
        demand(n_eq == 7 && n_sf == 0);
        return made(reinterpret_cast<node*>(GDS_create_circle(vec3(eq), vec3(eq + 3), eq[6], DS_permanent, null_vector)));
    case 3:
        demand(n_eq == 11 && n_sf == 0);
        // Two radii equal within the tolerance make a circle of radius eq[6], and the direction in
        // eq[7] to eq[9] is dropped. With eq[6] and eq[10] both 5 the result is a circle of radius
        // 5.
        if (std::fabs(eq[10] - eq[6]) > RES_linear())
            return made(reinterpret_cast<node*>(
                GDS_create_ellipse(vec3(eq), vec3(eq + 3), eq[6], vec3(eq + 7), eq[10], DS_permanent)));
        return made(reinterpret_cast<node*>(GDS_create_circle(vec3(eq), vec3(eq + 3), eq[6], DS_permanent, null_vector)));
    case 99: return intersection(type, n_eq, eq, start, end, n_sf, sf);
    default: fail("REC__mak_curve", REC_code_corrupt, "Unknown curve type $d", type);
    }
}

// ---------------------------------------------------------------------------
// Blend spines

namespace {

bool blend_family(node* g)
{
    const int t = DS_node_type(g);
    return t == INTERSECTION_nt || t == BLENDED_EDGE_nt || t == BLEND_BOUND_nt;
}

// Visits the geometry under `g` once each, dependents before the node
// that depends on them; only the blend family is walked through.
// A family nested deeper than any surface can be is a corrupt file.
template <class Visit>
void visit_blend_family(node* g, std::unordered_set<node*>& met, Visit&& visit, int depth = 0)
{
    // The node is marked as met before its dependents are walked, so geometry reached by two paths
    // is visited once. Nodes outside the blend family are neither visited nor entered.
    if (g == nullptr || !blend_family(g) || !met.insert(g).second) return;
    if (depth > QSU_geometry_depth_limit)
        fail("visit_blend_family", REC_code_corrupt, "blend geometry nested too deep");
    const int n = GDS_n_dependents(g);
    // Dependents are numbered from 1. For an intersection of B1 and B2, where B2 is itself a blend
    // on B1, the visits run B1, B2, intersection.
    for (int k = 1; k <= n; ++k)
        visit_blend_family(GDS_read_nth_dependent(g, DS_node_type(g), k), met, visit, depth + 1);
    visit(g);
}

// The box of the spines, other than lines, of the blends under `g` and of
// `g` itself, united with `b`.
void box_of_spines(box& b, node* g)
{
    std::unordered_set<node*> met;
    visit_blend_family(g, met, [&](node* d) {
        if (DS_node_type(d) != BLENDED_EDGE_nt) return;
        node* spine = reinterpret_cast<BLENDED_EDGE_s*>(d)->spine;
        // Line spines add nothing to the box. If no other spine is found, b keeps its null value,
        // which REC__extend_track_spines relies on to stop.
        if (spine == nullptr || DS_node_type(spine) == LINE_nt) return;
        cvec s{}, e{};
        CNS_bound_whole_curve(&s, &e, spine);
        box sb = null_box;
        // A spine that cannot be boxed is left out rather than failing the receive.
        if (QCU_box(&sb, &s, &e, false) == 0) MAT_box_unite(b, sb);
    });
}

// Grows the box about its own centre, so 2 to 6 becomes 0 to 8, and holds it within the size box.
void box_double(box& b)
{
    const double half = 0.5 * RES_size();
    interval* axes[3] = {&b.x, &b.y, &b.z};
    bool stuck = true;
    for (interval* i : axes) stuck = stuck && std::fabs(0.5 * std::fabs(i->high - i->low) - half) <= RES_linear();
    // Reached when all three axes already span the size box. Failing here is what stops the retry
    // loop in REC__extend_track_spines once there is no room left to grow.
    if (stuck) fail("box_double", REC_code_corrupt, "spine box cannot be made bigger than size box\n");
    bool outside = false;
    for (interval* i : axes) {
        double lo = std::fmin(i->low, i->high), hi = std::fmax(i->low, i->high);
        const double w = 0.5 * (hi - lo);
        lo -= w, hi += w;
        i->low = lo, i->high = hi;
        outside = outside || std::fabs(lo) > half || std::fabs(hi) > half;
    }
    if (outside) {
        ERR_report("REC", file_label, "box_double", ERR_warning, 0, "spine box doubled outside size box\n");
        // One axis leaving the size box sets all three to its full extent, so the next call finds
        // the box stuck and fails.
        b = {{-half, half}, {-half, half}, {-half, half}};
    }
}

// Extends the spines of the blends under `g`, and of `g` itself, over the
// box.
void extend_spine(const box& b, node* g)
{
    // Because dependents come first, a blend built on another blend is extended after the one it
    // rests on.
    std::unordered_set<node*> met;
    visit_blend_family(g, met, [&](node* d) {
        if (DS_node_type(d) != BLENDED_EDGE_nt) return;
        // Code 5 is reported as a mild error and the walk goes on to the remaining blends.
        if (CNS_extend_blend_spine(d, b) == 5)
            ERR_report("REC", file_label, "extend_spine", ERR_mild_internal, 0, "CON failed to extend spine of $node in $b\n",
                       d, b);
    });
}

}  // namespace

void REC__extend_track_spines(node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return;
    auto* ix = reinterpret_cast<INTERSECTION_s*>(curve);
    // A curve on no blend with a spine to extend keeps the chart it gets,
    // or none: growing spines cannot help it.
    box b = null_box;
    // The chart is tried before anything is extended, so a curve that already charts leaves its
    // surfaces untouched. Each failure doubles the box and extends the blends under both surfaces:
    // a spine box of 0 to 10 on an axis gives -5 to 15, then -15 to 25, while that fits the size
    // box.
    while (MAR_chart(ix, 1) != 0) {
        // The spines are measured on the first failure only; later rounds double the box already
        // held. If it is still null after measuring, there is no spine worth growing and the
        // function gives up quietly.
        if (b.x.high == NULL_DOUBLE) box_of_spines(b, curve);
        if (b.x.high == NULL_DOUBLE) return;
        box_double(b);
        extend_spine(b, GDS_read_nth_dependent(curve, INTERSECTION_nt, 1));
        extend_spine(b, GDS_read_nth_dependent(curve, INTERSECTION_nt, 2));
    }
}

// Extends the spine of each blended-edge face far enough to cover that face, using a box gathered
// from the edges of all its loops.
void REC__extend_body_spines(BODY_s* body)
{
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                if (f->surface == nullptr || DS_node_type(f->surface) != BLENDED_EDGE_nt) continue;
                box fb = null_box;
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    HALFEDGE_s* h = l->halfedge;
                    int guard = 0;
                    do {
                        // Halfedges without an edge contribute nothing to the box.
                        if (h->edge != nullptr) {
                            box eb = null_box;
                            if (BOX_topol_item(&eb, reinterpret_cast<node*>(h->edge), 0) != 0)
                                REC__fail(file_label, "box_edge", ERR_severe, 0, "failed to box corrupt edge $node\n",
                                          reinterpret_cast<node*>(h->edge));
                            MAT_box_unite(fb, eb);
                        }
                        h = h->forward;
                    } while (h != nullptr && h != l->halfedge && ++guard < 10000000);
                }
                const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(f->surface);
                // The edges alone may not reach the spine, which lies off the surface, so the box
                // grows by twice the size of the first range: -3 widens it by 6 on every side.
                widen(fb, 2.0 * std::fabs(blend->range[0]));
                extend_spine(fb, f->surface);
            }
}
