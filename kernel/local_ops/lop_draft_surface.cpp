// LOP_DRAFT_SURFACE: the draft surface of a drafted face, through the
// face's reference curve (a reference edge, or where a parting surface meets
// the face) at the draft angle to the draft direction, and the small
// enquiries of the draft: reference edges in loop order, whether two normals
// are parallel and whether an edge lies on a surface; and the split of a
// face with several reference edges into one piece per reference.
//
// Invariants:
//  - the ruling distances handed to the constructor never leave the
//    modelling size along the draft direction;
//  - a face whose draft surface folds over itself is marked with a
//    self-intersection face record unless the caller asked to be told;
//  - with a null tolerance the constructor is asked once; otherwise at half
//    and at the whole tolerance.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_DRAFT_SURFACE";
constexpr int walk_limit = 100000;
// The cosine of 0.2 degrees.
constexpr double parallel_cosine = 0.9999939076578;

// While this is null the draft surfaces made here come from CNS_draft_surface; a seam set through
// LOP__set_draft_surface_seam takes over every such call and must answer with the same CNS_draft_
// codes, since get_draft_surface branches on them.
LOP_draft_surface_maker draft_surface_seam = nullptr;

int make_draft_surface(node** surface, double* parameter, bool* has_parameter, const cvec* start, const cvec* end,
                       vector direction, double angle, bool side, double fitting, double low, double high)
{
    if (draft_surface_seam != nullptr)
        return draft_surface_seam(surface, parameter, has_parameter, start, end, nullptr, direction, angle, side,
                                  fitting, low, high);
    return CNS_draft_surface(surface, parameter, has_parameter, start, end, nullptr, direction, angle, side, fitting,
                             low, high);
}

vector low_corner(const box& b) { return {b.x.low, b.y.low, b.z.low}; }
vector high_corner(const box& b) { return {b.x.high, b.y.high, b.z.high}; }

// How far the box reaches along the unit direction.
double reach_along(const box& b, vector d)
{
    // Projects the three box edges on the direction and adds their lengths, so the sign of a
    // component doesn't matter. A box of 2 by 3 by 4 along (0.6, 0, 0.8) reaches 1.2 + 0 + 3.2 =
    // 4.4. With a direction that isn't of unit length the result is scaled by that length.
    return std::fabs(d.x) * (b.x.high - b.x.low) + std::fabs(d.y) * (b.y.high - b.y.low) +
           std::fabs(d.z) * (b.z.high - b.z.low);
}

