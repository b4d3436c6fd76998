// Fitting vertices to their edges and repairing SP-curve ends (file label
// "LOP_OFFSET_UTILS"): the end status of an SP-curve at a vertex,
// lengthening curves that stop short, regenerating a curve from a good one
// of the same edge, moving a vertex to the middle of its edge ends with the
// tolerance that covers them, and the mending of an edge tolerance.
//
// Invariants: the halfedges taking part at an edge are those of its ring
// with a loop, a tolerant edge and a curve; the end points of a fit live in
// twenty slots in place and a work-memory array beyond, freed on every exit;
// a vertex is changed only when the radius needed is within `max_tol`.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/mnd.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr int in_place_points = 20;
constexpr int fit_passes = 21;

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

double gap(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0;
    if (std::fabs(d.y) < 1e-18) d.y = 0;
    if (std::fabs(d.z) < 1e-18) d.z = 0;
    return std::sqrt(dot(d, d));
}

double tolerance_of(double tolerance) { return tolerance != NULL_DOUBLE ? tolerance : RES_session_linear() / 2; }

bool takes_part(const HALFEDGE_s* h)
{
    return h->loop != nullptr && h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE && h->curve != nullptr;
}

// The halfedges of the edge's ring that take part.
std::vector<HALFEDGE_s*> taking_part(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> out;
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        if (takes_part(h)) out.push_back(h);
    return out;
}

// The vertex at the end of `he` named by `at_start`, and the end flag.
VERTEX_s* vertex_at(bool* end_flag, const HALFEDGE_s* he, bool at_start)
{
    if (at_start) {
        *end_flag = he->sense == '+';
        return he->vertex;
    }
    *end_flag = he->sense != '+';
    return he->other != nullptr ? he->other->vertex : nullptr;
}

// The end flag of another halfedge of the ring at the same vertex: the
// flag of the halfedge that names the vertex, except at a ring edge, whose
// two ends are the one vertex (the repairs of one end use the naming
// halfedge's flag for every curve of the edge).
bool end_flag_at(const HALFEDGE_s* h, const VERTEX_s* vx)
{
    return h->vertex == vx ? h->sense == '+' : h->sense != '+';
}

// The end of the curve chosen by the flag (its end when set).
bool end_of_curve(vector* out, node* curve, bool end_flag)
{
    if (curve == nullptr) return false;
    cvec start{}, end{};
    if (DS_node_type(curve) == TRIMMED_CURVE_nt)
        QCU_trimmed_curve_bcurve(&start, &end, reinterpret_cast<TRIMMED_CURVE_s*>(curve));
    else
        CNS_bound_whole_curve(&start, &end, curve);
    *out = end_flag ? end.pvec : start.pvec;
    return !vector_is_null(*out);
}

// The end of the halfedge's own curve chosen by the flag.
bool curve_end(vector* out, HALFEDGE_s* he, bool end_flag) { return end_of_curve(out, he->curve, end_flag); }

bool relax_in_range(cvec* out, node* curve, vector point, int extension)
{
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    int code = 0;
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, extension);
}

}  // namespace

bool sp_curve_end_status(int* status, VERTEX_s* vx, HALFEDGE_s* he, int index, bool end_flag, bool try_relax)
{
    (void)index;
    *status = 1;
    const double t = tolerance_of(vx->tolerance);
    const vector at = vx->point->pvec;
    vector end{};
    if (!curve_end(&end, he, end_flag)) {
        *status = 3;
        return true;
    }
    const double end_gap = gap(end, at);
    if (end_gap <= t + RES_linear() / 2) return false;
    *status = 3;
    if (!try_relax) return true;
    cvec on{};
    if (!LOP_place_on_curve(&on, LOP_basis_curve(he->curve), at)) return true;
    const double relaxed_gap = gap(on.pvec, at);
    if (relaxed_gap < end_gap - RES_linear()) {
        *status = 2;
        return !(relaxed_gap > t + RES_linear() / 2);
    }
    if (gap(on.pvec, end) <= RES_linear() && !end_flag) *status = 1;
    return true;
}

bool extend_sp_curves_at_vertex(int* count_own, int* count_other, HALFEDGE_s* he, bool at_start)
{
    EDGE_s* edge = he->edge;
    if (edge == nullptr || edge->tolerance == NULL_DOUBLE) return false;
    bool flag = false;
    VERTEX_s* vx = vertex_at(&flag, he, at_start);
    if (vx == nullptr) return false;
    bool answer = false, must_trim = false;
    int count = 0;
    for (HALFEDGE_s* h : taking_part(edge)) {
        int status = 1;
        const bool said = sp_curve_end_status(&status, vx, h, count++, flag, true);
        if (status == 3) {
            if (LOP__extend_sp_curve(h->curve, 0.15, NULL_INT)) {
                ++*(h == he ? count_own : count_other);
                answer = true;
            }
        } else if (status == 2) {
            must_trim = true;
            if (!said) answer = true;
        }
    }
    if (must_trim || answer) LOP__trim_edge(edge->halfedge);
    return answer;
}

