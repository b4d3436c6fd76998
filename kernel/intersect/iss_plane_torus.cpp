// A plane against a torus. By the angle between the plane's normal and the
// torus axis: a plane across the axis cuts circles about it in closed form;
// a plane parallel to the axis cuts two meridian circles when it holds the
// axis, and otherwise goes to the general method, whose loops that start
// and end at one terminator with nearly one tangent (sharp teardrops) are
// then split in two; an oblique plane always goes to the general method,
// told first of the touching points and the torus's singular points.
//
// Invariants: results are only added to the lists; the curves and pieces a
// teardrop split replaces are unlinked before they are deleted, and the
// walks over curves and pieces visit only what was there when they began;
// the relaxation-range lock is held only while the two ephemerals are read,
// and only when worker threads run.
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* perp_file_label = "ISS_PLANE_TORUS_PERP";

constexpr int rel_range_lock = 38;
// Tangents at the ends of a loop whose cross product is shorter than this
// make a sharp teardrop.
constexpr double sharp_tangent_cross = 0.003;

node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

node* new_circle(vector centre, vector normal, double radius, int storage)
{
    return as_node(GDS_create_circle(centre, normal, radius, storage, null_vector));
}

// A new cvec on the circle at the point, relaxed onto it.
cvec* cvec_on_circle(node* circle, vector point)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, circle, point);
    cvec relaxed{};
    int code = 0;
    // A failed relaxation still yields a mark: the cvec is then made from the point as given, with
    // no parameter, so the caller has an entry for each point.
    if (REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) return QCU_new_cvec(circle, relaxed.pvec, relaxed.t);
    return QCU_new_cvec(circle, point, NULL_DOUBLE);
}

// Count may be at most 2, the size of the local array. Each point is first relaxed onto the
// circle, so the marks carry the circle's own parameter where the relaxation succeeds.
void mark_singular_points(node* circle, const vector* points, int count)
{
    cvec* marks[2] = {nullptr, nullptr};
    for (int i = 0; i < count; ++i) marks[i] = cvec_on_circle(circle, points[i]);
    ISS_attach_extra(0, count, marks, circle);
}

// Plain copies of the torus values. The major radius may be negative, and the cases below test for
// it: the spine circle then has radius |major|, and cuts that belong to the outer part of the tube
// are dropped.
struct torus_data {
    vector centre;
    vector axis;
    double major;
    double minor;
};

torus_data torus_of(node* torus)
{
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    return {t->centre, t->axis, t->major_radius, t->minor_radius};
}

// Whether a relaxation range is set for the thread on the surface.
bool has_relaxation_range(node* surface, int thread)
{
    const auto* range = static_cast<const REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
    // Each thread has its own slot in the ephemeral, so a surface without the ephemeral, or a
    // thread number outside the table, counts as having no range.
    if (range == nullptr || thread < 0 || thread >= PTH_thread_count) return false;
    const REL_range_slot& slot = range->slot[thread];
    return !interval_is_null(slot.u_extent) || !interval_is_null(slot.v_extent);
}

// The touching point on the tube nearest the plane point F, from the spine
// point D.
vector tube_point(vector f, vector d, double minor) { return d + minor * MAT_normalise(f - d); }

// The piece's ends coincide.
bool closed_piece(const ISS_segment* piece)
{
    return ISS__points_coincide(piece->start->pvec, piece->end->pvec, RES_linear());
}

// Matches by the addresses of the two cvecs, not by position, so two pieces with equal ends are
// not confused. A null start ends the walk as well as a null link, because an empty list is a
// first piece with no start.
ISS_segment* find_piece(ISS_segment* first, const cvec* start, const cvec* end)
{
    for (ISS_segment* p = first; p != nullptr && p->start != nullptr; p = p->next)
        if (p->start == start && p->end == end) return p;
    return nullptr;
}

void report_split()
{
    ERR_report(module_name, perp_file_label, "split_sharp_teardrops", ERR_warning, 0, "Split teardrop in two");
}
}  // namespace