// The surfaces a draft can be made about: where one of them meets the
// face's surface is the reference curve. Other surfaces (pipes, blend
// boundaries and overlaps, vertex blends, silhouettes, composites,
// parametric surfaces) are refused like any other unknown reference.
bool is_parting_surface_type(int type)
{
    switch (type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt:
    case OFFSET_SURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

// Clears rounding noise, so that components smaller than RES_small can't add up to a false angle
// in the cross product of normals_parallel.
double snapped(double x) { return std::fabs(x) < RES_small ? 0.0 : x; }
vector snapped(vector v) { return {snapped(v.x), snapped(v.y), snapped(v.z)}; }

}  // namespace

// Returns the seam that was in force so that the caller can put it back afterwards; passing null
// restores the ordinary constructor.
LOP_draft_surface_maker LOP__set_draft_surface_seam(LOP_draft_surface_maker seam)
{
    LOP_draft_surface_maker old = draft_surface_seam;
    draft_surface_seam = seam;
    return old;
}

// Expects unit normals, since both tests read an angle straight from a product. Opposite normals
// count as parallel in both: their cross product is zero and the cosine is taken without its sign.
// Two planes are held to the angular resolution, while any other pair, or a null surface, gets the
// looser 0.2 degree test.
bool normals_parallel(vector n1, vector n2, node* s1, node* s2)
{
    if (s1 != nullptr && s2 != nullptr && DS_node_type(s1) == PLANE_nt && DS_node_type(s2) == PLANE_nt) {
        const vector c = snapped(cross(snapped(n1), snapped(n2)));
        // For unit normals the squared length of the cross product is the squared sine of the
        // angle, hence the squared tolerance and no square root.
        return dot(c, c) <= RES_angular_squared();
    }
    return std::fabs(dot(n1, n2)) > parallel_cosine;
}

// An exact edge is tested by its curve against the surface at the default closeness; a tolerant
// edge is tested as a tolerant curve within the edge's own tolerance. An edge that yields no curve
// is reported as not on the surface.
bool edge_on_surface(EDGE_s* edge, node* surface, bounded_curve* out)
{
    bool sense = true;
    // Taken from DS_alloc and not from the stack because the bounded curve handed back through
    // `out` may point at these two and has to outlive the call.
    auto* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    auto* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    const bounded_curve plain = QTP_bcurve_of_edge(&sense, start, end, edge, true);
    // Filled before the test, so a caller gets the curve even when the answer is false; its start
    // may then be null.
    if (out != nullptr) *out = plain;
    // NULL_DOUBLE as the edge tolerance marks an exact edge.
    if (edge->tolerance == NULL_DOUBLE) {
        if (plain.start == nullptr) return false;
        return COI_cvecs_surface_apprx(plain.start, plain.end, surface);
    }
    tol_bounded_curve piece{};
    tol_cvec ts{}, te{};
    if (QTP_tol_bcurve_of_edge(&piece, &sense, &ts, &te, edge, true) == nullptr || piece.start == nullptr)
        return false;
    return COI_bcurve_surface_apprx(&piece, surface, edge->tolerance, 0);
}

// Returns 0 with the halfedges appended to `out` in loop order, or 1 with `out` untouched, as
// nothing is appended until the whole walk has succeeded. The edges must form one unbroken run in
// a single loop of the face, but may be listed in any order.
int order_halfedges(LIST_s* out, LIST_s* edges, FACE_s* face)
{
    constexpr const char* routine = "order_halfedges";
    const int n = LIS_length(edges);
    // An empty list fails without an error report, and preprocess_multiple_references passes that
    // failure on.
    if (n == 0) return 1;
    std::vector<EDGE_s*> listed;
    for (int i = 1; i <= n; ++i) listed.push_back(reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, i)));
    const auto is_listed = [&](const EDGE_s* e) { return std::find(listed.begin(), listed.end(), e) != listed.end(); };
    // With a null loop a halfedge in any loop of the face will do; with a loop given it must be in
    // that very loop.
    const auto in_face = [&](const EDGE_s* e, const LOOP_s* loop) -> HALFEDGE_s* {
        for (HALFEDGE_s* h : EUL__ring_of(e))
            if (h->loop != nullptr && (loop != nullptr ? h->loop == loop : h->loop->face == face)) return h;
        return nullptr;
    };
    HALFEDGE_s* first = in_face(listed.front(), nullptr);
    if (first == nullptr) {
        ERR_report(module_name, file_label, routine, 4, 0, "Edge ref must lie in face");
        return 1;
    }
    // The loop runs on after a bad edge so that each one gets its own report before the routine
    // gives up.
    bool all = true;
    for (const EDGE_s* e : listed)
        if (in_face(e, first->loop) == nullptr) {
            ERR_report(module_name, file_label, routine, 4, 0, "Edges not all in same loop");
            all = false;
        }
    if (!all) return 1;

    // Forward while the edges are listed, then, after one step to turn
    // round, backward; as many steps as listed edges.
    std::vector<HALFEDGE_s*> ordered{first};
    HALFEDGE_s* forward = first;
    HALFEDGE_s* backward = first;
    bool turned = false;
    // A run of n edges takes n steps: f found going forward, one to turn, and n - 1 - f going
    // backward. With e2, e1, e3 listed in a loop e1, e2, e3, e4, the walk starts at e2, adds e3,
    // turns at e4, then puts e1 in front, giving e1, e2, e3.
    for (int step = 0; step < n && step < walk_limit; ++step) {
        if (!turned) {
            forward = forward->forward;
            // Meeting the first halfedge again means the whole loop is listed; without this test
            // it would be added twice.
            if (forward != first && is_listed(forward->edge))
                ordered.push_back(forward);
            else
                turned = true;
            continue;
        }
        backward = backward->backward;
        // Running out of listed edges before the n steps are used means there is a gap. For e1 and
        // e3 in a loop of four, the walk turns at e2, finds e4 unlisted going backward and reports
        // it.
        if (backward == first || !is_listed(backward->edge)) {
            ERR_report(module_name, file_label, routine, 4, 0, "Multiple edge references must be adjacent");
            return 1;
        }
        ordered.insert(ordered.begin(), backward);
    }
    for (HALFEDGE_s* h : ordered) LIS_append_pointer(out, h);
    return 0;
}

