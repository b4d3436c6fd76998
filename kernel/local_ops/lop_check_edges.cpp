// Checking and mending edges after replacement (file label
// "LOP_OFFSET_UTILS"): the body checker's edge test is run on each edge of
// the halfedge sets, and what it finds is mended (trimming, lengthening or
// regenerating SP-curves, fitting vertices, raising tolerances, reversing
// a curve, splitting a closed edge) and checked again, at most ten counted
// attempts per edge.
//
// Invariants: an edge that cannot be mended is the operation's only failure
// (the error-topology list is emptied, the edge entered with its code and
// `stop_on_failure` set so that the walker stops); a check result without a
// mend answers 1, which stops the pass with nothing entered. An edge still
// failing after ten attempts is left as it is, with only what its vertex
// steps entered: the local check that follows the replacement judges it.
// An edge whose curve cannot be attached again after a reversal keeps the
// curve it had. The lengthening counters stop at ten.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/check/qtp.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_UTILS";
constexpr int max_attempts = 10;
constexpr int max_lengthenings = 10;

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// A failure state alone does not stop the work: the answer is false when the state is neither 0
// nor 15 and `stop_on_failure` is set as well.
bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }

// Null answers false, so callers may pass a halfedge's vertex without testing it first.
bool carries_smoothness(const void* n) { return n != nullptr && DS_find_ephemeral(n, LOP_eph_smoothness) != nullptr; }

// An exact edge counts as half the session linear resolution, so the doubling in `check_edge`
// raises it to exactly that resolution.
double tolerance_of(double tolerance) { return tolerance != NULL_DOUBLE ? tolerance : RES_session_linear() / 2; }

double gap(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

int default_attach(EDGE_s* edge, node* curve) { return MOD_attach_geometry(as_node(edge), curve, 1); }

// Reattaches the edge's curve reversed: false, with the edge's curve as it
// was, when the attach is refused.
bool reverse_edge_curve(EDGE_s* edge)
{
    // From here the edge has no curve, so each later way out must attach one again.
    node* curve = LOP_detach_curve(as_node(edge));
    if (curve == nullptr) return false;
    // A curve that still has an owner after the detach is copied, because flipping its sense in
    // place would turn it for that owner too.
    const bool owned = LOP_curve_owner(curve) != nullptr || reinterpret_cast<LINE_s*>(curve)->geometric_owner != nullptr;
    node* target = curve;
    if (owned) {
        target = GDS_copy_with_dependents(curve, DS_permanent);
    }
    // The sense is flipped after the attach has succeeded; a refused curve is therefore unturned
    // and can go back on the edge as it was.
    if (LOP_check_edge_attach(edge, target) == MOD_done) {
        GDS_flip_sense(target);
        return true;
    }
    // Only a copy may be deleted here; when nothing was copied, `target` is the edge's own curve,
    // which the next line puts back.
    if (target != curve) MOD_delete_unowned_geom(target);
    MOD_affix_geometry(as_node(edge), curve, 1);
    return false;
}

// Splits the edge at the start of a closed curve; false when no curve of
// the edge is closed.
bool split_closed_edge(EDGE_s* edge, HALFEDGE_s* he)
{
    std::vector<node*> curves;
    // An exact edge holds its curve itself, while a tolerant edge holds one on each halfedge, so
    // both sides are looked at.
    if (edge->tolerance == NULL_DOUBLE) {
        curves.push_back(edge->curve);
    } else {
        curves.push_back(he->curve);
        if (he->other != nullptr) curves.push_back(he->other->curve);
    }
    bool closed = false;
    for (node* c : curves)
        if (c != nullptr && QCU_classify_curve(LOP_basis_curve(c)) == QCU_closed) closed = true;
    if (!closed) return false;
    std::vector<cvec> at;
    const std::vector<HALFEDGE_s*> ring = EUL__ring_of(edge);
    // The split point is taken at the low end of the basis curve's range, not at the start of a
    // trimmed piece of it.
    const auto start_of = [](node* c) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, LOP_basis_curve(c));
        cvec out{};
        QCU_cvec_at_parm(&out, nullptr, 0, space.range.low, LOP_basis_curve(c));
        return out;
    };
    if (edge->tolerance == NULL_DOUBLE) {
        at.push_back(start_of(edge->curve));
    } else {
        // A tolerant edge needs one split point for each halfedge that has a loop and a curve,
        // given in ring order; two such halfedges give two points.
        for (HALFEDGE_s* h : ring)
            if (h->loop != nullptr && h->curve != nullptr) at.push_back(start_of(h->curve));
    }
    if (at.empty()) return false;
    EDGE_s* made = nullptr;
    VERTEX_s* vertex = nullptr;
    MOD_g_split_edge(&made, &vertex, edge, true, at.data(), static_cast<int>(at.size()));
    return true;
}