// The snapped vectors serve only to choose the case; each handler reads the plane and torus values
// again. Parallel directions must be taken out first, since the general handler divides by the
// length of cross(n, a). The second test compares squares, so it does not matter which way the
// axis points.
int ISS__plane_torus(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, box b, int storage)
{
    const vector n = ISS__snapped(reinterpret_cast<PLANE_s*>(plane)->normal);
    const vector a = ISS__snapped(torus_of(torus).axis);
    if (ISS__directions_parallel(n, a)) return ISS__plane_torus_circles(lists, stack, plane, torus, storage);
    const double na = dot(n, a);
    if (na * na <= RES_angular_squared()) return ISS__plane_torus_perp(lists, stack, plane, torus, b, storage);
    return ISS__plane_torus_general(lists, stack, plane, torus, b, storage);
}

// The plane cuts the tube at radii major + k and major - k, where k = sqrt(minor² - d²) and d is
// the height of the plane above the centre. With major 5, minor 2 and d 0, k is 2 and the circles
// have radii 7 and 3; with d 2 they merge into one touching circle of radius 5.
int ISS__plane_torus_circles(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const torus_data t = torus_of(torus);
    const vector n = p->normal;
    const vector q = ISS__foot_on_plane(t.centre, p->pvec, n);
    const double d = length_of(q - t.centre);
    const double e = t.minor - d;
    if (ISS__within_linear(e)) {
        // At the touching height k is zero and both radii equal the major radius, so a negative
        // one leaves nothing to build.
        if (t.major < 0.0) return ISS_code_none;
        node* circle = new_circle(q, t.axis, t.major, storage);
        ISS_attach_extra(1, 0, nullptr, circle);
        ISS_append_results(lists, circle);
        return ISS_code_curves;
    }
    // Past this line d is less than the minor radius by more than the tolerance, so the root below
    // has a positive argument.
    if (e < 0.0) return ISS_code_none;
    const double k = AGA_sqrt(t.minor * t.minor - d * d);
    const double outer = t.major + k, inner = t.major - k;
    const int s1 = ISS__tolerant_sign(outer), s2 = ISS__tolerant_sign(inner);
    // One radius is negative and has no circle. Major 1, minor 3 and d 0 give k = 3 and radii 4
    // and -2, so only the circle of radius 4 is made.
    if (s1 * s2 == -1) {
        ISS_append_results(lists, new_circle(q, n, outer > 0.0 ? outer : inner, storage));
        return ISS_code_curves;
    }
    if (s1 * s2 == 0) {
        // The plane passes where the tube meets the axis.
        lists->isolated_points = ISS__point_pair(stack, plane, q, torus, q, 2);
        // One radius has shrunk to the point q; the other decides whether a circle goes with it.
        // Major 3, minor 5 and d 4 give k = 3 and radii 6 and 0: a point and a circle. With major
        // -3 the radii are 0 and -6, and the point stands alone.
        const double other = s1 == 0 ? inner : outer;
        if (other > 0.0) {
            ISS_append_results(lists, new_circle(q, n, other, storage));
            return ISS_code_curves_points;
        }
        return ISS_code_points;
    }
    if (s1 < 0) return ISS_code_none;
    ISS_append_results(lists, new_circle(q, n, outer, storage));
    // The inner circle takes the reversed normal and so runs the other way round from the outer
    // one: the torus normal leans towards the axis there and away from it on the outer circle.
    ISS_append_results(lists, new_circle(q, -n, inner, storage));
    return ISS_code_curves;
}

