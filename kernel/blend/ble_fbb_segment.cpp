// The face boundary block (fbb) of one blend segment: its two ends, the two
// surfaces whose intersection it follows (or a ready-made curve), the
// relaxed end points, its intervals, the cliff-end test and whether the
// result is a normal boundary or a degenerate point. The curve itself comes
// from the intersection of the two surfaces between the end points, steered
// by a hint in the middle of the blend and bounded by a box round it. A
// side that stops short of a neighbouring blend at a vertex of type 28 is
// extended by a segment pair of its own (`BLE__extend_small_fbb`).
//
// Kept true: the segment's fbb is either the boundary built here (type
// `BLE_normal_bound` or `BLE_degen_bound`) or cleared after a failure; a
// mode-3 rebuild never changes the surfaces the pair lies on and never
// forces an overflow; a forced overflow nests once and, when it fails,
// puts back the face halfedges of both segments; the start and end records
// are written only once both ends are settled; at most 25 intersection
// pieces become intervals of one fbb; an extension of a short side either
// leaves its new pair after the short segment or, with no gap, takes it
// out again and changes only the short side's end record.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <optional>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_SEGMENT";
constexpr int max_fbb_pieces = 25;

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// The four values an end case may change by moving the pair onto other
// faces or cliffs.
struct surface_state {
    FACE_s* face;
    FACE_s* partner_face;
    HALFEDGE_s* cliff;
    HALFEDGE_s* partner_cliff;

    bool operator==(const surface_state&) const = default;
};

surface_state state_of(const BLE_segment* seg)
{
    const BLE_segment* p = seg->other;
    return {BLE_seg_face(seg), p != nullptr ? BLE_seg_face(p) : nullptr, seg->cliff,
            p != nullptr ? p->cliff : nullptr};
}

// A tolerance that is null or within half the session precision counts as
// half the session precision.
double effective_tolerance(double t)
{
    if (t == NULL_DOUBLE || RES_is_within_half_precision(t)) return 0.5 * RES_session_linear();
    return t;
}

double edge_tolerance(const HALFEDGE_s* he)
{
    if (he == nullptr || he->edge == nullptr || he->edge->tolerance == NULL_DOUBLE) return 0.5 * RES_session_linear();
    return he->edge->tolerance;
}

void name_failure(node** failure, node* entity)
{
    if (failure != nullptr && *failure == nullptr) *failure = entity;
}

FACE_s* loop_face(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }

// The verdict after a failure: the face the blend would turn inside out
// (named as failure entity while none is named), else plain failure.
int inside_out(node** failure, HALFEDGE_s* he, BLE_segment* seg, const BLE_parameters& parameters)
{
    node* face = nullptr;
    const int status = BLE__fbb_inside_out(&face, he, seg, parameters);
    if (face != nullptr) name_failure(failure, face);
    return status;
}

