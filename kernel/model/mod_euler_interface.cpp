// Geometric Euler wrappers (file label "MOD_EULER_INTERFACE"): the wrappers
// that undo the manifold form of a wire or sheet body, and those that split
// an edge together with its curve and the fin curves of a tolerant edge.
//
// Invariants: a sheet body that closes round more than one region keeps as
// its first region the one outside its shell, as the shell's sign decides;
// after a split each trimmed curve covers only its own edge's part, a plain
// edge curve is shared by both edges, and the new vertex of a tolerant edge
// has a tolerance ball holding every fin curve's split point and at least
// the edge's tolerance.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/solve/rel.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_tolerant_curves.h"

namespace {

constexpr const char* file_label = "MOD_EULER_INTERFACE";

int regions_of(const BODY_s* body)
{
    int n = 0;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next) ++n;
    return n;
}

constexpr int points_on_stack = 20;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

node* as_node(void* p) { return static_cast<node*>(p); }

TRIMMED_CURVE_s* as_trimmed(node* curve)
{
    return curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt ? reinterpret_cast<TRIMMED_CURVE_s*>(curve)
                                                                       : nullptr;
}

std::vector<HALFEDGE_s*> fins_in_loops(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> fins;
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        if (h->loop != nullptr) fins.push_back(h);
    return fins;
}

// The fins in loops of a new edge in the order matching its old edge's:
// from its entry fin, or from that fin's other when the entry fin lies in
// no loop.
std::vector<HALFEDGE_s*> matching_fins(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> fins;
    HALFEDGE_s* first = edge->halfedge;
    if (first == nullptr) return fins;
    if (first->loop == nullptr && first->other != nullptr) first = first->other;
    HALFEDGE_s* h = first;
    do {
        if (h->loop != nullptr) fins.push_back(h);
        h = h->other;
    } while (h != nullptr && h != first && fins.size() < 1024);
    return fins;
}

// Where a trimmed edge curve of a tolerant edge is split: the first split
// point when it lies on that curve (or the edge is exact), else the first
// fin point coerced onto the curve's basis within the vertex tolerance.
// False, with the warning, when neither applies.
bool edge_curve_split_point(cvec* out, TRIMMED_CURVE_s* curve, const cvec& first, bool tolerant,
                            const vector* first_fin_point, double vertex_tolerance)
{
    if (first.curve == reinterpret_cast<node*>(curve) || !tolerant) {
        *out = first;
        return true;
    }
    if (first_fin_point != nullptr &&
        COI_pvec_curve_apprx(out, *first_fin_point, curve->basis_curve, vertex_tolerance, true))
        return true;
    ERR_report("MOD", file_label, "MOD_g_split_edge", ERR_warning, 0,
               "b: Couldn't decide on a cvec. Deleting nom. geom. (for a change)");
    return false;
}

}  // namespace

void set_trimmed_curve_ends(TRIMMED_CURVE_s* trimmed, const cvec& at)
{
    DS_log_if_old(reinterpret_cast<node*>(trimmed));
    trimmed->point_1 = at.pvec;
    trimmed->point_2 = at.pvec;
    trimmed->parm_1 = at.t;
    trimmed->parm_2 = at.t;
    QCU_trimmed_curve_start_t(trimmed);
    QCU_trimmed_curve_end_t(trimmed);
}

cvec* rel_to_curve(cvec* out, const cvec& c, node* curve, double tolerance)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, c.pvec);
    int code = 0;
    if (!REL_to_curve(out, &code, 1, &estimate, 0)) {
        ERR_report("MOD", file_label, "rel_to_curve", ERR_mild_internal, 0, "REL failure from $cvec to $node",
                   static_cast<const void*>(&c), curve);
        *out = cvec{nullptr, null_vector, NULL_DOUBLE};
        return out;
    }
    if (DS_node_type(curve) == SP_CURVE_nt && QCU_sp_curve_periodic_by_closure(reinterpret_cast<SP_CURVE_s*>(curve))) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        const interval range = space.range;
        if (out->t != NULL_DOUBLE && (std::fabs(out->t - range.low) <= 1e-5 || std::fabs(out->t - range.high) <= 1e-5)) {
            cvec seam{};
            if (QCU_cvec_at_parm(&seam, nullptr, 0, range.low, curve) != 4 && distance(seam.pvec, c.pvec) < tolerance) {
                out->pvec = seam.pvec;
                out->t = range.low;
                out->curve = curve;
                ERR_report("MOD", file_label, "rel_to_curve", ERR_warning, 0, "Snapping to special seam.");
            }
        }
    }
    return out;
}