// The distance d of the centre from the plane is compared with 0, R + r and R - r in turn. For R =
// 5 and r = 2, d = 7 is a single touching point and anything beyond it is empty, d = 3 touches the
// inside of the ring and gives a terminator, d = 4 goes to the general method as kind 1, and d = 1
// as kind 4.
int ISS__plane_torus_perp(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, box b, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const torus_data t = torus_of(torus);
    const vector n = p->normal, c = t.centre;
    const double R = t.major, r = t.minor;
    const vector q = ISS__foot_on_plane(c, p->pvec, n);
    const double d = length_of(q - c);

    if (ISS__within_linear(d)) {
        // The plane holds the axis: two meridian circles.
        const vector w = MAT_normalise(cross(t.axis, n));
        // The vector w is a unit vector across the axis and within the plane, so both centres lie
        // on the spine and both circles in the plane.
        node* first = new_circle(c + R * w, n, r, storage);
        node* second = new_circle(c - R * w, n, r, storage);
        ISS_append_results(lists, first);
        ISS_append_results(lists, second);
        // The two circles are apart when r < R, meet at the centre when r equals R within
        // tolerance, and cross on the axis when r > R. Only the last two need terminators and
        // marks.
        const double delta = R - r;
        if (!ISS__within_linear(delta) && r <= R) return ISS_code_curves;
        if (!ISS__within_linear(delta)) {
            // The crossing points lie k along the axis on either side of the centre: for R = 3 and
            // r = 5, k is 4. Both circles pass through both points, so each circle gets both
            // marks.
            const double k = AGA_sqrt(r * r - R * R);
            const vector apexes[2] = {c + k * t.axis, c - k * t.axis};
            for (const vector& x : apexes)
                ISS__append_pairs(&lists->terminator_points,
                                  ISS__point_pair(stack, plane, ISS__foot_on_plane(x, p->pvec, n), torus, x, 2));
            mark_singular_points(first, apexes, 2);
            mark_singular_points(second, apexes, 2);
            return ISS_code_curves;
        }
        ISS__append_pairs(&lists->terminator_points, ISS__point_pair(stack, plane, q, torus, c, 2));
        mark_singular_points(first, &q, 1);
        mark_singular_points(second, &q, 1);
        return ISS_code_curves;
    }

    const double e = d - (R + r);
    if (ISS__within_linear(e)) {
        // The division by d relies on the branch above, which has already returned for a d within
        // tolerance of zero.
        lists->isolated_points = ISS__point_pair(stack, plane, q, torus, c + ((R + r) / d) * (q - c), 0);
        return ISS_code_points;
    }
    if (e > 0.0) return ISS_code_none;
    ISS_given_data known{0, 4, nullptr, nullptr};
    const double e2 = d - (R - r);
    if (ISS__within_linear(e2)) {
        ISS__append_pairs(&lists->terminator_points,
                          ISS__point_pair(stack, plane, q, torus, c + ((R - r) / d) * (q - c), 0));
        known.flag = 0;
        known.kind = 3;
    } else {
        // No touching point was recorded in this branch, and flag 1 goes with that; the branch
        // above leaves the flag 0 beside the terminator it has added.
        known.flag = 1;
        known.kind = e2 < 0.0 ? 4 : 1;
    }
    const int code = ISS__handlers_general(lists, stack, plane, torus, b, &known, storage);
    // The split works on the curves the general method has just left, so it must follow that call.
    // It is skipped when the caller asked for the curve between given points.
    if (ISS__which_caller(stack) != ISS_caller_between_pvecs) split_sharp_teardrops(stack->top->results, lists);
    return code;
}