// Finds the reference curve, decides which side of it the surface leans to, works out how far the
// rulings must run and then asks the constructor. Returns 0 on success and 1 on failure, but a
// face as reference gives 0 with a null surface, so callers test the surface too. The parameter
// and direction flag are written only once the constructor is reached, so callers should
// initialise them. `made` is 1 for an exact surface or one with its apex inside, 0 for a fitted or
// cut back one.
int get_draft_surface(char* made, node** surface, double* parameter, char* direction_flag, replace_data* rd,
                      FACE_s* face, node* reference, vector direction, double angle, double tolerance,
                      const box* given_box, bool reverse, char* self_intersecting, const bounded_curve* given_curve)
{
    constexpr const char* routine = "get_draft_surface";
    *made = 0;
    *surface = nullptr;
    if (self_intersecting != nullptr) *self_intersecting = 0;

    // The reference curve.
    cvec start{}, end{};
    bounded_curve curve{};
    // A given curve takes precedence and the reference is then not looked at, whatever its type.
    if (given_curve != nullptr) {
        curve = *given_curve;
    } else {
        const int type = reference != nullptr ? DS_node_type(reference) : 0;
        if (reference != nullptr && type == FACE_nt) return 0;
        if (reference != nullptr && type == EDGE_nt) {
            bool sense = true;
            curve = QTP_bcurve_of_edge(&sense, &start, &end, reinterpret_cast<EDGE_s*>(reference), true);
        } else if (reference != nullptr && is_parting_surface_type(type) && face->surface != nullptr) {
            ISS_segment found{};
            ISS_svec_pair* isolated = nullptr;
            ISS_svec_pair* terminators = nullptr;
            const int got =
                ISS_intersect(&found, &isolated, &terminators, reference, face->surface, RES_size_box(), 3, nullptr,
                              nullptr);
            // Isolated points alone give nothing to draft from, so an answer without a curve
            // counts as no intersection.
            if ((got != ISS_code_curves && got != ISS_code_curves_points) || found.start == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, " The surfaces don't intersect");
                return 1;
            }
            curve = {found.start, found.end};
        } else {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Reference entity type not implemented yet");
            LOP__add_err_topol(rd, reference, 0);
            return 1;
        }
    }
    if (curve.start == nullptr || curve.end == nullptr) return 1;
    // Local copies, so the calls below can take plain pointers without touching the caller's
    // curve.
    cvec cs = *curve.start, ce = *curve.end;

    // The side of the curve the surface leans to.
    bool side = true;
    cvec mid{};
    vector tangent{}, normal{};
    if (QCU_mid_cvec(&mid, &cs, &ce, 0) != 4 && QCU_tangent(&tangent, &mid) == 0 &&
        QTP_face_normal_at_pvec(&normal, mid.pvec, LOP_as_node(face)) == 1)
        side = dot(normal, cross(tangent, direction)) < 0;
    // The constructor is handed the size of the angle without its sign, so a negative angle has to
    // be expressed by swapping the side. Angles within the angular resolution of zero don't swap
    // it.
    if (angle < -RES_angular()) side = !side;

    // Ruling distances along the direction, within the modelling size.
    double lower = 0.0, upper = 1.0;
    box face_box{}, curve_box{};
    // A given box whose low x is NULL_DOUBLE counts as absent, and the face is then measured here.
    const bool have_face_box =
        given_box != nullptr && given_box->x.low != NULL_DOUBLE
            ? (face_box = *given_box, true)
            : BOX_topol_item(&face_box, LOP_as_node(face), 0) == 0;
    if (have_face_box && QCU_box(&curve_box, &cs, &ce, false) == 0) {
        const double fl = dot(low_corner(face_box), direction), fh = dot(high_corner(face_box), direction);
        const double cl = dot(low_corner(curve_box), direction), ch = dot(high_corner(curve_box), direction);
        lower = std::min(fl, fh) - std::max(cl, ch);
        // When the face lies wholly to one side of the curve, the limit on the other side is
        // pulled back just past the curve, so the range still contains the curve itself.
        if (lower > 0) lower = -RES_linear();
        upper = std::max(fl, fh) - std::min(cl, ch);
        if (upper < 0) upper = RES_linear();
        // Dividing by the cosine turns a height along the direction into a length along a ruling
        // tilted by the angle, and 1.2 adds a fifth as margin. At 60 degrees the factor is 2.4, so
        // -4 and 6 become -9.6 and 14.4. Near a right angle the factor is enormous, which is why
        // the clamp comes after the scaling.
        const double factor = 1.2 / std::cos(angle);
        const double limit = reach_along(RES_size_box(), direction);
        lower = std::clamp(lower * factor, -limit, limit);
        upper = std::clamp(upper * factor, -limit, limit);
    }

    // With a tolerance of 0.01 the first try fits to 0.005; if the fit fails, 0.005 + 0.005 still
    // is within the tolerance and the second try uses 0.01. A further failure ends with result 1.
    // A null tolerance stays null and rules out the second try.
    double fitting = tolerance == NULL_DOUBLE ? NULL_DOUBLE : 0.5 * tolerance;
    const double step = tolerance == NULL_DOUBLE ? NULL_DOUBLE : 0.5 * tolerance;
    int result = 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool has_parameter = false;
        *parameter = NULL_DOUBLE;
        const int answer = make_draft_surface(surface, parameter, &has_parameter, &cs, &ce, direction,
                                              std::fabs(angle), side, fitting, lower, upper);
        *direction_flag = has_parameter ? 1 : 0;
        if (answer == CNS_draft_exact || answer == CNS_draft_fitted) {
            *made = answer == CNS_draft_exact ? 1 : 0;
            result = 0;
        } else if (answer == CNS_draft_apex_inside || answer == CNS_draft_cut_back) {
            *made = answer == CNS_draft_apex_inside ? 1 : 0;
            // A folded surface still counts as a success. A caller that passes `self_intersecting`
            // has to deal with the fold itself, and the face then gets no record.
            if (self_intersecting != nullptr)
                *self_intersecting = 1;
            else
                attach_face_data(face, 0, NULL_DOUBLE);
            result = 0;
        } else if (answer == CNS_draft_fit_failed && fitting != NULL_DOUBLE && fitting + step <= tolerance) {
            // Reached only when the fit failed, as the other answers won't change with a looser
            // fit.
            fitting += step;
            continue;
        } else if (answer != CNS_draft_violated && answer != CNS_draft_fit_failed) {
            // A violated draft or a failed fit is an expected failure and leaves result at 1
            // without a report; only an answer not handled above is reported.
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Unknown enum value from CNS_draft_surface");
        }
        break;
    }
    // Matches the surface's sense to the face's sense and the sign of the angle. The conditions
    // are joined by "or", so there is at most one flip, and `reverse` asks for a flip without
    // undoing one that is due anyway.
    if (*surface != nullptr && ((face->sense == '+' && angle < 0) || (face->sense != '+' && angle >= 0) || reverse))
        GTR_flip_sense(*surface);
    return result;
}