// Lives through one `check_edge` call. The counters belong to the halfedge's own side and the
// other side, and limit lengthening; `regenerated`, once true, bars a second regeneration;
// `extended` is cleared before each vertex.
struct edge_check_state {
    int count_own = 0;
    int count_other = 0;
    bool regenerated = false;
    bool extended = false;
};

}  // namespace

// `reverse_edge_curve` attaches through this pointer. A function put here must answer `MOD_done`
// for success; with any other answer the edge gets its old curve back.
int (*LOP_check_edge_attach)(EDGE_s* edge, node* curve) = default_attach;

// Works in two passes: missing parameters are first found from the end points, then parameters
// outside the basis range are pulled to its nearer end and their points moved along. With a range
// of 0 to 1, a `parm_2` of 1.2 becomes 1 and `point_2` the basis point at 1. The answer is true
// for such a move, not for a parameter merely filled in.
bool clamp_trimmed_curve(TRIMMED_CURVE_s* tc)
{
    node* basis = tc->basis_curve;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, basis);
    // With any other start class the curve is left untouched, missing parameters included.
    if (space.start != 1 && space.start != 2) return false;
    bool changed = false;
    vector* points[2] = {&tc->point_1, &tc->point_2};
    double* parms[2] = {&tc->parm_1, &tc->parm_2};
    for (int k = 0; k < 2; ++k) {
        if (*parms[k] != NULL_DOUBLE) continue;
        cvec c{basis, *points[k], NULL_DOUBLE};
        QCU_parameterise_cvec(&c, 0);
        // A point that yields no parameter keeps its null, and the second pass skips it.
        if (c.t == NULL_DOUBLE) continue;
        // The node is logged before its fields are written, here and below; keep that order for
        // any new write.
        DS_log_if_old(as_node(tc));
        *parms[k] = c.t;
    }
    for (int k = 0; k < 2; ++k) {
        const double t = *parms[k];
        if (t == NULL_DOUBLE) continue;
        double bound = t;
        if (t < space.range.low) bound = space.range.low;
        if (t > space.range.high) bound = space.range.high;
        if (bound == t) continue;
        cvec at{};
        // When the basis gives no usable point at the bound, parameter and point both stay, so
        // that they still belong together.
        if (QCU_cvec_at_parm(&at, nullptr, 0, bound, basis) > 2) continue;
        DS_log_if_old(as_node(tc));
        *parms[k] = bound;
        *points[k] = at.pvec;
        changed = true;
    }
    return changed;
}

bool clamp_edge_trimmed_curves(EDGE_s* edge)
{
    bool changed = false;
    if (edge->tolerance == NULL_DOUBLE) {
        if (edge->curve != nullptr && DS_node_type(edge->curve) == TRIMMED_CURVE_nt)
            changed = clamp_trimmed_curve(reinterpret_cast<TRIMMED_CURVE_s*>(edge->curve));
        return changed;
    }
    HALFEDGE_s* h = edge->halfedge;
    // The clamp must stand before `|| changed`: the other way round, a change on the first side
    // would skip the second.
    for (HALFEDGE_s* side : {h, h != nullptr ? h->other : nullptr})
        if (side != nullptr && side->curve != nullptr && DS_node_type(side->curve) == TRIMMED_CURVE_nt)
            changed = clamp_trimmed_curve(reinterpret_cast<TRIMMED_CURVE_s*>(side->curve)) || changed;
    return changed;
}