// Needs a normal and an axis that are neither parallel nor perpendicular, as the dispatcher
// ensures. Singular points of the torus are looked for first, then the tube is measured at the
// spine points nearest to and farthest from the plane. Each branch sets the known record or
// returns a closed answer.
int ISS__plane_torus_general(ISS_lists* lists, ISS_stack* stack, node* plane, node* torus, box b, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const torus_data t = torus_of(torus);
    const vector n = p->normal, c = t.centre, a = t.axis;
    const double R = t.major, r = t.minor;
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    // Captures by reference, so the general method receives the flag and kind as the branch has
    // left them; they must be set before this is called.
    auto general = [&] { return ISS__handlers_general(lists, stack, plane, torus, b, known, storage); };

    bool no_range = true;
    {
        PTH_lock_scope lock(rel_range_lock, module_name, "ISS__plane_torus_general");
        no_range = !has_relaxation_range(plane, stack->thread) && !has_relaxation_range(torus, stack->thread);
    }

    // With equal radii the tube closes up at the centre. If the plane passes through it, the
    // centre is recorded as a point pair, with no parameters given on the torus.
    if (ISS__within_linear(R - r)) {
        svec on_plane{};
        if (COI_pvec_surface(&on_plane, c, plane)) {
            svec* s1 = QCU_new_svec(plane, on_plane.pvec, on_plane.u, on_plane.v);
            svec* s2 = QCU_new_svec(torus, c, NULL_DOUBLE, NULL_DOUBLE);
            const int side = 2;
            lists->isolated_points = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
            known->kind = 1;
            return general();
        }
    }
    if (r > R) {
        // The tube crosses itself on the axis at distance k from the centre, 4 for R = 3 and r =
        // 5. A plane through either point is dealt with here, before the touching tests.
        const double k = AGA_sqrt(r * r - R * R);
        svec probe{};
        if (COI_pvec_surface(&probe, c + k * a, plane) || COI_pvec_surface(&probe, c - k * a, plane)) {
            ISS__plane_torus_sings(lists, known, stack, plane, torus, b, storage);
            return general();
        }
    }

    const vector q = ISS__foot_on_plane(c, p->pvec, n);
    const vector w = q - c;
    const double d = length_of(w);
    int side = 1;
    if (!ISS__within_linear(d)) {
        const double cosine = dot(ISS__snapped((1.0 / d) * w), ISS__snapped(n));
        // Since w is normal to the plane, the sign of the cosine tells on which side of the centre
        // the plane lies. This turns g towards the plane, so that d1 is the near spine point and
        // d2 the far one. When the centre is on the plane, either choice will do and 1 stands.
        side = cosine * cosine > RES_angular_squared() ? (cosine > 0.0 ? 1 : -1) : 0;
    }
    // This is the part of the plane normal at right angles to the axis, at unit length: for an
    // axis along z and a normal (0.6, 0, 0.8) it is the x direction.
    const vector g = MAT_normalise(cross(a, cross(n, a)));
    const vector d1 = c + (std::fabs(R) * side) * g;
    const vector d2 = c - (std::fabs(R) * side) * g;
    const vector f1 = ISS__foot_on_plane(d1, p->pvec, n);
    const vector f2 = ISS__foot_on_plane(d2, p->pvec, n);
    // Negative when the plane cuts the tube at that spine point, zero when it touches, positive
    // when it misses.
    const double h1 = length_of(f1 - d1) - r;
    const double h2 = length_of(f2 - d2) - r;
    // The plane meets the torus's equatorial plane in a line at distance d / |n × a| from the
    // centre; reach is how far that line lies outside the outer equator. With |n × a| = 0.6, R =
    // 5, r = 2 and d = 3 the line is 5 away and reach is -2; h1 is then -2 and h2 is 4, which
    // selects kind 1.
    const double reach = d / length_of(cross(n, a)) - std::fabs(R) - r;
    const int s1 = ISS__tolerant_sign(h1), s2 = ISS__tolerant_sign(h2);

    if (ISS__within_linear(reach) || reach < 0.0) {
        if (s1 * s2 == -1) {
            known->flag = 1;
            known->kind = 1;
        } else if (s1 == 0 && s2 == 0) {
            ISS__append_pairs(&lists->terminator_points,
                              ISS__point_pair(stack, plane, f1, torus, tube_point(f1, d1, r), 0));
            ISS__append_pairs(&lists->terminator_points,
                              ISS__point_pair(stack, plane, f2, torus, tube_point(f2, d2, r), 0));
            // Both spine points touch at once, as when d = 0 and R |n × a| = r, the plane of the
            // Villarceau circles. Both points go in as terminators.
            known->kind = 3;
        } else if (s1 == 0) {
            ISS__plane_torus_touch(lists, known, stack, plane, torus, f1, d1);
        } else if (s2 == 0) {
            ISS__plane_torus_touch(lists, known, stack, plane, torus, f2, d2);
        } else {
            // The test on r comes first and the one on R before the root, so the root is taken
            // only for 0 <= R < r. It asks whether the plane passes nearer to the centre than the
            // self-crossing points do. A relaxation range on either surface rules this case out.
            const bool expect_loops =
                r > R && no_range && (R < 0.0 || AGA_sqrt(r * r - R * R) - d > RES_linear());
            known->flag = 1;
            known->kind = expect_loops ? 1 : 4;
        }
        return general();
    }

    // Here the whole torus lies on one side of the plane, so a touch at the near spine point is an
    // isolated point. The same zero of h1 with a negative reach is a touch from inside the ring,
    // where curves pass through, and so a terminator.
    if (ISS__within_linear(h1)) {
        if (R < 0.0) return ISS_code_none;
        lists->isolated_points = ISS__point_pair(stack, plane, f1, torus, tube_point(f1, d1, r), 0);
        return ISS_code_points;
    }
    if (h1 > 0.0) return ISS_code_none;
    if (R < 0.0) {
        known->flag = 1;
        known->kind = 1;
        return general();
    }
    if (ISS__within_linear(h2)) {
        ISS__append_pairs(&lists->terminator_points,
                          ISS__point_pair(stack, plane, f2, torus, tube_point(f2, d2, r), 0));
        known->kind = 3;
        return general();
    }
    known->flag = 1;
    // With |n × a| = 0.1, R = 5 and r = 2, d = 1 gives h2 = -0.5 and kind 4, while d = 1.8 gives
    // h2 = 0.3 and kind 1; d = 1.5 is the touch handled above.
    known->kind = h2 < 0.0 ? 4 : 1;
    return general();
}