bool regenerate_failing_sp_curves(HALFEDGE_s* he, bool at_start)
{
    EDGE_s* edge = he->edge;
    if (edge == nullptr || edge->tolerance == NULL_DOUBLE) return false;
    bool flag = false;
    VERTEX_s* vx = vertex_at(&flag, he, at_start);
    if (vx == nullptr) return false;
    bool answer = false;
    int count = 0;
    for (HALFEDGE_s* h : taking_part(edge)) {
        int status = 1;
        sp_curve_end_status(&status, vx, h, count, flag, false);
        if (status == 3) {
            answer = regenerate_sp_curve(h, count, flag);
            break;
        }
        ++count;
    }
    if (answer) LOP__trim_edge(edge->halfedge);
    return answer;
}

bool regenerate_sp_curve(HALFEDGE_s* he, int index, bool end_flag)
{
    (void)index;
    EDGE_s* edge = he->edge;
    if (edge == nullptr || edge->halfedge == nullptr || he->loop == nullptr) return false;
    VERTEX_s* a = edge->halfedge->vertex;
    VERTEX_s* z = edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
    if (!end_flag) std::swap(a, z);
    if (a == nullptr || z == nullptr) return false;
    HALFEDGE_s* good = nullptr;
    int count = 0;
    for (HALFEDGE_s* g : taking_part(edge)) {
        if (g == he) {
            ++count;
            continue;
        }
        int at_a = 1, at_z = 1;
        sp_curve_end_status(&at_a, a, g, count, end_flag, false);
        sp_curve_end_status(&at_z, z, g, count, !end_flag, false);
        ++count;
        if (at_a == 1 && at_z == 1) {
            good = g;
            break;
        }
    }
    if (good == nullptr) return false;
    node* surface = he->loop->face->surface;
    if (surface == nullptr) return false;

    cvec start{}, end{};
    if (DS_node_type(good->curve) == TRIMMED_CURVE_nt)
        QCU_trimmed_curve_bcurve(&start, &end, reinterpret_cast<TRIMMED_CURVE_s*>(good->curve));
    else
        CNS_bound_whole_curve(&start, &end, good->curve);
    if (start.curve == nullptr) return false;
    // Every taking-part curve of the edge runs the same way (its end lies at
    // its halfedge's vertex when the sense is '+', whichever end is asked
    // about): the new curve runs along G's, whatever the two halfedges'
    // senses and the end at which the failure was found.
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &start, &end, false, true, false, nullptr, nullptr, 0);
    CNS_surface_info_scope info(surface);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, edge->tolerance, true, false, true, 0, false, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                        CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
    CNS_sp_result made{};
    CNS_generate_sp_curve(&made, &data, &info.info, &options, DS_permanent);
    SP_CURVE_s* piece = nullptr;
    if (made.status == CNS_sp_made && made.count == 1) piece = made.pieces[0];
    if (made.status == CNS_sp_made && made.count > 1)
        for (int j = 0; j < made.count; ++j)
            if (made.pieces[j] != nullptr) MOD_delete_unowned_geom(as_node(made.pieces[j]));
    if (made.pieces != nullptr) DS_free(made.pieces);
    if (made.parms != nullptr) DS_free(made.parms);
    if (piece == nullptr) return false;
    TRIMMED_CURVE_s* whole = nullptr;
    if (QCU_trimmed_curve_of_curve(&whole, as_node(piece), DS_permanent) != 0 || whole == nullptr) {
        MOD_delete_unowned_geom(as_node(piece));
        return false;
    }
    LOP_attach_fixed_geometry(as_node(he), as_node(whole));
    return true;
}

bool relax_point_to_curve_or_end(cvec* out, node* curve, vector point)
{
    if (relax_in_range(out, curve, point, 0)) return true;
    // Off the curve's range: the foot on its extension, or an end of the
    // curve when that lies nearer.
    if (!relax_in_range(out, curve, point, 1)) return false;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    for (const cvec* c : {&start, &end}) {
        if (c->curve == nullptr || vector_is_null(c->pvec)) continue;
        if (gap(c->pvec, point) < gap(out->pvec, point) - RES_linear()) *out = *c;
    }
    return true;
}