// Looks at exact vertices only. One face whose surface misses the point is enough to start the
// mending: first the tolerance the vertex needs, then the caller's tolerance option, and if
// neither can be set the vertex is entered with code 4.
void check_vertex_on_faces(replace_data* rd, VERTEX_s* vx)
{
    if (vx == nullptr || vx->tolerance != NULL_DOUBLE || vx->point == nullptr) return;
    bool off = false;
    for (HALFEDGE_s* h : LOP_halfedges_round_vertex(vx, true)) {
        if (h->vertex != vx || h->loop == nullptr || h->loop->face->surface == nullptr) continue;
        svec on{};
        if (!COI_pvec_surface(&on, vx->point->pvec, h->loop->face->surface)) {
            off = true;
            break;
        }
    }
    if (!off) return;
    double needed = NULL_DOUBLE;
    if (MOD_vertex_tol_needed(&needed, vx) == MOD_tol_done && MOD_set_vertex_tol(vx, needed) == MOD_tol_done) return;
    if (LOP_tolerance_option(rd) != NULL_DOUBLE && MOD_set_vertex_tol(vx, LOP_tolerance_option(rd)) == MOD_tol_done) return;
    LOP__add_err_topol(rd, as_node(vx), 4);
}

// Mends one end of the edge and returns after the first step that helps, leaving it to the loop in
// `check_edge` to test the edge again. What is tried depends on which of edge and vertex carry a
// tolerance.
void check_edge_vertex(replace_data* rd, bool* extended, bool* regenerated, int* count_own, int* count_other,
                       HALFEDGE_s* he, bool at_start)
{
    EDGE_s* edge = he->edge;
    VERTEX_s* vx = at_start ? he->vertex : (he->other != nullptr ? he->other->vertex : nullptr);
    if (vx == nullptr || vx->point == nullptr) return;
    // An exact vertex on a tolerant edge takes over the edge's tolerance, and nothing else is
    // tried in this round.
    if (edge->tolerance != NULL_DOUBLE && vx->tolerance == NULL_DOUBLE) {
        if (MOD_set_vertex_tol(vx, edge->tolerance) != MOD_tol_done) LOP__add_err_topol(rd, as_node(vx), 8);
        return;
    }
    // The edge is exact too from here on, so its own curve is the one to measure against.
    if (vx->tolerance == NULL_DOUBLE) {
        bool good = false;
        node* curve = edge->curve;
        if (curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt) {
            cvec start{}, end{};
            QCU_trimmed_curve_bcurve(&start, &end, reinterpret_cast<TRIMMED_CURVE_s*>(curve));
            // `he->vertex` is where a '+' halfedge's curve ends, so `at_start` with '+' picks the
            // curve's end point; the far vertex or the other sense picks the start.
            const bool end_flag = at_start ? he->sense == '+' : he->sense != '+';
            good = gap(end_flag ? end.pvec : start.pvec, vx->point->pvec) <= RES_linear();
        } else if (curve != nullptr) {
            cvec on{};
            good = COI_pvec_curve(&on, vx->point->pvec, curve, RES_linear());
        }
        if (good) return;
        if (LOP_tolerance_option(rd) != NULL_DOUBLE && fit_vertex_to_edges(vx, LOP_tolerance_option(rd), nullptr)) return;
        LOP__add_err_topol(rd, as_node(vx), 8);
        return;
    }
    // Once either side has reached its ten lengthenings, neither is lengthened further and the
    // vertex tolerance is worked on instead.
    if (*count_own < max_lengthenings && *count_other < max_lengthenings) {
        *extended = extend_sp_curves_at_vertex(count_own, count_other, he, at_start);
        if (*extended) return;
    }
    const double t = vx->tolerance;
    const double option = LOP_tolerance_option(rd);
    // The limit is twice the present tolerance, or the option if the vertex has not passed it.
    // With an option of 0.01, a tolerance of 0.002 gives 0.01 and one of 0.02 gives 0.04; without
    // an option 0.002 gives 0.004.
    const double d = option == NULL_DOUBLE || t > option ? 2 * t : option;
    // The steps go from mild to drastic: fit within the limit, mend the edge tolerance, regenerate
    // the SP-curves, and last fit with no limit at all.
    if (!fit_vertex_to_edges(vx, d, edge)) {
        if (mend_edge_tolerance(edge)) return;
        if (!*regenerated) {
            *regenerated = regenerate_failing_sp_curves(he, at_start);
            if (*regenerated) return;
        }
        if (!fit_vertex_to_edges(vx, NULL_DOUBLE, nullptr)) return;
    }
    // A fit without limit may end above `d`; the vertex then keeps that tolerance but is entered
    // with code 8.
    if (vx->tolerance > d) LOP__add_err_topol(rd, as_node(vx), 8);
}