namespace {

// One reference edge's draft surface and the isoparameter line on it that
// holds the reference curve.
struct draft_piece {
    node* surface = nullptr;
    // NULL_DOUBLE means the surface has no isoparameter line along the reference curve.
    double parameter = NULL_DOUBLE;
    // When set, the isoparameter line runs across v; otherwise it runs across u.
    char flag = 0;
};

// Accepts a null halfedge or one without a loop and answers null for both, so callers can compare
// the faces directly.
FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// In a chain of references the same face comes up in two successive pairs, so any earlier trial
// surface is taken off before the new one is set.
void give_trial_surface(FACE_s* f, node* surface)
{
    LOP_remove_trial_su_on_fa(f);
    LOP_set_trial_su_on_fa(f, surface);
}

// The faces-list position of the reference edge, from the parallel lists.
int position_of(LIST_s* edges, LIST_s* positions, const EDGE_s* edge)
{
    for (int k = 1; k <= LIS_length(edges); ++k)
        if (LIS_pointer_at(edges, k) == LOP_as_node(edge)) {
            int at = NULL_INT;
            LIS_get_entries(&at, positions, k, 1);
            return at;
        }
    return NULL_INT;
}

// A reference edge's trial curve beside a split: its own curve while exact,
// else the isoparameter line of its piece's surface on its halfedge.
void give_reference_edge_curve(HALFEDGE_s* h, const draft_piece& piece)
{
    EDGE_s* edge = h->edge;
    // The first curve given wins. An edge in the middle of the chain is visited twice, as second
    // of one pair and first of the next, and the second visit does nothing.
    if (LOP_has_trial_cu_on_ed(edge) || LOP_has_trial_cu_on_he(h)) return;
    if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
        LOP_set_trial_cu_on_ed(edge, edge->curve);
    } else if (piece.parameter != NULL_DOUBLE && piece.surface != nullptr) {
        // This side is about to get a curve of its own, so the other halfedge first gets its
        // present curve as trial curve; otherwise one side of the edge could be left without any.
        if (h->other != nullptr && h->other != h && !LOP_has_trial_cu_on_he(h->other))
            LOP_set_trial_cu_on_he(h->other, h->other->curve);
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, piece.surface);
        const interval across = piece.flag != 0 ? space.v : space.u;
        node* line = CNS_sp_curve_uv_line(piece.surface, piece.parameter, across.low, across.high, piece.flag != 0,
                                          DS_temporary);
        if (line != nullptr) LOP_set_trial_cu_on_he(h, trimmed_whole_curve(line));
    }
    const FACE_s* f = face_of(h);
    const FACE_s* g = h->other != nullptr ? face_of(h->other) : nullptr;
    // The edge is smooth when the faces on both sides share the very same surface node; this looks
    // at the faces' attached surfaces, not their trial ones.
    LOP_set_edge_smoothness(edge, f != nullptr && g != nullptr && f->surface == g->surface);
}

}  // namespace