int MOD_g_split_edge(EDGE_s** new_edge, VERTEX_s** new_vertex, EDGE_s* edge, bool plus, const cvec* points, int n)
{
    *new_edge = nullptr;
    *new_vertex = nullptr;
    const bool tolerant = edge->tolerance != NULL_DOUBLE;
    const std::vector<HALFEDGE_s*> fins = fins_in_loops(edge);
    // The caller's points are read by the fins in loops (the first alone
    // for an exact edge): a shorter array is refused before anything
    // changes.
    const int needed = tolerant ? static_cast<int>(fins.size()) : 1;
    if (points == nullptr || n < needed || n < 1)
        ERR_report("MOD", file_label, "MOD_g_split_edge", ERR_exception, 0,
                   "fewer split points than fins in loops of $=node", reinterpret_cast<node*>(edge));

    double vertex_tolerance = NULL_DOUBLE;
    const vector* first_fin_point = nullptr;
    vector position = points[0].pvec;
    if (tolerant) {
        vector sum{0, 0, 0};
        int count = 0;
        for (std::size_t k = 0; k < fins.size(); ++k) {
            if (fins[k]->curve == nullptr) continue;
            if (first_fin_point == nullptr) first_fin_point = &points[k].pvec;
            sum = sum + points[k].pvec;
            ++count;
        }
        if (count > 0) {
            position = (1.0 / count) * sum;
            double radius = 0;
            for (std::size_t k = 0; k < fins.size(); ++k)
                if (fins[k]->curve != nullptr) radius = std::max(radius, distance(points[k].pvec, position));
            vertex_tolerance = radius;
        } else {
            vertex_tolerance = 0;
        }
        vertex_tolerance = std::max(vertex_tolerance, mod_tolerances::tolerance_in_use(edge->tolerance));
    }
    POINT_s* point = EUL_create_point(position, DS_permanent);

    TRIMMED_CURVE_s* trimmed = as_trimmed(edge->curve);
    if (mod_tolerances::end_vertex(edge) != nullptr) {
        EDGE_s* piece_edge = EUL_g_split_edge(edge, plus);
        *new_edge = piece_edge;
        *new_vertex = plus ? edge->halfedge->vertex : edge->halfedge->other->vertex;
        if (tolerant) {
            const std::vector<HALFEDGE_s*> pieces = matching_fins(piece_edge);
            for (std::size_t k = 0; k < fins.size() && k < pieces.size(); ++k) {
                TRIMMED_CURVE_s* c = as_trimmed(fins[k]->curve);
                if (c == nullptr) continue;
                const bool keep_first = plus == (fins[k]->sense == '+');
                TRIMMED_CURVE_s* piece = mod_tolerances::split_trimmed_curve(c, points[k], keep_first);
                MOD_affix_geometry(as_node(pieces[k]), as_node(piece), 1);
            }
        }
        node* piece_curve = edge->curve;
        if (trimmed != nullptr) {
            cvec at{};
            if (edge_curve_split_point(&at, trimmed, points[0], tolerant, first_fin_point, vertex_tolerance)) {
                piece_curve = as_node(mod_tolerances::split_trimmed_curve(trimmed, at, plus));
            } else {
                MOD_release_geometry(as_node(edge), true);
                piece_curve = nullptr;
            }
        }
        if (piece_curve != nullptr) MOD_affix_geometry(as_node(piece_edge), piece_curve, 1);
    } else {
        *new_vertex = EUL_g_make_vertex_on_ring(edge);
        if (tolerant)
            for (std::size_t k = 0; k < fins.size(); ++k)
                if (TRIMMED_CURVE_s* c = as_trimmed(fins[k]->curve)) set_trimmed_curve_ends(c, points[k]);
        if (trimmed != nullptr) {
            cvec at{};
            if (edge_curve_split_point(&at, trimmed, points[0], tolerant, first_fin_point, vertex_tolerance))
                set_trimmed_curve_ends(trimmed, at);
            else
                MOD_release_geometry(as_node(edge), true);
        }
    }
    MOD_attach_geometry(as_node(*new_vertex), as_node(point), 0);
    return tolerant ? MOD_set_vertex_tol(*new_vertex, vertex_tolerance) : MOD_tol_done;
}

int MOD_split_edge_at_point(EDGE_s** new_edge, VERTEX_s** new_vertex, EDGE_s* edge, bool plus, const cvec& at)
{
    const std::vector<HALFEDGE_s*> fins = fins_in_loops(edge);
    const int n = static_cast<int>(fins.size());
    // An exact edge, or a tolerant one in no face, splits at the cvec itself.
    if (edge->tolerance == NULL_DOUBLE || n == 0) return MOD_g_split_edge(new_edge, new_vertex, edge, plus, &at, 1);
    cvec local[points_on_stack];
    cvec* points = local;
    if (n > points_on_stack) points = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)) * n, 2, nullptr));
    DS_block_scope own(points == local ? nullptr : points);
    const double tolerance = mod_tolerances::tolerance_in_use(edge->tolerance);
    for (int k = 0; k < n; ++k) {
        points[k] = cvec{nullptr, null_vector, NULL_DOUBLE};
        TRIMMED_CURVE_s* c = as_trimmed(fins[k]->curve);
        if (c == nullptr) continue;
        node* basis = c->basis_curve;
        const bool seam = DS_node_type(basis) == SP_CURVE_nt &&
                          QCU_sp_curve_periodic_by_closure(reinterpret_cast<SP_CURVE_s*>(basis));
        if (basis == at.curve && !seam)
            points[k] = at;
        else
            rel_to_curve(&points[k], at, basis, tolerance);
    }
    return MOD_g_split_edge(new_edge, new_vertex, edge, plus, points, n);
}

void fix_closed_sheet_if_neg(BODY_s* body)
{
    REGION_s* first = body->region;
    const int sign = EUL_shell_sign(first != nullptr ? first->shell : nullptr);
    if (sign == 2) {
        if (first->next != nullptr) EUL_set_first_region(first->next);
    } else if (sign != 3) {
        ERR_report("MOD", file_label, "fix_closed_sheet_if_neg", ERR_mild_internal, 0,
                   "QTP_shell_sign gave unexpected result or failed, give up");
    }
}

void MOD_revert_manifold_body(BODY_s* body)
{
    if (body->body_type != EUL_wire_body && body->body_type != EUL_sheet_body) return;
    EUL_unfill_manifold_holes(body);
    if (body->body_type == EUL_sheet_body && regions_of(body) > 1) fix_closed_sheet_if_neg(body);
}