// Answers 1 for an edge that carries smoothness or has a result without a mend. A failed edge
// answers 0 and shows in `rd` alone, so callers must ask `going_on` as well as test the answer.
int check_edge(replace_data* rd, HALFEDGE_s* he)
{
    constexpr const char* routine = "check_edge";
    EDGE_s* edge = he->edge;
    if (edge == nullptr) return 0;
    if (carries_smoothness(edge)) return 1;
    if (he->vertex != nullptr &&
        (carries_smoothness(he->vertex) || (he->other != nullptr && carries_smoothness(he->other->vertex))))
        return 1;
    // Done before the first test, so the checker sees curves already within their basis range.
    if (rd->kind == 2) {
        clamp_edge_trimmed_curves(edge);
        check_vertex_on_faces(rd, he->vertex);
        if (he->other != nullptr) check_vertex_on_faces(rd, he->other->vertex);
    }

    edge_check_state s;
    // `level` is handed to the checker and drops to 0 when raising the tolerance has not helped;
    // `raising` remembers how far case 8 has gone.
    int attempts = 0, level = 1, raising = 0;
    bool done = false, failed = false;
    const auto fail = [&](int code) {
        // The list is emptied before the entry; the other order would wipe out this edge's own
        // code.
        LOP__reset_err_topol(rd, 0);
        rd->stop_on_failure = 1;
        LOP__add_err_topol(rd, as_node(edge), code);
        failed = true;
        ++attempts;
    };
    // The checker runs afresh each turn, since one mend can bring out a different result.
    while (!done && attempts < max_attempts) {
        if (!going_on(rd)) return 0;
        const int result = QTP_check_edge(edge, false, level != 0, nullptr);
        switch (result) {
        case 1:
            done = true;
            if (edge->tolerance != NULL_DOUBLE) {
                // Surfaces are extended once the edge has passed, and only under curves on a side
                // that was lengthened or regenerated.
                if ((s.count_own > 0 || s.regenerated) && he->curve != nullptr)
                    LOP_extend_surface_under_sp_curve(he->curve);
                if ((s.count_other > 0 || s.regenerated) && he->other != nullptr && he->other->curve != nullptr)
                    LOP_extend_surface_under_sp_curve(he->other->curve);
            }
            ++attempts;
            break;
        case 2: fail(7); break;
        // A curve with no parameter at a vertex is a vertex off its curve.
        case 3:
        case 15: {
            bool extended_here = false;
            s.extended = false;
            check_edge_vertex(rd, &s.extended, &s.regenerated, &s.count_own, &s.count_other, he, true);
            extended_here = s.extended;
            VERTEX_s* far = he->other != nullptr ? he->other->vertex : nullptr;
            // A closed edge has the same vertex at both ends, which must not be treated twice; a
            // failure entered at the first end also keeps the second from being tried.
            if (going_on(rd) && far != he->vertex) {
                s.extended = false;
                check_edge_vertex(rd, &s.extended, &s.regenerated, &s.count_own, &s.count_other, he, false);
                extended_here = extended_here || s.extended;
            }
            // A round that lengthened a curve is not counted as an attempt. The end of the loop
            // then rests on the two counters, which must grow with each lengthening.
            if (!extended_here) ++attempts;
            break;
        }
        case 4:
            // Only an exact edge with an untrimmed curve is turned; one whose
            // turned curve cannot be attached keeps its curve and is not done.
            if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr &&
                DS_node_type(edge->curve) != TRIMMED_CURVE_nt)
                done = reverse_edge_curve(edge);
            else
                done = true;
            ++attempts;
            break;
        case 5:
            // A split ends the work on this edge without another test; if no closed curve or split
            // point is found, the edge fails with code 9.
            if (split_closed_edge(edge, he)) {
                done = true;
                ++attempts;
            } else {
                fail(9);
            }
            break;
        case 6:
            done = true;
            ++attempts;
            break;
        case 7: fail(11); break;
        case 8:
            // Each return of this result goes one step further. An edge at 0.002 with an option of
            // 0.01 is raised to 0.004, then to 0.01; the third time the tolerance stays, a warning
            // is reported and the checker is run with its level off.
            if (raising == 0) {
                raising = 1;
                if (MOD_set_edge_tol(nullptr, edge, 2 * tolerance_of(edge->tolerance), true, true, true) == MOD_tol_done)
                    ++attempts;
                else
                    fail(12);
            } else if (raising == 1 && LOP_tolerance_option(rd) != NULL_DOUBLE && tolerance_of(edge->tolerance) < LOP_tolerance_option(rd)) {
                raising = 2;
                if (MOD_set_edge_tol(nullptr, edge, LOP_tolerance_option(rd), true, true, true) == MOD_tol_done)
                    ++attempts;
                else
                    fail(12);
            } else {
                raising = 2;
                level = 0;
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "SP-curves not within tol on $node",
                           as_node(edge));
                ++attempts;
            }
            break;
        case 9:
            LOP__trim_edge(edge->halfedge);
            // Success is judged by what the trim left behind: an exact edge with a trimmed curve
            // is tested again, anything else fails with code 13.
            if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr &&
                DS_node_type(edge->curve) == TRIMMED_CURVE_nt)
                ++attempts;
            else
                fail(13);
            break;
        case 10: fail(14); break;
        default:
            // A result with no mend: the answer 1 stops the pass, and the
            // operation, without entering anything.
            ERR_report(module_name, file_label, routine, ERR_warning, 0, "Case not implemented");
            return 1;
        }
        if (failed) break;
    }
    return 0;
}