// Takes the reference edges in loop order and works on neighbouring pairs: makes both draft
// surfaces, finds the curve where they meet at the common vertex, imprints it on the face and
// gives the two resulting faces their trial surfaces. Three references make the pairs (1, 2) and
// (2, 3), so two splits. A single reference makes no pair and returns 0 without doing anything. On
// failure the splits already made remain in the model.
int preprocess_multiple_references(replace_data* rd, LIST_s* faces, LIST_s* references, FACE_s* face,
                                   LIST_s* reference_edges, LIST_s* positions, vector direction, double angle,
                                   double tolerance)
{
    constexpr const char* routine = "preprocess_multiple_references";
    const int n = LIS_length(reference_edges);
    std::vector<draft_piece> pieces(static_cast<std::size_t>(std::max(n, 0)));
    LIST_s* ordered = LIS_create(LIS_pointer_type, LIS_temporary);
    int result = order_halfedges(ordered, reference_edges, face);
    box face_box{};
    // Measured once before any split, so every draft surface is sized for the whole face and not
    // for a piece already cut down.
    const bool have_box = BOX_topol_item(&face_box, LOP_as_node(face), 0) == 0;
    const box* given = have_box ? &face_box : nullptr;
    // Any other state ends the loop without changing the result, so a return of 0 alone doesn't
    // show that all pairs were done.
    const auto state_ok = [rd] { return rd->state == 0 || rd->state == 15; };
    // Reads the face from the halfedge at the time of the call, because earlier splits may have
    // moved the edge to a new face.
    const auto make = [&](HALFEDGE_s* h, draft_piece& piece) {
        char made = 0;
        return get_draft_surface(&made, &piece.surface, &piece.parameter, &piece.flag, rd, face_of(h),
                                 LOP_as_node(h->edge), direction, angle, tolerance, given, false, nullptr, nullptr) ==
                   0 &&
               piece.surface != nullptr;
    };

    for (int i = 0; result == 0 && i + 1 < n && state_ok(); ++i) {
        auto* a = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(ordered, i + 1));
        auto* b = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(ordered, i + 2));
        draft_piece& first = pieces[static_cast<std::size_t>(i)];
        draft_piece& second = pieces[static_cast<std::size_t>(i) + 1];
        // The second surface of one pair is the first of the next, so after the opening pair one
        // new surface per turn is enough, and both neighbours of a split use the same node.
        if ((i == 0 && !make(a, first)) || !make(b, second)) {
            result = 1;
            break;
        }

        // The point of the vertex between them on both draft surfaces.
        VERTEX_s* v = a->vertex;
        svec on_first{}, on_second{};
        REL_two_su_est_s estimate{};
        int status = 0;
        // The order of the tests matters: both estimates must be filled in, starting from the
        // vertex's point, before REL_to_two_surfaces uses them to find the point common to both
        // surfaces.
        if (v == nullptr || v->point == nullptr ||
            REL_est_parms_on_surface(&estimate.first, first.surface, v->point->pvec, 0, NULL_DOUBLE) == nullptr ||
            REL_est_parms_on_surface(&estimate.second, second.surface, v->point->pvec, 0, NULL_DOUBLE) == nullptr ||
            !REL_to_two_surfaces(&on_first, &on_second, &status, 3, &estimate)) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "REL_to_two_surfaces failed");
            result = 1;
            break;
        }
        vector n1{}, n2{};
        if (QSU_normal(&n1, &on_first, true) != 0 || QSU_normal(&n2, &on_second, true) != 0) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Couldn't find draft surface normals");
            result = 1;
            break;
        }

        // The curve the face splits along.
        const bool parallel = normals_parallel(n1, n2, first.surface, second.surface);
        node* split = nullptr;
        if (parallel) {
            // Parallel surfaces have no clear intersection at the vertex, so the split is a
            // straight line along the part of the direction tangent to the surface, reversed. With
            // normal (0, 0.6, 0.8) and direction (0, 0, 1), taking off 0.8 times the normal leaves
            // (0, -0.48, 0.36); reversed and divided by its length 0.6 it is (0, 0.8, -0.6).
            vector along = -(direction - dot(n1, direction) * n1);
            const double length = std::sqrt(dot(along, along));
            if (length > 0) along = (1.0 / length) * along;
            split = LOP_as_node(GDS_create_line(on_first.pvec, along, DS_permanent));
        } else {
            ISS_segment found{};
            ISS_svec_pair* isolated = nullptr;
            ISS_svec_pair* terminators = nullptr;
            // Starts from the common point just found, so that of several intersection curves the
            // one through the vertex is taken.
            const int got = ISS_intersect_at_pvec(&found, &isolated, &terminators, &on_first, &on_second,
                                                  RES_size_box(), 3);
            if ((got != ISS_code_curves && got != ISS_code_curves_points) || found.start == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "ISS_intersect_at_pvec failed");
                result = 1;
                break;
            }
            split = found.start->curve;
        }

        FACE_s* face_a = face_of(a);
        LIST_s* new_edges = LIS_create(LIS_pointer_type, LIS_temporary);
        if (LOP__imprint_curves(LOP_as_node(face_a), 1, &split, tolerance, new_edges) != 0) {
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Imprint failed");
            result = 1;
            break;
        }
        // The imprint may leave either halfedge in a new face, so both faces are read again; the
        // one read before the call can be out of date.
        face_a = face_of(a);
        FACE_s* face_b = face_of(b);
        // Both edges still in one face means the curve didn't separate them, and one face can't
        // carry two draft surfaces.
        if (face_a == face_b) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Imprinting did not split face");
            result = 1;
            break;
        }
        give_trial_surface(face_a, first.surface);
        give_trial_surface(face_b, second.surface);
        for (const auto& [h, f] : {std::pair{a, face_a}, std::pair{b, face_b}}) {
            // The piece that kept the original face already has its place in the list; the other
            // replaces the entry belonging to its reference edge.
            if (f == face) continue;
            const int at = position_of(reference_edges, positions, h->edge);
            if (at != NULL_INT && at >= 1 && at <= LIS_length(faces)) LIS_put_entries(faces, &f, at, 1, 2);
        }
        for (int k = 1; k <= LIS_length(new_edges); ++k) {
            auto* e = reinterpret_cast<EDGE_s*>(LIS_pointer_at(new_edges, k));
            for (HALFEDGE_s* h : EUL__ring_of(e)) {
                FACE_s* f = face_of(h);
                // An imprint can cut off further pieces beside the two wanted. Such a face takes
                // the first surface and is appended to both lists together, which keeps `faces`
                // and `references` in step.
                if (f == nullptr || f == face_a || f == face_b) continue;
                give_trial_surface(f, first.surface);
                LIS_append_pointer(faces, f);
                LIS_append_pointer(references, face_a);
            }
            LOP_set_edge_trial_curve(e, split);
            LOP_set_edge_smoothness(e, parallel);
        }
        // The vertex lies on both draft surfaces and stays where it is, unless an earlier step
        // already gave it a trial point.
        if (!LOP_has_trial_pt_on_vx(v)) LOP_set_trial_pt_on_vx(v, LOP_as_node(v->point));
        give_reference_edge_curve(a, first);
        give_reference_edge_curve(b, second);
        LIS_free(new_edges);
    }
    LIS_free(ordered);
    return result;
}