// Resets the whole known record before adding the one terminator. The two points must be distinct,
// because the tube point is found by normalising their difference; here they are about r apart.
void ISS__plane_torus_touch(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, node* plane, node* torus,
                            vector at_plane, vector spine)
{
    known->flag = 0;
    known->kind = 3;
    known->known_terminators = nullptr;
    known->given_pairs = nullptr;
    const double r = torus_of(torus).minor;
    ISS__append_pairs(&lists->terminator_points,
                      ISS__point_pair(stack, plane, at_plane, torus, tube_point(at_plane, spine, r), 0));
}

void ISS__plane_torus_sings(ISS_lists* lists, ISS_given_data* known, ISS_stack* stack, node* plane, node* torus,
                            box b, int storage)
{
    known->kind = 3;
    // The torus goes before the plane in this call, the reverse of the order given to the general
    // method.
    ISS__process_sings(lists, known, stack, torus, plane, b, storage);
}

// Accepts only an intersection curve whose two limits are both of type 'T' and coincide. Both
// handed tangents are taken at the start parameter; they must point the same way, and their cross
// product must be short.
bool is_sharp_teardrop(node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return false;
    auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
    if (x->start == nullptr || x->end == nullptr || x->start->type != 'T' || x->end->type != 'T') return false;
    const hvec start = GDS_hvecs(x->start->hvec)[0];
    const hvec end = GDS_hvecs(x->end->hvec)[0];
    if (!ISS__points_coincide(start.pvec, end.pvec, RES_linear())) return false;
    cvec at{};
    QCU_set_cvec(&at, curve, start.pvec, start.t);
    vector forward{}, backward{};
    if (QCU_handed_tangent(&forward, &at, true) != 0) return false;
    if (QCU_handed_tangent(&backward, &at, false) != 0) return false;
    if (dot(forward, backward) <= 0.0) return false;
    return length_of(cross(forward, backward)) < sharp_tangent_cross;
}