// Walks the set's tags and passes on the first nonzero answer of `check_edge`. An answer of 0 also
// covers a walk stopped by a failure, which the caller must read from `rd`.
int edge_check_pass(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    if (set == nullptr || set->tag == nullptr) return 0;
    SET_ELEMENT_TAG_s* head = set->tag;
    SET_ELEMENT_TAG_s* tag = head;
    // The tag chain may be a ring or end in null; the guard bounds a chain that does neither.
    for (int guard = 0; guard < 1000000; ++guard) {
        auto* h = reinterpret_cast<HALFEDGE_s*>(tag->node);
        // When `first` is set, an edge is taken only through the halfedge it names itself, so an
        // edge with both halfedges in the set is checked once.
        if (h != nullptr && h->edge != nullptr && (!first || h->edge->halfedge == h)) {
            int result = check_edge(rd, h);
            // When `first` is zero, the edges round the vertex are checked too, but not before the
            // set's own edge has come through.
            if (result == 0 && going_on(rd) && !first && h->vertex != nullptr) {
                for (HALFEDGE_s* g : LOP_halfedges_round_vertex(h->vertex, false)) {
                    // Halfedges carrying set tags are left out here; the walk along the tags
                    // reaches those of this set itself.
                    if (DS_find_ephemeral(g, LOP_eph_set_tags) != nullptr) continue;
                    result = check_edge(rd, g);
                    if (result != 0 || !going_on(rd)) break;
                }
            }
            if (result != 0) return result;
        }
        if (!going_on(rd)) return 0;
        tag = tag->forward;
        if (tag == nullptr || tag == head) break;
    }
    return 0;
}