namespace {

// The draft surface kept for a piece split off a reference edge, with the
// side it was made for.
struct kept_surface {
    // Compared by address when the main loop later comes to this piece.
    EDGE_s* piece;
    // Shared between the pieces of one edge, so it must be copied before any change.
    node* surface;
    bool side;
};

// Returns a halfedge of the edge inside the face, or with `in` false one that belongs to a loop
// elsewhere; null if there is none, as on the outside of an edge with both halfedges in the face.
HALFEDGE_s* halfedge_in(EDGE_s* edge, const FACE_s* face, bool in)
{
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        if ((face_of(h) == face) == in && h->loop != nullptr) return h;
    return nullptr;
}

// Splits the edge where it crosses the surface away from its ends; the
// pieces made are appended to `pieces`.
void split_at_surface(std::vector<EDGE_s*>& pieces, EDGE_s* edge, node* surface)
{
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (curve.start == nullptr) return;
    cvec s = *curve.start, e = *curve.end;
    box region{};
    if (BOX_topol_item(&region, LOP_as_node(edge), 0) != 0) return;
    ICS_results hits{};
    const int got = ICS_intersect(&hits, &s, &e, surface, region, 0, 0, nullptr, nullptr, 0, nullptr);
    // With no crossings, or any other answer, the edge stays whole and `pieces` stays empty.
    if (got != ICS_intersections) return;
    EDGE_s* target = edge;
    int k = 0;
    for (ICS_results* hit = &hits; hit != nullptr && hit->cvec != nullptr && k++ < walk_limit; hit = hit->next) {
        const vector p = hit->cvec->pvec;
        // A split this close to an end would make an edge of practically no length.
        if (LOP_distance(p, s.pvec) <= RES_linear() || LOP_distance(p, e.pvec) <= RES_linear()) continue;
        // A split shortens the edge being cut, so the next crossing may lie on the newest piece
        // instead. A point outside the box of the current target moves the work to that piece.
        if (!pieces.empty()) {
            box b{};
            if (BOX_topol_item(&b, LOP_as_node(target), 0) == 0 &&
                (p.x < b.x.low || p.x > b.x.high || p.y < b.y.low || p.y > b.y.high || p.z < b.z.low ||
                 p.z > b.z.high))
                target = pieces.back();
        }
        EDGE_s* piece = nullptr;
        VERTEX_s* vertex = nullptr;
        MOD_split_edge_at_point(&piece, &vertex, target, true, *hit->cvec);
        if (piece != nullptr) pieces.push_back(piece);
    }
}

// Whether the sliver along the edge leans towards the surface, seen from
// the face.
bool sliver_side(EDGE_s* edge, FACE_s* face, node* surface)
{
    HALFEDGE_s* h = halfedge_in(edge, face, true);
    if (h == nullptr || h->vertex == nullptr || h->other == nullptr || h->other->vertex == nullptr ||
        h->vertex->point == nullptr || h->other->vertex->point == nullptr)
        return false;
    // The end point serves when the midpoint of the curve can't be found.
    vector p = h->vertex->point->pvec;
    bool sense = true;
    cvec start{}, end{}, mid{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (curve.start != nullptr) {
        cvec s = *curve.start, e = *curve.end;
        if (QCU_mid_cvec(&mid, &s, &e, 0) != 4) p = mid.pvec;
    }
    char exact = 0;
    double distance = 0;
    vector gradient{};
    QSU_distance(&exact, &distance, &gradient, nullptr, surface, p, 1, 0.0);
    // The gradient points the way the distance grows, so going back along it by the distance leads
    // to the surface: 2 above a plane with gradient (0, 0, 1) gives (0, 0, -2).
    const vector to_surface = -distance * gradient;
    // The chord between the end vertices stands in for the tangent. On a closed edge it is zero,
    // and the answer is then false.
    const vector along = h->vertex->point->pvec - h->other->vertex->point->pvec;
    vector normal{};
    if (QTP_face_normal_at_pvec(&normal, p, LOP_as_node(face)) != 1) return false;
    // With the chord along (1, 0, 0) and normal (0, 0, 1) the cross product is (0, -1, 0), so a
    // surface lying towards negative y gives true.
    return dot(cross(along, normal), to_surface) > 0;
}

}  // namespace

// Gives the face one draft surface through its curve with the parting surface, then goes through
// the reference edges. An edge on the surface gets its geometry from that draft; any other is
// split where it crosses the surface, slit open into a sliver face, and the sliver gets a draft
// surface of its own. Faces given work here are appended to `surface_faces`.
int preprocess_surface_references(replace_data* rd, LIST_s* faces, LIST_s* references, LIST_s* surface_faces,
                                  node* surface, FACE_s* face, LIST_s* face_references, LIST_s* positions,
                                  vector direction, double angle, double tolerance)
{
    (void)faces;
    (void)references;
    (void)positions;
    const auto state_ok = [rd] { return rd->state == 0 || rd->state == 15; };
    // The count before the loop appends anything: entries up to m are original edges, later ones
    // are pieces split off them.
    const int m = LIS_length(face_references);
    box face_box{};
    const box* given = BOX_topol_item(&face_box, LOP_as_node(face), 0) == 0 ? &face_box : nullptr;

    char made = 0, flag = 0;
    node* draft = nullptr;
    double parameter = NULL_DOUBLE;
    int result = get_draft_surface(&made, &draft, &parameter, &flag, rd, face, surface, direction, angle, tolerance,
                                   given, false, nullptr, nullptr);
    if (result == 0 && state_ok() && draft != nullptr) {
        give_trial_surface(face, draft);
        LIS_append_pointer(surface_faces, face);
    }
    if (!state_ok()) return result;

    std::vector<kept_surface> kept;
    // The length is read anew on each turn so that pieces appended on the way are visited too,
    // after all the original edges.
    for (int k = 1; result == 0 && k <= LIS_length(face_references) && k < walk_limit; ++k) {
        node* entry = LIS_pointer_at(face_references, k);
        if (entry == nullptr || DS_node_type(entry) != EDGE_nt) continue;
        auto* edge = reinterpret_cast<EDGE_s*>(entry);
        if (edge_on_surface(edge, surface, nullptr)) {
            set_ref_edge_geometry(edge, made != 0, tolerance, face, parameter, flag != 0);
            continue;
        }
        std::vector<EDGE_s*> pieces;
        if (k <= m) {
            split_at_surface(pieces, edge, surface);
            for (EDGE_s* p : pieces) LIS_append_pointer(face_references, p);
        }
        // Taken after the split, when the edge has been shortened: the pieces on the two sides of
        // a crossing lean opposite ways, so each is asked for itself.
        const bool side = sliver_side(edge, face, surface);

        // A sliver face along the edge, on the side away from the face.
        HALFEDGE_s* outside = halfedge_in(edge, face, false);
        if (outside == nullptr) continue;
        HALFEDGE_s* fin = MOD_g_slit_edge(outside);
        FACE_s* sliver = face_of(fin);
        if (sliver == nullptr) continue;
        LIS_append_pointer(surface_faces, sliver);
        // The sliver needs a surface and the face's sense before get_draft_surface is called on
        // it, because both the side and the final flip are worked out from them.
        if (sliver->surface == nullptr && face->surface != nullptr)
            MOD_attach_geometry(LOP_as_node(sliver), face->surface, 0);
        sliver->sense = face->sense;

        if (k > m) {
            // A piece reuses the surface found for the edge it came from. If that edge found none,
            // the piece's sliver gets no trial surface.
            for (const kept_surface& s : kept)
                if (s.piece == edge && state_ok()) {
                    node* surface_for = s.surface;
                    if (s.side != side) {
                        // Flipped on a copy, since the kept node may already be the trial surface
                        // of another sliver.
                        surface_for = GDS_plagiarize(s.surface, DS_temporary);
                        GTR_flip_sense(surface_for);
                    }
                    give_trial_surface(sliver, surface_for);
                }
            continue;
        }
        // The search below starts at a right angle and goes down to the draft angle, so a larger
        // angle would leave it nothing to try.
        if (angle > M_PI / 2) {
            result = 1;
            break;
        }
        bool sense = true;
        cvec start{}, end{};
        const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
        node* winner = nullptr;
        bool last_failed = false;
        double step = 0.1;
        bool shrunk = false;
        // Takes the steepest lean that doesn't fold, stepping down by 0.1 radians. For an angle of
        // 1.3 it tries about 1.571, 1.471 and 1.371 and stops, as 1.271 is below. The angle itself
        // is tried only if a step lands on it.
        for (double a = M_PI / 2; a >= angle && winner == nullptr; a -= step) {
            char sliver_made = 0, sliver_flag = 0, folds = 0;
            node* attempt = nullptr;
            double sliver_parameter = NULL_DOUBLE;
            // Passing `folds` keeps a self-intersection record off the sliver while angles are
            // being tried. If the edge gave no curve, the edge itself is the reference.
            const int got = get_draft_surface(&sliver_made, &attempt, &sliver_parameter, &sliver_flag, rd, sliver,
                                              LOP_as_node(edge), direction, a, tolerance, given, !side, &folds,
                                              curve.start != nullptr ? &curve : nullptr);
            last_failed = got != 0 || attempt == nullptr;
            if (!last_failed && folds == 0) winner = attempt;
            if (!last_failed && folds != 0) {
                // A surface folding over itself is of no use to the sliver.
                GDS_delete_node(attempt);
                // The first fold cuts the step to 0.02, once, so the search closes in on the first
                // angle that works instead of jumping past it.
                if (!shrunk) {
                    step /= 5;
                    shrunk = true;
                }
            }
        }
        if (winner == nullptr) {
            // Only the last try counts: if it gave no surface the whole call fails, but if it gave
            // a folding one the edge is passed over with result still 0.
            if (last_failed) result = 1;
            continue;
        }
        kept.push_back({edge, winner, side});
        // Recorded now so that the pieces, which come later in the list, find this surface; the
        // side stored is that of the original edge, to be compared with their own.
        for (EDGE_s* p : pieces) kept.push_back({p, winner, side});
        if (state_ok()) give_trial_surface(sliver, winner);
    }
    return result;
}