double distance(vector a, vector b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The correction of the hint onto the edge of a bound surface: when
// `surface` is a "BLEND_BOUND" whose blend is supported by `other` on one
// side, the point of the blend's cross-section on that side near the hint.
// `hint_point` is the relaxed hint on `surface` (a hint already on the blend
// needs no correction); the cross-section is taken where the spine is
// nearest `p`, the hint as found before it was relaxed onto the surfaces.
void correct_hint_onto_bound(svec* h1, svec* h2, node* surface, node* other, node* first, node* second,
                             vector hint_point, vector p)
{
    if (!is_type(surface, BLEND_BOUND_nt)) return;
    auto* bound = reinterpret_cast<BLEND_BOUND_s*>(surface);
    node* blend = bound->blend;
    if (!is_type(blend, BLENDED_EDGE_nt)) return;
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    int side;
    if (COI_duplicate_surface(other, edge->surface[0], NULL_DOUBLE)) side = 1;
    else if (COI_duplicate_surface(other, edge->surface[1], NULL_DOUBLE)) side = 0;
    else return;
    node* spine = edge->spine;
    if (spine == nullptr) return;
    svec on{};
    if (COI_pvec_surface(&on, hint_point, blend)) return;
    if (ISS__sense(spine) == '-') side = 1 - side;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, spine, p);
    cvec relaxed{};
    int code = 0;
    if (!REL_to_curve(&relaxed, &code, 0, &estimate, 0)) return;
    if (relaxed.t == NULL_DOUBLE) QCU_parameterise_cvec(&relaxed, 0);
    if (relaxed.t == NULL_DOUBLE) return;
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, relaxed.t, static_cast<double>(side), blend, false, false) != 0) return;
    svec a{}, b{};
    if (COI_pvec_surface(&a, at.pvec, first) && COI_pvec_surface(&b, at.pvec, second)) {
        *h1 = a;
        *h2 = b;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tolerances of boundary intervals
// ---------------------------------------------------------------------------

bool BLE_fbb_intersection_tolerance(double* tolerance, const BLE_segment* seg, const BLE_interval* interval)
{
    if (seg == nullptr || interval == nullptr) return false;
    double t = NULL_DOUBLE;
    for (double v : {interval->tolerance, seg->tolerance})
        if (v != NULL_DOUBLE && (t == NULL_DOUBLE || v > t)) t = v;
    *tolerance = t != NULL_DOUBLE ? t : RES_linear();
    return true;
}

// ---------------------------------------------------------------------------
// The boundary curve by intersection of two surfaces
// ---------------------------------------------------------------------------

int fbb_intersection_curve(node**, BLE_boundary* fbb, bool* zero_length, HALFEDGE_s* he, BLE_segment* seg,
                           vector start, vector end, node* first, node* second, double r)
{
    node* blend = seg->blend != nullptr ? seg->blend : (seg->other != nullptr ? seg->other->blend : nullptr);
    svec start_1{}, start_2{}, end_1{}, end_2{};
    QCU_set_svec(&start_1, first, start, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&end_1, first, end, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&start_2, second, start, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&end_2, second, end, NULL_DOUBLE, NULL_DOUBLE);

    // The box round the blend: its whole spine, else the segment's face.
    box b = null_box;
    bool have_box = false;
    if (is_type(blend, BLENDED_EDGE_nt) && reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine != nullptr) {
        cvec s{}, e{};
        CNS_bound_whole_curve(&s, &e, reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine);
        have_box = QCU_box(&b, &s, &e, false) == 0 && !interval_is_null(b.x);
    }
    if (!have_box) {
        b = null_box;
        FACE_s* face = BLE_seg_face(seg);
        if (face != nullptr && BOX_topol_item(&b, reinterpret_cast<node*>(face), 0) != 0) b = null_box;
    }
    if (!interval_is_null(b.x)) {
        const double w = std::fabs(r);
        for (interval* i : {&b.x, &b.y, &b.z}) {
            i->low -= w;
            i->high += w;
        }
    }

    // The hint: a point on the blend boundary near the middle of the
    // segment, relaxed onto both surfaces. It is made only when neither end
    // is an ordinary point of the intersection (class 0): the intersector
    // answers a between request only along its curve's own sense and
    // refuses a via point off that piece, so a hint taken from the middle
    // of a segment whose boundary is shorter than its curve would fail
    // ordinary ends that it finds without one.
    svec h1{}, h2{};
    bool hint = false, pulled_in = false;
    if (ISS_classify_pvec(&start_1, &start_2) != 0 && ISS_classify_pvec(&end_1, &end_2) != 0 &&
        seg->bcurve.start != nullptr && seg->bcurve.end != nullptr) {
        cvec m{};
        if (QCU_mid_cvec(&m, seg->bcurve.start, seg->bcurve.end, 0) != 4) {
            vector p = null_vector;
            BLE__boundary_help(&p, he, he, std::fabs(r), &m);
            const double d =
                std::fmin(distance(m.pvec, seg->bcurve.start->pvec), distance(m.pvec, seg->bcurve.end->pvec));
            const double away = distance(p, m.pvec);
            if (away > d && away > 0) {
                const double k = 0.5 * d / away;
                p = {m.pvec.x + k * (p.x - m.pvec.x), m.pvec.y + k * (p.y - m.pvec.y), m.pvec.z + k * (p.z - m.pvec.z)};
                pulled_in = true;
            }
            REL_two_su_est_s estimates{};
            REL_est_parms_on_surface(&estimates.first, first, p, 0, NULL_DOUBLE);
            REL_est_parms_on_surface(&estimates.second, second, p, 0, NULL_DOUBLE);
            int code = 0;
            if (REL_to_two_surfaces(&h1, &h2, &code, 1, &estimates)) {
                hint = true;
                correct_hint_onto_bound(&h1, &h2, first, second, first, second, h1.pvec, p);
                correct_hint_onto_bound(&h1, &h2, second, first, first, second, h2.pvec, p);
            }
        }
    }

    ISS_segment pieces{};
    int result = ISS_intersect_between_svecs(&pieces, &start_1, &start_2, &end_1, &end_2, hint ? &h1 : nullptr,
                                             hint ? &h2 : nullptr, b, 0);
    if (result != 0 && result != 5 && !*zero_length && pulled_in) {
        pieces = ISS_segment{};
        result = ISS_intersect_between_svecs(&pieces, &start_1, &start_2, &end_1, &end_2, nullptr, nullptr, b, 0);
    }

    FACE_s* face = BLE_seg_face(seg);
    switch (result) {
    case 0: {
        if (*zero_length) *zero_length = BLE__coincide(start, end, RES_linear());
        int added = 0;
        for (ISS_segment* piece = &pieces; piece != nullptr && piece->start != nullptr; piece = piece->next) {
            BLE_add_interval(fbb, piece->start, piece->end, nullptr, nullptr, BLE_in_face, nullptr, face,
                             seg->tolerance, false);
            if (++added > max_fbb_pieces) return BLE_fbb_failure;
        }
        if (fbb->first == nullptr) return BLE_fbb_failure;
        fbb->first->start.pvec = start;
        fbb->first->start.t = NULL_DOUBLE;
        fbb->last->end.pvec = end;
        fbb->last->end.t = NULL_DOUBLE;
        return BLE_fbb_ok;
    }
    case 4:
    case 5:
        if (!*zero_length) return BLE_fbb_dg_bndry;
        BLE_add_interval(fbb, QCU_new_cvec(nullptr, start, NULL_DOUBLE), QCU_new_cvec(nullptr, end, NULL_DOUBLE),
                         nullptr, nullptr, BLE_in_face, nullptr, face, seg->tolerance, false);
        return BLE_fbb_ok;
    case 1:
    case 3:
        return BLE_fbb_ok;
    case 2:
        return BLE_fbb_numerical;
    default:
        return BLE_fbb_failure;
    }
}

// ---------------------------------------------------------------------------
// Whether an fbb whose ends meet is a point
// ---------------------------------------------------------------------------

bool zero_length_fbb(bool* zero_length, HALFEDGE_s* he, BLE_segment* seg, bool no_bound, double tolerance)
{
    constexpr const char* routine = "zero_length_fbb";
    BLE_boundary* fbb = seg->fbb;
    if (fbb == nullptr || fbb->first == nullptr) return false;
    BLE_interval* first = fbb->first;
    BLE_interval* last = fbb->last != nullptr ? fbb->last : first;
    node* curve = first->start.curve;
    const int closure = curve != nullptr ? QCU_classify_curve(curve) : -1;

    if (no_bound) {
        *zero_length = true;
        return first->next == nullptr && BLE__coincide(first->start.pvec, first->end.pvec, RES_linear());
    }
    if (he->vertex == he->other->vertex) {
        *zero_length = false;
        return curve != nullptr && (first->next != nullptr || closure == 0 || closure == 3);
    }
    if (!BLE__coincide(first->start.pvec, last->end.pvec, tolerance)) {
        *zero_length = false;
        return curve != nullptr;
    }
    if (curve == nullptr || closure != 0 || seg->previous != nullptr || seg->next != nullptr) {
        *zero_length = true;
        return true;
    }

    // A periodic curve on a lone segment: a point, or a closed boundary
    // meeting its face only where it closes?
    double t = NULL_DOUBLE;
    if (!BLE_fbb_intersection_tolerance(&t, seg, first)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find intersection curve ");
        return false;
    }
    *zero_length = true;
    FACE_s* face = BLE_seg_face(seg);
    box region = null_box;
    if (face == nullptr || BOX_topol_item(&region, reinterpret_cast<node*>(face), 0) != 0) region = null_box;
    ICC_result results{};
    int status;
    {
        RES_linear_scope scope(t);
        const bounded_curve piece = CNS_bcurve_of_cvecs(&first->start, &first->end);
        status = ICC_intersect_bcurves(&results, piece, piece, surface_of(face), region, nullptr);
    }
    if (status == 0) return true;
    if (status != 1) return false;
    if (results.next != nullptr) return false;
    if (results.position_1 == 3) {
        if (results.position_2 == 0) *zero_length = false;
        return true;
    }
    if (results.position_2 != 3) return false;
    if (results.position_1 == 0) *zero_length = false;
    return true;
}

// ---------------------------------------------------------------------------
// Segmentation of one segment's fbb
// ---------------------------------------------------------------------------

namespace {

// The working state of one segment's fbb: the caller's arguments, the
// state on entry, the blend, the two ends, the surfaces (or the curve) the
// boundary follows and the boundary being built.
struct fbb_build {
    node** failure;
    HALFEDGE_s* he;
    BLE_segment* seg;
    int mode;
    surface_state on_entry;
    bool partner_had_fbb;
    bool forced;

    vector start = null_vector, end = null_vector;
    HALFEDGE_s* start_he = nullptr;
    HALFEDGE_s* end_he = nullptr;
    double start_tol = NULL_DOUBLE, end_tol = NULL_DOUBLE;
    bounded_curve* var_curve = nullptr;
    BLE_boundary* boundary = nullptr;

    // The blend.
    BLE_parameters parameters{};
    int type = 0;
    node* blended = nullptr;
    bool concave = false;
    bool special = false;
    bool no_bound = false;
    int start_type = BLE_vxt_unset, end_type = BLE_vxt_unset;

    // What the boundary follows.
    bool cliff_blend = false;
    node* bound = nullptr;
    FACE_s* face = nullptr;
    node* first = nullptr;
    node* second = nullptr;
    node* curve = nullptr;

    // The boundary's verdict.
    bool zero_length = false;
    double decision_tol = 0.0;
};

constexpr const char* segment_fbb_routine = "BLE__segment_fbb";

// The blend parameters, the blend type and the blended-edge surface, and a
// special blend's variable boundary curve; a verdict ends the build.
std::optional<int> read_blend(fbb_build& b)
{
    HALFEDGE_s* he = b.he;
    BLE_segment* seg = b.seg;

    // 2. The blend parameters.
    int status = BLE_he_blend_parameters_with_convexity(&b.parameters, he, seg->convexity);
    if (status == BLE_fp_no_blend) return BLE_fbb_unblended;
    if (status != BLE_fp_ok && status != BLE_fp_variable) return BLE_fbb_failure;

    // 3. The blend type and the blended-edge surface.
    b.type = BLE_seg_blend_type(b.parameters.type, seg);
    status = BLE__get_blended_edge(&b.blended, &b.concave, he, seg);
    if (status == 4) return 16;
    if (status != 1) return inside_out(b.failure, he, seg, b.parameters);

    // 4. A special blend follows its variable boundary curve.
    b.special = b.type == BLE_var_rad || b.type == BLE_setback ||
                (b.type == BLE_chamfer && is_type(b.blended, B_SURFACE_nt));
    if (b.special) {
        b.var_curve = static_cast<bounded_curve*>(DS_alloc(static_cast<int>(sizeof(bounded_curve)), 2, nullptr));
        *b.var_curve = bounded_curve{nullptr, nullptr};
        if (!BLE_variable_bound_curve(b.var_curve, he, seg, b.concave)) return BLE_fbb_failure;
    } else {
        b.no_bound = seg->bound == nullptr;
    }
    return std::nullopt;
}

// The start: the vertex type at a segment without a previous one, and the
// start point unless only the end is forced.
std::optional<int> settle_start(fbb_build& b)
{
    HALFEDGE_s* he = b.he;
    BLE_segment* seg = b.seg;

    // 5. The start.
    if (seg->previous == nullptr) {
        const int s = BLE__get_vx_type(&b.start_type, he->other, false);
        if (s != BLE_vxe_ok) {
            ERR_report(module_name, file_label, segment_fbb_routine, ERR_warning, 0,
                       "failed to classify vertex (error code st $d", s);
            return BLE_fbb_illegal;
        }
    }
    if (b.mode != 5) {
        const int status = BLE__fbb_start(&b.start, &b.start_he, &b.start_tol, he, seg, b.start_type, b.parameters,
                                          b.var_curve, b.no_bound, b.forced);
        if (status != BLE_fbb_ok) {
            if (status == BLE_fbb_illegal_ovlp) {
                if (b.type == BLE_chamfer) {
                    const double x = std::fabs(BLE_he_side_range(&b.parameters, he, false, nullptr));
                    const double y = std::fabs(BLE_he_side_range(&b.parameters, he->other, false, nullptr));
                    if (std::fabs(x - y) > RES_linear()) return BLE_fbb_cant_chamfer;
                }
                return BLE_fbb_illegal_ovlp;
            }
            if ((status == 17 || status == 18) && he->backward != nullptr)
                name_failure(b.failure, reinterpret_cast<node*>(he->backward->edge));
            return status;
        }
    }
    return std::nullopt;
}

// The end: the start again when the pair closes on itself, else the end
// point; an end case that moved the pair settles the start once more,
// which must leave both sides on the faces the end chose.
std::optional<int> settle_end(fbb_build& b)
{
    HALFEDGE_s* he = b.he;
    BLE_segment* seg = b.seg;

    // 6. The state after the start.
    const surface_state after_start = state_of(seg);

    // 7. The end.
    if (seg->next == nullptr) {
        const int s = BLE__get_vx_type(&b.end_type, he, false);
        if (s != BLE_vxe_ok) {
            ERR_report(module_name, file_label, segment_fbb_routine, ERR_warning, 0,
                       "failed to classify vertex (error code nd $d", s);
            return BLE_fbb_illegal;
        }
    }
    if (b.end_type == 22 && seg->previous == nullptr && seg->next == nullptr) {
        b.end = b.start;
        b.end_tol = b.start_tol;
        return std::nullopt;
    }
    int status = BLE__fbb_end(&b.end, &b.end_he, &b.end_tol, he, seg, b.end_type, b.parameters, b.var_curve,
                              b.no_bound, b.forced);
    if (status == BLE_fbb_ok && !(state_of(seg) == after_start)) {
        const surface_state noted = state_of(seg);
        status = BLE__fbb_start(&b.start, &b.start_he, &b.start_tol, he, seg, b.start_type, b.parameters, b.var_curve,
                                b.no_bound, b.forced);
        if (status == BLE_fbb_ok) {
            const surface_state now = state_of(seg);
            if (now.face != noted.face) {
                name_failure(b.failure, reinterpret_cast<node*>(loop_face(he)));
                return BLE_fbb_illegal_ovlp;
            }
            if (now.partner_face != noted.partner_face) {
                name_failure(b.failure, reinterpret_cast<node*>(loop_face(he->other)));
                return BLE_fbb_illegal_ovlp;
            }
        }
    }
    if (status != BLE_fbb_ok) {
        if ((status == 17 || status == 18) && he->forward != nullptr)
            name_failure(b.failure, reinterpret_cast<node*>(he->forward->edge));
        return status;
    }
    return std::nullopt;
}

// A forced overflow that did not move the pair fails, as does a rebuild of
// the partner that did; a moved pair rebuilds its partner.
std::optional<int> check_pair_moves(fbb_build& b)
{
    // 8. Did an end case move the pair?
    if (state_of(b.seg) == b.on_entry) {
        if (b.forced) {
            ERR_report(module_name, file_label, segment_fbb_routine, ERR_warning, 0,
                       "Tried to force an overflow,  but failed");
            return BLE_fbb_failure;
        }
    } else {
        if (b.mode == 3) {
            ERR_report(module_name, file_label, segment_fbb_routine, ERR_mild_internal, 0,
                       "surfaces involved have altered illegally");
            return BLE_fbb_failure;
        }
        if (b.partner_had_fbb) b.mode = 2;
        if (!b.special) b.no_bound = b.seg->bound == nullptr;
    }
    return std::nullopt;
}

// The end tolerances, whether the blend is a cliff blend, and the bound
// surface (the blended-edge surface extracted from the segment when it has
// one).
void settle_tolerances_and_bound(fbb_build& b)
{
    BLE_segment* seg = b.seg;

    // 9. End tolerances, the cliff and the bound surface.
    BLE_end_tolerances(&b.start_tol, &b.end_tol, b.he, seg, nullptr, nullptr);
    if (seg->tolerance != NULL_DOUBLE) {
        b.start_tol = std::fmax(b.start_tol, seg->tolerance);
        b.end_tol = std::fmax(b.end_tol, seg->tolerance);
    }
    b.cliff_blend = BLE_seg_is_cliff_blend(&b.parameters, seg);
    b.bound = seg->bound;
    {
        node* extracted = nullptr;
        bool c = false;
        if (BLE__extract_blended_edge(&extracted, &c, seg, false) && b.bound == nullptr) b.bound = extracted;
        if (b.bound == nullptr) b.bound = b.blended;
        if (extracted != nullptr) b.blended = extracted;
    }
}

// The two surfaces whose intersection is the boundary, or the curve it
// lies on: the cliff's own curve when both ends lie on it, the variable
// boundary curve, or a pair of the face's surface with the cliff's, the
// blended-edge surface or the bound.
std::optional<int> choose_surfaces(fbb_build& b)
{
    BLE_segment* seg = b.seg;

    // 10. The two surfaces, or the curve.
    b.face = BLE_seg_face(seg);
    FACE_s* face = b.face;
    node* face_surface = surface_of(face);
    bool on_cliff_curve = false;
    if (b.cliff_blend && seg->cliff != nullptr) {
        HALFEDGE_s* cliff_other = seg->cliff->other;
        cvec cs{}, ce{};
        const bool have_curve = cliff_other != nullptr && BLE_he_bcurve_ends(&cs, &ce, cliff_other);
        const double cliff_tol = edge_tolerance(seg->cliff);
        if (have_curve && RES_is_within_half_precision(cliff_tol)) {
            auto test_tol = [](double t) {
                return t == NULL_DOUBLE || RES_is_within_half_precision(t) ? RES_linear() : t;
            };
            cvec on_start{}, on_end{};
            if (COI_pvec_cvecs_apprx(&on_start, b.start, &cs, &ce, test_tol(b.start_tol)) &&
                COI_pvec_cvecs_apprx(&on_end, b.end, &cs, &ce, test_tol(b.end_tol))) {
                b.curve = cs.curve;
                b.start = on_start.pvec;
                b.end = on_end.pvec;
                on_cliff_curve = true;
            }
        }
        if (!on_cliff_curve) {
            b.special = false;
            const int convexity = BLE_get_he_convexity(seg->cliff, false);
            if (convexity != BLE_convex && convexity != BLE_concave) {
                ERR_report(module_name, file_label, segment_fbb_routine, ERR_mild_internal, 0,
                           "invalid convexity for cliff edge");
                return BLE_fbb_failure;
            }
            FACE_s* cliff_face = loop_face(cliff_other);
            bool c = convexity == BLE_concave;
            if (BLE_face_reversed(face)) c = !c;
            if (BLE_face_reversed(cliff_face)) c = !c;
            b.first = c ? face_surface : surface_of(cliff_face);
            b.second = c ? surface_of(cliff_face) : face_surface;
        }
    } else if (b.special) {
        b.curve = b.var_curve->start != nullptr ? b.var_curve->start->curve : nullptr;
    } else if (b.no_bound) {
        b.first = b.blended;
        b.second = face_surface;
    } else if (b.cliff_blend) {
        b.first = BLE_face_reversed(face) ? face_surface : b.bound;
        b.second = BLE_face_reversed(face) ? b.bound : face_surface;
    } else {
        bool c = seg->convexity == BLE_concave;
        if (BLE_face_reversed(face)) c = !c;
        if (seg->other != nullptr && BLE_face_reversed(BLE_seg_face(seg->other))) c = !c;
        b.first = c ? b.bound : face_surface;
        b.second = c ? face_surface : b.bound;
    }
    return std::nullopt;
}

// Both ends relaxed onto the two surfaces or the curve.
std::optional<int> relax_ends(fbb_build& b)
{
    // 11. Relax both ends.
    if (vector_is_null(b.start) || vector_is_null(b.end)) return BLE_fbb_failure;
    bool moved = false;
    if (!BLE_relax_to_2_sf(&b.start, &moved, 2 * b.start_tol, b.first, b.second, b.curve, b.special) ||
        !BLE_relax_to_2_sf(&b.end, &moved, 2 * b.end_tol, b.first, b.second, b.curve, b.special))
        return inside_out(b.failure, b.he, b.seg, b.parameters);
    return std::nullopt;
}

// After a failed intersection at an end whose vertex case allows it, the
// build once more with an overflow forced there; when that fails too, the
// face halfedges of both segments are put back.
int retry_with_forced_overflow(fbb_build& b)
{
    HALFEDGE_s* he = b.he;
    BLE_segment* seg = b.seg;
    if (b.cliff_blend || b.forced || b.mode == 3) return inside_out(b.failure, he, seg, b.parameters);
    int force_mode = 0;
    if (seg->start != nullptr && seg->start->he != BLE_previous_he(he) &&
        (b.start_type == 21 || b.start_type == 24 || b.start_type == 25))
        force_mode = 4;
    else if (seg->end != nullptr && seg->end->he != BLE_next_he(he) &&
             (b.end_type == 19 || b.end_type == 24 || b.end_type == 25))
        force_mode = 5;
    if (force_mode == 0) return inside_out(b.failure, he, seg, b.parameters);
    HALFEDGE_s* own_face_he = seg->face_he;
    BLE_segment* partner = seg->other;
    HALFEDGE_s* partner_face_he = partner != nullptr ? partner->face_he : nullptr;
    seg->fbb = nullptr;
    if (BLE__segment_fbb(b.failure, he, seg, force_mode) == BLE_fbb_ok) return BLE_fbb_ok;
    seg->face_he = own_face_he;
    if (partner != nullptr) partner->face_he = partner_face_he;
    return inside_out(b.failure, he, seg, b.parameters);
}

// The boundary curve: one interval along the curve (or a point without a
// bound), else the intersection of the two surfaces between the ends.
std::optional<int> make_boundary_curve(fbb_build& b)
{
    BLE_segment* seg = b.seg;

    // 12. The boundary curve.
    if (b.no_bound || b.curve != nullptr) {
        cvec* cs = QCU_new_cvec(b.curve, b.start, NULL_DOUBLE);
        cvec* ce = QCU_new_cvec(b.curve, b.end, NULL_DOUBLE);
        if (b.curve != nullptr) {
            QCU_parameterise_cvec(cs, 0);
            QCU_parameterise_cvec(ce, 0);
        }
        b.zero_length = BLE__coincide(b.start, b.end, RES_linear());
        if (!b.zero_length && b.curve != nullptr &&
            !GCH_assert_handler(module_name, segment_fbb_routine,
                                [&] { return GCH_check_bounded_curve(*cs, *ce); }))
            return BLE_fbb_failure;
        BLE_add_interval(b.boundary, cs, ce, nullptr, nullptr, BLE_in_face, nullptr, b.face, seg->tolerance, false);
        b.decision_tol = RES_session_linear();
    } else {
        b.decision_tol = effective_tolerance(b.start_tol) + effective_tolerance(b.end_tol);
        b.zero_length = BLE__coincide(b.start, b.end, b.decision_tol);
        const double r = BLE_he_side_range(&b.parameters, b.he, true, nullptr);
        const int status = fbb_intersection_curve(b.failure, b.boundary, &b.zero_length, b.he, seg, b.start, b.end,
                                                  b.first, b.second, r);
        if (status != BLE_fbb_ok) return retry_with_forced_overflow(b);
    }
    return std::nullopt;
}

// The ends are recorded and the boundary becomes the segment's fbb.
void record_fbb(fbb_build& b)
{
    BLE_segment* seg = b.seg;

    // 13. Record the ends; the boundary becomes the segment's fbb.
    BLE_set_seg_end(seg, b.start_he, b.start, b.start_tol, true);
    BLE_set_seg_end(seg, b.end_he, b.end, b.end_tol, false);
    b.boundary->type = BLE_normal_bound;
    b.boundary->segment = seg;
    seg->fbb = b.boundary;
}

// A cliff blend's ends must lie on the blend's side of its cliff; when
// they do not, the fbb is taken back.
std::optional<int> check_cliff_ends(fbb_build& b)
{
    HALFEDGE_s* he = b.he;
    BLE_segment* seg = b.seg;
    BLE_boundary* boundary = b.boundary;

    // 14. The ends of a cliff blend must lie on the blend's side of its cliff.
    if (b.cliff_blend && boundary->first != nullptr) {
        BLE_segment* s = seg->cliff != nullptr ? seg : seg->other;
        if (s != nullptr && s->cliff != nullptr) {
            bool along = false;
            cvec cs{}, ce{};
            QTP_bcurve_of_halfedge(&along, &cs, &ce, s->cliff, true);
            const vector fbb_start = boundary->first->start.pvec;
            const vector fbb_end = boundary->last->end.pvec;
            vector p1, p2;
            if (s == seg) {
                p1 = fbb_start;
                p2 = fbb_end;
            } else {
                vector q = null_vector;
                p1 = BLE_seg_cross_curve(nullptr, &q, he, seg, fbb_end, b.parameters, true, false, true, NULL_DOUBLE)
                         ? q
                         : (along ? ce.pvec : cs.pvec);
                q = null_vector;
                p2 = BLE_seg_cross_curve(nullptr, &q, he, seg, fbb_start, b.parameters, true, false, true, NULL_DOUBLE)
                         ? q
                         : (along ? cs.pvec : ce.pvec);
            }
            const bool ok_1 = s->previous != nullptr || BLE_cliff_end_on_side(BLE_seg_face(s), s->cliff, b.bound, p1);
            const bool ok_2 = s->next != nullptr || BLE_cliff_end_on_side(BLE_seg_face(s), s->cliff, b.bound, p2);
            if (!ok_1 || !ok_2) {
                if (b.failure != nullptr) *b.failure = nullptr;
                seg->fbb = nullptr;
                return b.parameters.type == BLE_cliff_edge ? 16 : BLE_fbb_x_edge;
            }
        }
    }
    return std::nullopt;
}

// A normal or a degenerate boundary: a segment inside a chain must have a
// proper one; at a chain's end a zero-length boundary becomes a point when
// it is one.
int settle_boundary_kind(fbb_build& b)
{
    HALFEDGE_s* he = b.he;
    BLE_segment* seg = b.seg;

    // 16. A normal or a degenerate boundary.
    if (seg->previous != nullptr && seg->next != nullptr) {
        if (b.no_bound || b.zero_length) {
            seg->fbb = nullptr;
            return inside_out(b.failure, he, seg, b.parameters);
        }
        return BLE_fbb_ok;
    }
    bool point = false;
    if (b.zero_length && !zero_length_fbb(&point, he, seg, b.no_bound, b.decision_tol)) {
        seg->fbb = nullptr;
        return inside_out(b.failure, he, seg, b.parameters);
    }
    if (b.no_bound || (b.zero_length && point)) {
        BLE_interval* only = b.boundary->first;
        b.boundary->type = BLE_degen_bound;
        if (only != nullptr) {
            only->next = nullptr;
            only->previous = nullptr;
            b.boundary->last = only;
            only->start.curve = nullptr;
            only->end.curve = nullptr;
            only->type = BLE_pnt_face;
        }
    }
    return BLE_fbb_ok;
}

}  // namespace

int BLE__segment_fbb(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode)
{
    if (he == nullptr || seg == nullptr) return BLE_fbb_failure;

    // 1. The state on entry.
    fbb_build b{failure, he, seg, mode, state_of(seg), seg->other != nullptr && seg->other->fbb != nullptr,
                mode == 4 || mode == 5};
    b.boundary = BLE_create_boundary();

    if (auto verdict = read_blend(b)) return *verdict;
    if (auto verdict = settle_start(b)) return *verdict;
    if (auto verdict = settle_end(b)) return *verdict;
    if (auto verdict = check_pair_moves(b)) return *verdict;
    settle_tolerances_and_bound(b);
    if (auto verdict = choose_surfaces(b)) return *verdict;
    if (auto verdict = relax_ends(b)) return *verdict;
    if (auto verdict = make_boundary_curve(b)) return *verdict;
    record_fbb(b);
    if (auto verdict = check_cliff_ends(b)) return *verdict;

    // 15. The partner is rebuilt on what this side settled.
    if (b.mode == 2 && seg->other != nullptr) {
        const int status = BLE__segment_fbb(failure, he->other, seg->other, 3);
        if (status != BLE_fbb_ok) return status;
    }
    return settle_boundary_kind(b);
}

// ---------------------------------------------------------------------------
// Extension of a short fbb
// ---------------------------------------------------------------------------
//
// One side of a blend stops short of the neighbouring blend at a vertex of
// type 28: a new segment pair after S (A in S's chain, B before P in P's)
// gets a blended-edge surface of its own between the neighbouring blend
// and the face, a bound on the face, and an fbb from the short fbb's end to
// the neighbouring boundary. When the gap has no length the pair is taken
// out again and the short side's end is put on the halfedge at the vertex.

namespace {

BLE_small_fbb_end_fn small_fbb_end_seam = nullptr;

// The far end of the new fbb: the end case of vertex type 28 when the
// halfedge after the new segment's face halfedge is blended, else the one
// of type 27.
int small_fbb_end(vector* X, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* q,
                  BLE_segment* U, node* face_surface, bool at_start, bool opposite, bool next_blended)
{
    if (small_fbb_end_seam != nullptr)
        return small_fbb_end_seam(X, end_he, tol, q, U, at_start, next_blended);
    if (next_blended)
        return BLE__end_3(X, end_he, tol, parameters, q, U, 28, nullptr, face_surface, false, at_start, opposite);
    return BLE__end_2(X, end_he, tol, q, parameters, nullptr, false, 27, U, at_start, false, false, opposite);
}

// A temporary copy of a bounded-curve end (null for null).
BLE_cvec* cvec_copy(const BLE_cvec* c) { return c != nullptr ? QCU_new_cvec(c->curve, c->pvec, c->t) : nullptr; }

}  // namespace

void BLE__set_small_fbb_end_seam(BLE_small_fbb_end_fn fn) { small_fbb_end_seam = fn; }

bool BLE__extend_small_fbb(node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    constexpr const char* routine = "BLE__extend_small_fbb";
    // 1.
    if (H == nullptr || H->other == nullptr || S == nullptr || S->other == nullptr) return false;
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, H);
    BLE_segment* P = S->other;
    if (S->fbb == nullptr || P->fbb == nullptr || S->fbb->last == nullptr || P->fbb->first == nullptr) return false;
    BLE_he_data* S_rec = S->eph;
    if (S_rec == nullptr || S_rec->other == nullptr) return false;

    // 2.
    const double r0 = BLE_he_side_range(&parameters, H, false, S);
    const double r1 = BLE_he_side_range(&parameters, H->other, true, P);

    // 3.
    const bool own_range = S->range != NULL_DOUBLE;
    BLE_he_data* before_rec = BLE_he_data_backward(S_rec);
    if (own_range && (before_rec == nullptr || S->face_he != before_rec->he)) return true;

    // 4. Which side has the gap.
    const bool case_E = S->end == nullptr || S->end->he == nullptr;
    const bool case_B = !case_E && (P->start == nullptr || P->start->he == nullptr);
    if (!case_E && !case_B) return true;
    FACE_s* F = case_E ? BLE_seg_face(S) : BLE_seg_face(P);
    HALFEDGE_s* N = nullptr;
    if (case_E) N = P->face_he != nullptr ? P->face_he->backward : nullptr;
    else N = S->face_he != nullptr ? S->face_he->forward : nullptr;
    if (N == nullptr || N->other == nullptr || F == nullptr || F->surface == nullptr) return false;
    if (case_B) {
        int type = BLE_vxt_unset;
        if (BLE__get_vx_type(&type, N->other, false) != BLE_vxe_ok) return false;
        if (type == 28) return true;
    }

    // 5.
    BLE_he_data* n_rec = BLE_get_he_data(N);
    BLE_segment* n = n_rec == nullptr ? nullptr : (case_E ? n_rec->last : n_rec->first);
    if (n == nullptr) return false;
    const double s = S->convexity != n->convexity ? 1.0 : -1.0;
    const double r = case_E ? r1 : r0;
    const double r_other = case_E ? r0 : r1;
    bool opposite = false;
    if (!own_range) {
        if (std::fabs(r) <= RES_linear()) opposite = true;
        else opposite = (s < 0) != (r <= 0);
    }

    // 6. The new pair after S.
    BLE_segment* A = BLE_create_segment(S->convexity, cvec_copy(S->bcurve.start), cvec_copy(S->bcurve.end));
    BLE_segment* B = BLE_create_segment(P->convexity, cvec_copy(P->bcurve.start), cvec_copy(P->bcurve.end));
    BLE_segment* S_previous = S->previous;
    BLE_insert_segment_pair(A, B, S_rec, S_rec->other, S, nullptr);
    A->face_he = S->face_he;
    B->face_he = P->face_he;
    A->range = S->range;
    B->range = P->range;
    const bool n_concave = n->convexity == BLE_concave;
    if (case_B && A->range != NULL_DOUBLE && BLE_face_reversed(BLE_seg_face(S)) != n_concave) A->range = -A->range;
    if (case_E && B->range != NULL_DOUBLE && BLE_face_reversed(BLE_seg_face(P)) != n_concave) B->range = -B->range;
    BLE_segment* U = case_E ? A : B;

    // 7. The neighbouring blend.
    node* neighbour_blend = nullptr;
    bool concave = false;
    if (BLE__get_blended_edge(&neighbour_blend, &concave, N, n) != 1 || neighbour_blend == nullptr) return false;

    // 8. The box.
    const vector short_end = S->fbb->last->end.pvec;
    const vector partner_start = P->fbb->first->start.pvec;
    box within = null_box;
    if (H->vertex != nullptr && H->vertex->point != nullptr) {
        MAT_box_add_point(within, H->vertex->point->pvec);
        within = BLE_box_grown(within, std::fabs(r0) + std::fabs(r1));
    }
    MAT_box_add_point(within, short_end);
    MAT_box_add_point(within, partner_start);

    // 9. The blended-edge surface between the neighbouring blend and F.
    GDS_blend_side sides_records[2] = {{neighbour_blend, s * std::fabs(r), 1.0, 'R'},
                                       {F->surface, r_other, 1.0, 'R'}};
    CNS_blend_sides sides{{&sides_records[0], &sides_records[1]}, {nullptr, nullptr}};
    int status = 0;
    node* blend = CNS_blended_edge(&status, &sides, short_end, nullptr, &within, nullptr, DS_temporary, null_vector,
                                   null_vector);
    if (status != 0 || blend == nullptr) return false;
    if (H->edge != nullptr && H->edge->halfedge == H) A->blend = blend;
    else B->blend = blend;

    // 10. The bound on the face.
    const vector Q = case_E ? short_end : partner_start;
    int bound_status = 0;
    node* bound = CNS_blend_bound(&bound_status, blend, neighbour_blend, F->surface, &Q, DS_temporary, r_other,
                                  s * std::fabs(r));
    if (bound_status != CNS_blend_bound_made && bound_status != CNS_blend_bound_none) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to generate boundary surface $d",
                   bound_status);
        return false;
    }
    const bool no_bound = bound_status == CNS_blend_bound_none;
    U->bound = bound;

    // 11. Fresh fbbs; the partner's a point.
    BLE_segment* Up = U->other;
    U->fbb = BLE_create_boundary();
    U->fbb->segment = U;
    Up->fbb = BLE_create_boundary();
    Up->fbb->segment = Up;
    // The partner's side of the new blend lies on the neighbouring blend.
    // With a bound on the face the ball runs on from Q, and the partner's
    // point is where the partner's own side stops, across the ball's
    // section from Q on the partner's face: the neighbour's end across the
    // vertex is moved onto it, and a point on the gap's face would put that
    // end on the wrong face. Without a bound both sides are points at Q.
    const vector partner_point = no_bound ? Q : case_E ? partner_start : short_end;
    const cvec at_partner{nullptr, partner_point, NULL_DOUBLE};
    BLE_add_interval(Up->fbb, &at_partner, &at_partner, nullptr, nullptr, BLE_pnt_face, nullptr, BLE_seg_face(Up),
                     Up->tolerance, false);
    const cvec at_Q{nullptr, Q, NULL_DOUBLE};
    Up->fbb->type = BLE_degen_bound;

    // 12. The far end.
    vector X = Q;
    HALFEDGE_s* X_he = nullptr;
    double t = case_E ? (S->end != nullptr ? S->end->tol : NULL_DOUBLE) : (P->start != nullptr ? P->start->tol
                                                                                               : NULL_DOUBLE);
    if (!no_bound) {
        HALFEDGE_s* q = case_E ? H : H->other;
        HALFEDGE_s* after = U->face_he == nullptr ? nullptr : (case_E ? U->face_he->forward : U->face_he->backward);
        const bool next_blended = after != nullptr && BLE_he_is_blended(after);
        const int end_status =
            small_fbb_end(&X, &X_he, &t, parameters, q, U, F->surface, case_B, opposite, next_blended);
        if (end_status != BLE_fbb_ok) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find boundary end $d",
                       end_status);
            return false;
        }
    }

    // 13. The ends of the new fbb.
    const vector first_point = case_E ? short_end : X;
    const vector second_point = case_E ? X : partner_start;
    const double first_tol = case_E ? (S->end != nullptr ? S->end->tol : NULL_DOUBLE) : t;
    const double second_tol = case_E ? t : (P->start != nullptr ? P->start->tol : NULL_DOUBLE);
    BLE_set_seg_end(U, nullptr, first_point, first_tol, true);
    BLE_set_seg_end(U, nullptr, second_point, second_tol, false);

    // 14. No gap: the new pair goes again.
    if (!no_bound && BLE__coincide(first_point, second_point, RES_linear())) {
        if (case_E) {
            BLE_set_seg_end(S, H->forward, S->end != nullptr ? S->end->pvec : short_end,
                            S->end != nullptr ? S->end->tol : NULL_DOUBLE, false);
        } else {
            HALFEDGE_s* back = H->other->backward;
            BLE_set_seg_end(P, back, P->start != nullptr ? P->start->pvec : partner_start,
                            P->start != nullptr ? P->start->tol : NULL_DOUBLE, true);
        }
        BLE_insert_segment_pair(S, P, S_rec, S_rec->other, S_previous, nullptr);
        return true;
    }

    // 15.
    BLE_set_seg_end(A, S->end != nullptr ? S->end->he : nullptr, A->end->pvec, A->end->tol, false);
    BLE_set_seg_end(B, P->start != nullptr ? P->start->he : nullptr, B->start->pvec, B->start->tol, true);

    // 16. No bound: a point fbb at the existing end.
    if (no_bound) {
        BLE_add_interval(U->fbb, &at_Q, &at_Q, nullptr, nullptr, BLE_pnt_face, nullptr, BLE_seg_face(U),
                         U->tolerance, false);
        U->fbb->type = BLE_degen_bound;
        return true;
    }

    // 17. The boundary along the face.
    node* first_surface = U->bound;
    node* second_surface = F->surface;
    if (BLE_face_reversed(F) != (s < 0)) std::swap(first_surface, second_surface);
    // Settled from the tolerances the ends were given above.
    double ts = U->start != nullptr ? U->start->tol : NULL_DOUBLE;
    double te = U->end != nullptr ? U->end->tol : NULL_DOUBLE;
    BLE_end_tolerances(&ts, &te, H, U, nullptr, nullptr);
    vector start = first_point;
    vector end = second_point;
    bool moved = false;
    if (!BLE_relax_to_2_sf(&start, &moved, 2 * ts, first_surface, second_surface, nullptr, false) ||
        !BLE_relax_to_2_sf(&end, &moved, 2 * te, first_surface, second_surface, nullptr, false))
        return false;
    U->fbb->type = BLE_normal_bound;
    bool zero_length = false;
    const double second_range = BLE_he_side_range(&parameters, H, true, nullptr);
    const bool found = fbb_intersection_curve(failure, U->fbb, &zero_length, case_B ? H : H->other, U, start, end,
                                              first_surface, second_surface, second_range) == BLE_fbb_ok;
    if (found && U->fbb->first != nullptr && U->fbb->first == U->fbb->last && U->range == NULL_DOUBLE) {
        BLE_interval* iv = U->fbb->first;
        if (!BLE_bcurve_runs_with_chord(&iv->start, &iv->end, iv->end.pvec - iv->start.pvec, false)) {
            BLE_he_data* neighbour_rec = case_E ? U->eph->forward : U->eph->backward;
            BLE_segment* G = neighbour_rec == nullptr ? nullptr
                                                      : (case_E ? neighbour_rec->first : neighbour_rec->last);
            if (G != nullptr && G->bound != nullptr) {
                vector hit = null_vector;
                bool single = false;
                // Searched from the free end: the interval's end in case E.
                cvec cs = iv->start;
                cvec ce = iv->end;
                if (BLE_bcurve_meet_surface(&hit, &single, &cs, &ce, G->bound, H, !case_E, RES_linear(), false,
                                            H->vertex, 0) == 1 &&
                    !vector_is_null(hit)) {
                    cvec& free_end = case_E ? iv->end : iv->start;
                    if (!BLE__coincide(hit, free_end.pvec, RES_linear())) free_end = cvec{free_end.curve, hit,
                                                                                          NULL_DOUBLE};
                }
            }
        }
    }
    if (found && s > 0 && S->range == NULL_DOUBLE && BLE_count_he_data_round_vertex(S_rec, true) == 3) {
        int k = 0;
        for (BLE_interval* iv = U->fbb->first; iv != nullptr && k < 1000; iv = iv->next, ++k)
            if (iv->type == BLE_in_face) iv->type = BLE_side_face_ext;
    }
    return found;
}