// Trims two copies of the curve at its middle and leaves the original alone; removing it is up to
// the caller. The outputs are written only on success, with the first half always holding the
// start and the second the end.
bool split_teardrop(node** first_half, node** second_half, node* curve)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    cvec middle{};
    if (QCU_mid_cvec(&middle, &start, &end, 0) == 4) return false;
    const int permanence = DS_node_permanence(curve);
    node* first = GDS_plagiarize(curve, permanence);
    node* second = GDS_plagiarize(curve, permanence);
    const bool forward = ISS__sense(curve) != '-';
    auto trim = [](node* copy, const cvec& from, const cvec& to) {
        // A cvec names its curve, so the bounds are set afresh on the copy instead of being passed
        // on from the original.
        cvec low{}, high{};
        QCU_set_cvec(&low, copy, from.pvec, from.t);
        QCU_set_cvec(&high, copy, to.pvec, to.t);
        const int trimmed = CNS_trim_intersection_chart(reinterpret_cast<INTERSECTION_s*>(copy), &low, &high, 0);
        return trimmed == 0 || trimmed == 1;
    };
    // For a reversed curve each pair of bounds is swapped before trimming. If either trim fails
    // both copies are deleted, even one already trimmed.
    const bool made = forward ? trim(first, start, middle) && trim(second, middle, end)
                              : trim(first, middle, start) && trim(second, end, middle);
    if (!made) {
        GDS_delete_node(first);
        GDS_delete_node(second);
        return false;
    }
    // The copies take no place in any chain yet.
    ISS__next_curve(first) = nullptr;
    ISS__next_curve(second) = nullptr;
    *first_half = first;
    *second_half = second;
    return true;
}

void split_sharp_teardrops(ISS_segment* first, ISS_lists* lists)
{
    // Without pieces the loops are looked for among the result curves; otherwise only the pieces
    // are worked on.
    if (first == nullptr || first->start == nullptr) {
        std::vector<node*> curves;
        for (node* c = lists->result_curves; c != nullptr; c = ISS__next_curve(c)) curves.push_back(c);
        for (node* curve : curves) {
            node* half_1 = nullptr;
            node* half_2 = nullptr;
            if (!is_sharp_teardrop(curve) || !split_teardrop(&half_1, &half_2, curve)) continue;
            report_split();
            ISS_remove_result(lists, curve);
            GDS_delete_node(curve);
            ISS_append_results(lists, half_1);
            ISS_append_results(lists, half_2);
        }
        return;
    }
    // The pieces as they stand; removing the first piece moves the second
    // into its place, so each is found again by its cvecs when it goes.
    struct piece_ends {
        cvec* start;
        cvec* end;
        // The flags are copied because they are still needed after the piece they came from has
        // been removed.
        unsigned char flag;
        unsigned char start_flag;
        unsigned char end_flag;
    };
    std::vector<piece_ends> pieces;
    for (ISS_segment* p = first; p != nullptr && p->start != nullptr; p = p->next)
        pieces.push_back({p->start, p->end, p->check_duplicates, p->start_at_terminator, p->end_at_terminator});
    for (const piece_ends& piece : pieces) {
        ISS_segment probe{piece.start, piece.end, 0, 0, 0, nullptr};
        node* curve = piece.start->curve;
        node* half_1 = nullptr;
        node* half_2 = nullptr;
        if (!closed_piece(&probe) || !is_sharp_teardrop(curve) || !split_teardrop(&half_1, &half_2, curve)) continue;
        report_split();
        // These cvecs start empty and are filled in by the bounding calls below, which must come
        // before the pieces are added.
        cvec* s1 = QCU_new_cvec(half_1, null_vector, NULL_DOUBLE);
        cvec* e1 = QCU_new_cvec(half_1, null_vector, NULL_DOUBLE);
        cvec* s2 = QCU_new_cvec(half_2, null_vector, NULL_DOUBLE);
        cvec* e2 = QCU_new_cvec(half_2, null_vector, NULL_DOUBLE);
        CNS_bound_whole_curve(s1, e1, half_1);
        CNS_bound_whole_curve(s2, e2, half_2);
        // The whole loop goes first, so that the duplicate check of the
        // halves does not find them on it.
        if (ISS_segment* old = find_piece(first, piece.start, piece.end)) ISS_remove_curve_segment(first, old);
        // The old end flags stay on the outer ends, and the new ends at the middle get 0: a loop
        // flagged 1 and 1 becomes halves flagged 1, 0 and 0, 1.
        ISS_add_curve_segment(first, s1, e1, piece.flag, piece.start_flag, 0, nullptr);
        ISS_add_curve_segment(first, s2, e2, piece.flag, 0, piece.end_flag, nullptr);
    }
}