bool fit_vertex_to_edges(VERTEX_s* vx, double max_tol, EDGE_s* skip)
{
    if (vx == nullptr || vx->halfedge == nullptr || vx->halfedge->edge == nullptr || vx->point == nullptr) return false;
    const std::vector<HALFEDGE_s*> chain = EUL__vertex_chain(vx, "LOP_OFFSET_UTILS", "fit_vertex_to_edges");

    // Lengthen SP-curves that stop short of the vertex, and size the room
    // for the end points by the halfedges met.
    int room = 0;
    for (HALFEDGE_s* h : chain) {
        if (h->edge == nullptr) continue;
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(h->edge);
        room += static_cast<int>(ring.size()) + 1;
        if (h->edge == skip) continue;
        for (HALFEDGE_s* g : ring) {
            if (g->loop == nullptr) continue;
            int own = 0, other = 0;
            extend_sp_curves_at_vertex(&own, &other, g, (g->sense == '+') == (h->sense == '+'));
            if (g->edge->tolerance == NULL_DOUBLE) continue;
            if (own > 0 && g->curve != nullptr) LOP_extend_surface_under_sp_curve(g->curve);
            if (other > 0 && g->other != nullptr && g->other->curve != nullptr)
                LOP_extend_surface_under_sp_curve(g->other->curve);
        }
    }

    vector p = vx->point->pvec, q = p, centre{0, 0, 0};
    double r = NULL_DOUBLE, m = 0;
    for (int pass = 0; pass < fit_passes; ++pass) {
        DS_scratch_array<vector, in_place_points> points(room);
        bool relaxed_used = false;
        for (HALFEDGE_s* h : chain) {
            EDGE_s* e = h->edge;
            if (e == nullptr) continue;
            if (e->tolerance == NULL_DOUBLE && e->curve != nullptr) {
                if (DS_node_type(e->curve) != TRIMMED_CURVE_nt) {
                    cvec on{};
                    if (relax_point_to_curve_or_end(&on, e->curve, p) && points.size() < room) {
                        points.add(on.pvec);
                        relaxed_used = true;
                    }
                } else {
                    // An exact edge keeps its trimmed curve on the edge.
                    vector end{};
                    if (end_of_curve(&end, e->curve, h->sense == '+') && points.size() < room) points.add(end);
                }
            } else if (e->tolerance != NULL_DOUBLE) {
                for (HALFEDGE_s* g : EUL__ring_of(e)) {
                    if (g->loop == nullptr || g->curve == nullptr) continue;
                    vector end{};
                    if (curve_end(&end, g, end_flag_at(g, vx)) && points.size() < room) points.add(end);
                }
            }
            if (r == NULL_DOUBLE) m = std::max(m, tolerance_of(e->tolerance));
        }
        if (points.size() == 0) return false;
        centre = {0, 0, 0};
        for (const vector& v : points) centre = centre + v;
        centre = (1.0 / points.size()) * centre;
        const auto farthest_from = [&](vector from) {
            double d = 0;
            for (const vector& v : points) d = std::max(d, gap(v, from));
            return d;
        };
        bool finished = false;
        if (pass == 0) {
            if (relaxed_used) {
                r = farthest_from(p);
                q = p;
            } else {
                r = farthest_from(centre);
                q = centre;
                finished = true;
            }
        } else {
            const double again = farthest_from(p);
            if (relaxed_used && again < r - RES_linear() / 10) {
                r = again;
                q = p;
            } else {
                finished = true;
            }
        }
        if (finished || !(r > m + RES_linear())) break;
        p = centre;
    }

    r = RES_is_within_half_precision(r) ? RES_session_linear() / 2 : r + 4 * RES_session_linear();
    r = std::max(r, m);
    if (max_tol != NULL_DOUBLE && r > max_tol) return false;

    if (!(q == vx->point->pvec)) {
        POINT_s* moved = EUL_create_point(q, DS_permanent);
        MOD_release_geometry(as_node(vx), true);
        MOD_attach_geometry(as_node(vx), as_node(moved), 1);
    }
    MOD_set_vertex_tol(vx, r);
    for (HALFEDGE_s* h : chain) {
        EDGE_s* e = h->edge;
        if (e == nullptr || e->tolerance != NULL_DOUBLE || e->curve == nullptr) continue;
        if (DS_node_type(e->curve) != TRIMMED_CURVE_nt) continue;
        auto* tc = reinterpret_cast<TRIMMED_CURVE_s*>(e->curve);
        if (gap(tc->point_1, tc->point_2) <= RES_linear()) continue;
        if (QCU_classify_curve(tc->basis_curve) == QCU_periodic) continue;
        const double t1 = QCU_trimmed_curve_start_t(tc), t2 = QCU_trimmed_curve_end_t(tc);
        if (t1 == NULL_DOUBLE || t2 == NULL_DOUBLE) continue;
        double run = t2 - t1;
        if (reinterpret_cast<LINE_s*>(tc->basis_curve)->sense == '-') run = -run;
        if (run >= 0) continue;
        DS_log_if_old(as_node(tc));
        std::swap(tc->point_1, tc->point_2);
        std::swap(tc->parm_1, tc->parm_2);
    }
    return true;
}

bool mend_edge_tolerance(EDGE_s* edge)
{
    if (edge == nullptr || edge->tolerance == NULL_DOUBLE) return false;
    return MND_replace_etol(edge, false, false) == 0;
}
