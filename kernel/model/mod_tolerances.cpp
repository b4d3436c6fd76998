// Tolerant vertices and edges, the edge curves and fin curves they need,
// and walks over the topology round a vertex, an edge and a loop.
//
// A vertex tolerance is the radius of a ball round the vertex's point that
// holds the ends of every curve meeting there; when a vertex becomes
// tolerant the curves of its edges are trimmed to explicit ends, and when
// the tolerance goes (at both ends of an edge) they get their basis back.
// An edge that becomes tolerant trades its curve for a trimmed SP-curve on
// the surface of each face it bounds (several pieces where the construction
// breaks the curve, the edge then split so that each edge carries one piece
// per side), and its vertices become at least as tolerant as the edge.
//
// Invariants:
//  - a vertex's tolerance is never below the tolerance of an edge at it
//    (`MOD_set_vertex_tol` refuses with 2 and changes nothing);
//  - a tolerance write is logged first and then reported with
//    `note_tolerance_change`; a refused operation leaves it as it was;
//  - an edge that had a curve keeps one: a new trimmed curve replaces the
//    old only once it is attached, and the old is put back on a refusal;
//  - `bcurve_of_edge` puts the edge's tolerance back on every exit;
//  - `MOD_set_edge_tol` either succeeds or leaves the model as it was: what
//    it changed after storing the tolerance (fin curves, edge splits, a ring
//    vertex, the edge curve, vertex tolerances) is kept in a journal and
//    undone on a refusal; pieces no fin took are deleted on every exit;
//  - matching the pieces of the two sides never steps past either list: a
//    pass that would is stuck, so matching ends after at most one pass per
//    piece;
//  - a walk visits each face once (round a vertex), in chain and ring
//    order; callbacks may stop a walk (answer 2 or 3) but never see a face
//    twice; the temporary list of a walk is freed on every exit, an unwind
//    out of a callback included.
#include "kernel/model/mod_tolerant_curves.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/mod.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_TOLERANCES";
constexpr int box_change = 4;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(const_cast<std::remove_const_t<T>*>(p));
}
int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(static_cast<const node*>(n)); }
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

bool has_point(const VERTEX_s* v) { return v != nullptr && v->point != nullptr && !vector_is_null(v->point->pvec); }

// The answer of a walk stopped by a callback: 2 gives 1, 3 gives 2; 0 goes on.
int stop_code(int answer)
{
    if (answer == 2) return 1;
    if (answer == 3) return 2;
    return 0;
}

// Frees a list on every exit.
struct list_scope {
    LIST_s* list;
    ~list_scope() { LIS_free(list); }
};

std::vector<HALFEDGE_s*> chain_of(VERTEX_s* vertex, const char* routine)
{
    return EUL__vertex_chain(vertex, file_label, routine);
}

// The body of an edge: its owner, or for a wire edge its shell's region's body.
node* body_of_edge(const EDGE_s* edge)
{
    node* owner = edge->owner;
    if (owner == nullptr || type_of(owner) != SHELL_nt) return owner;
    const SHELL_s* shell = reinterpret_cast<const SHELL_s*>(owner);
    return shell->region != nullptr ? as_node(shell->region->body) : as_node(shell->body);
}

bool has_fin_in_loop(const EDGE_s* edge)
{
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        if (h->loop != nullptr) return true;
    return false;
}

void note(node* n)
{
    if (n != nullptr) MOD_change_logger(n, box_change);
}

void note_shell(SHELL_s* shell)
{
    if (shell == nullptr) return;
    note(as_node(shell));
    note(as_node(shell->region));
}

void note_face_and_shells(FACE_s* face)
{
    if (face == nullptr) return;
    note(as_node(face));
    note_shell(face->shell);
    note_shell(face->front_shell);
}

// Writes a tolerance, logging its holder first.
void write_tolerance(node* holder, double& field, double value)
{
    logged(holder);
    field = value;
}

// Clears an edge's tolerance while its own curve is bounded, and writes it
// back (logged) on every exit.
class edge_tolerance_cleared {
public:
    explicit edge_tolerance_cleared(EDGE_s* edge) : edge_(edge), saved_(edge->tolerance)
    {
        if (saved_ != NULL_DOUBLE) write_tolerance(as_node(edge_), edge_->tolerance, NULL_DOUBLE);
    }
    ~edge_tolerance_cleared()
    {
        if (saved_ != NULL_DOUBLE) write_tolerance(as_node(edge_), edge_->tolerance, saved_);
    }
    edge_tolerance_cleared(const edge_tolerance_cleared&) = delete;
    edge_tolerance_cleared& operator=(const edge_tolerance_cleared&) = delete;

private:
    EDGE_s* edge_;
    double saved_;
};

bool is_open_b_curve(const node* curve)
{
    return type_of(curve) == B_CURVE_nt && !QCU_b_curve_is_closed(reinterpret_cast<const B_CURVE_s*>(curve));
}

// Snaps cvec c to the curve's end at `end_t` when c lies beyond it
// (`beyond`) and the end's point is within `limit` of c's point.
void snap_to_b_curve_end(cvec* c, double end_t, bool beyond, double limit)
{
    if (!beyond) return;
    cvec at_end{};
    if (QCU_cvec_at_parm(&at_end, nullptr, 0, end_t, c->curve) == 4) return;
    if (distance(at_end.pvec, c->pvec) < limit) {
        *c = at_end;
        ERR_report(module_name, file_label, "extra_checks", ERR_warning, 0, " Snapping to end of curve.");
    }
}

}  // namespace

namespace mod_tolerances {

double default_tolerance() { return 0.5 * RES_session_linear(); }

double tolerance_in_use(double tolerance) { return tolerance != NULL_DOUBLE ? tolerance : default_tolerance(); }

VERTEX_s* start_vertex(const EDGE_s* edge)
{
    const HALFEDGE_s* entry = edge->halfedge;
    return entry != nullptr && entry->other != nullptr ? entry->other->vertex : nullptr;
}

VERTEX_s* end_vertex(const EDGE_s* edge) { return edge->halfedge != nullptr ? edge->halfedge->vertex : nullptr; }

double max_edge_tol_at_vertex(const VERTEX_s* vertex)
{
    double largest = NULL_DOUBLE;
    for (HALFEDGE_s* fin : chain_of(const_cast<VERTEX_s*>(vertex), "max_edge_tol_at_vertex")) {
        const EDGE_s* edge = fin->edge;
        if (edge == nullptr || edge->tolerance == NULL_DOUBLE) continue;
        if (largest == NULL_DOUBLE || edge->tolerance > largest) largest = edge->tolerance;
    }
    return largest;
}

void note_tolerance_change(node* entity)
{
    if (type_of(entity) == EDGE_nt) {
        auto* edge = reinterpret_cast<EDGE_s*>(entity);
        note(entity);
        note(body_of_edge(edge));
        for (HALFEDGE_s* fin : EUL__ring_of(edge)) {
            if (fin->loop == nullptr) continue;
            FACE_s* face = fin->loop->face;
            note(as_node(face));
            note_shell(fin->sense == '+' ? face->front_shell : face->shell);
        }
        return;
    }
    if (type_of(entity) != VERTEX_nt) return;
    auto* vertex = reinterpret_cast<VERTEX_s*>(entity);
    note(entity);
    if (type_of(vertex->owner) == SHELL_nt) {
        auto* shell = reinterpret_cast<SHELL_s*>(vertex->owner);
        note(shell->region != nullptr ? as_node(shell->region->body) : as_node(shell->body));
        note_shell(shell);
    } else {
        note(vertex->owner);
    }
    const std::vector<HALFEDGE_s*> chain = chain_of(vertex, "note_tolerance_change");
    for (HALFEDGE_s* fin : chain)
        if (fin->edge == nullptr && fin->loop != nullptr) note_face_and_shells(fin->loop->face);
    for (HALFEDGE_s* fin : chain) {
        EDGE_s* edge = fin->edge;
        if (edge == nullptr) continue;
        note(as_node(edge));
        if (has_fin_in_loop(edge)) {
            for (HALFEDGE_s* h : EUL__ring_of(edge))
                if (h->loop != nullptr && h->sense == fin->sense) note_face_and_shells(h->loop->face);
        } else if (type_of(edge->owner) == SHELL_nt) {
            note_shell(reinterpret_cast<SHELL_s*>(edge->owner));
        }
    }
}

bool trim_outside_bcurve(TRIMMED_CURVE_s* trimmed)
{
    node* basis = trimmed->basis_curve;
    if (!is_open_b_curve(basis)) return false;
    const interval range = QCU_b_curve_interval(reinterpret_cast<B_CURVE_s*>(basis));
    const double a = RES_angular();
    for (const double t : {trimmed->parm_1, trimmed->parm_2})
        if (t != NULL_DOUBLE && (t < range.low - a || t > range.high + a)) return true;
    return false;
}

bool match_cvec_to_vertex(cvec* c, node* curve, const VERTEX_s* vertex)
{
    if (!has_point(vertex) || c == nullptr || curve == nullptr) return false;
    const vector p = vertex->point->pvec;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, p);
    int code = 0;
    if (REL_to_curve(c, &code, 1, &estimate, 0)) return true;
    REL_est_parm_on_curve(&estimate, curve, p);
    if (!REL_to_curve(c, &code, 0, &estimate, 0)) return false;
    cvec whole_start{nullptr, null_vector, NULL_DOUBLE}, whole_end{nullptr, null_vector, NULL_DOUBLE};
    CNS_bound_whole_curve(&whole_start, &whole_end, curve);
    for (const cvec* end : {&whole_start, &whole_end}) {
        if (vector_is_null(end->pvec)) continue;
        const double d = distance(end->pvec, p) - distance(c->pvec, p);
        if (std::fabs(d) > RES_linear() && d <= 0) *c = *end;
    }
    return true;
}

void extra_checks(cvec* start, cvec* end, double tolerance)
{
    node* curve = start->curve;
    if (curve == nullptr) return;
    if (is_open_b_curve(curve)) {
        const interval range = QCU_b_curve_interval(reinterpret_cast<B_CURVE_s*>(curve));
        QCU_parameterise_cvec(start, 0);
        QCU_parameterise_cvec(end, 0);
        const double limit = 0.5 * RES_session_linear() + tolerance;
        const double a = RES_angular();
        for (cvec* c : {start, end}) {
            if (c->t == NULL_DOUBLE) continue;
            snap_to_b_curve_end(c, range.low, std::fabs(c->t - range.low) > a && c->t <= range.low, limit);
            snap_to_b_curve_end(c, range.high, c->t - range.high > a, limit);
        }
        return;
    }
    if (type_of(curve) == INTERSECTION_nt && QCU_classify_curve(curve) == QCU_open) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        QCU_parameterise_cvec(start, 0);
        QCU_parameterise_cvec(end, 0);
        for (cvec* c : {start, end})
            for (const double at : {space.range.low, space.range.high}) {
                if (c->t == NULL_DOUBLE || std::fabs(c->t - at) > RES_angular()) continue;
                cvec evaluated{};
                if (QCU_cvec_at_parm(&evaluated, nullptr, 0, at, curve) != 4) *c = evaluated;
            }
    }
}

bool bcurve_of_edge(const cvec** start_out, const cvec** end_out, bool* sense, cvec* start, cvec* end,
                    EDGE_s* edge, bool skip_vertex_match, bool extra)
{
    *start_out = nullptr;
    *end_out = nullptr;
    bounded_curve b{};
    {
        // The edge's own curve is bounded between its vertices only while
        // the edge has no tolerance.
        if (edge->curve != nullptr) {
            edge_tolerance_cleared cleared(edge);
            b = QTP_bcurve_of_edge(sense, start, end, edge, true);
        } else {
            b = QTP_bcurve_of_edge(sense, start, end, edge, true);
        }
    }
    if (b.start == nullptr || b.end == nullptr) return false;
    *start_out = b.start;
    *end_out = b.end;
    cvec* s = const_cast<cvec*>(b.start);
    cvec* e = const_cast<cvec*>(b.end);
    bool result = true;
    VERTEX_s* from = start_vertex(edge);
    VERTEX_s* to = end_vertex(edge);
    const bool loop_edge = from != nullptr && from == to;
    if (extra && loop_edge && edge->curve != nullptr) {
        const vector d = s->pvec - e->pvec;
        if (dot(d, d) > RES_linear_squared()) {
            if (QCU_classify_curve(edge->curve) == QCU_periodic) {
                cvec at_end{}, at_start{}, middle{};
                QCU_set_cvec(&at_end, s->curve, e->pvec, NULL_DOUBLE);
                QCU_set_cvec(&at_start, s->curve, s->pvec, NULL_DOUBLE);
                if (QCU_mid_cvec(&middle, &at_end, &at_start, 2) == 4) {
                    const bounded_curve piece{s, e};
                    ERR_report(module_name, file_label, "bcurve_of_edge", ERR_warning, 0,
                               "Failed to get cvec between ends of $bounded_curve", static_cast<const void*>(&piece));
                } else {
                    *s = middle;
                    *e = middle;
                }
            } else {
                CNS_bound_whole_curve(s, e, s->curve);
            }
        }
    }
    if (extra && edge->curve != nullptr && !skip_vertex_match && from != nullptr) {
        result = match_cvec_to_vertex(s, s->curve, from);
        if (result && loop_edge)
            *e = *s;
        else
            result = match_cvec_to_vertex(e, e->curve, to);
    }
    return result;
}

void trim_edge_curve(EDGE_s* edge, double tolerance, bool grew)
{
    node* old = edge->curve;
    if (old == nullptr) return;
    if (type_of(old) == TRIMMED_CURVE_nt && edge->tolerance == NULL_DOUBLE &&
        !(grew && trim_outside_bcurve(reinterpret_cast<TRIMMED_CURVE_s*>(old))))
        return;
    DS_temp_scope work;
    cvec start_buffer{}, end_buffer{};
    const cvec* start = nullptr;
    const cvec* end = nullptr;
    bool sense = true;
    bcurve_of_edge(&start, &end, &sense, &start_buffer, &end_buffer, edge, false, true);
    if (start == nullptr) {
        ERR_report(module_name, file_label, "trim_edge_curve", ERR_mild_internal, 0, "Failed to get bcurve for $=node",
                   as_node(edge));
        return;
    }
    cvec s = *start, e = *end;
    extra_checks(&s, &e, tolerance);
    TRIMMED_CURVE_s* trimmed = nullptr;
    if (QCU_make_trimmed_curve(&trimmed, &s, &e, DS_permanent) != 0 || trimmed == nullptr) {
        ERR_report(module_name, file_label, "trim_edge_curve", ERR_mild_internal, 0, "Failed to get bcurve for $=node",
                   as_node(edge));
        return;
    }
    // The old curve leaves the edge only for a new one that is attached:
    // on a refusal it goes back, and the new curve is dropped.
    MOD_unattach_geometry(as_node(edge), true);
    if (MOD_affix_geometry(as_node(edge), as_node(trimmed), 3) != MOD_done) {
        ERR_report(module_name, file_label, "trim_edge_curve", ERR_mild_internal, 0, "Failed to attach $=node to $=node",
                   as_node(trimmed), as_node(edge));
        MOD_delete_unowned_geom(as_node(trimmed));
        MOD_affix_geometry(as_node(edge), old, 3);
        return;
    }
    if (type_of(old) == TRIMMED_CURVE_nt) MOD_delete_unowned_geom(old);
}

void untrim_edge_curve(EDGE_s* edge, VERTEX_s* other_end)
{
    node* curve = edge->curve;
    if (type_of(curve) != TRIMMED_CURVE_nt || (other_end != nullptr && other_end->tolerance != NULL_DOUBLE)) return;
    node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    if (basis == nullptr) return;
    // A trimmed curve that other geometry uses cannot be deleted
    // (`MOD_delete_unowned_geom` keeps it): the edge keeps it too.
    if (GDS_count_owners(curve) > 0) return;
    // The basis goes on before the trimmed curve is deleted: a refused
    // attach leaves the edge its trimmed curve.
    MOD_unattach_geometry(as_node(edge), false);
    if (MOD_attach_geometry(as_node(edge), basis, 0) != MOD_done) {
        ERR_report(module_name, file_label, "untrim_edge_curve", ERR_warning, 0, "Failed to attach $=node to $=node",
                   basis, as_node(edge));
        MOD_affix_geometry(as_node(edge), curve, 0);
        return;
    }
    MOD_delete_unowned_geom(curve);
}

TRIMMED_CURVE_s* split_trimmed_curve(TRIMMED_CURVE_s* trimmed, const cvec& at, bool keep_first)
{
    auto* piece = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_plagiarize(as_node(trimmed), DS_permanent));
    logged(trimmed);
    logged(piece);
    if (keep_first) {
        piece->point_1 = at.pvec;
        piece->parm_1 = at.t;
        trimmed->point_2 = at.pvec;
        trimmed->parm_2 = at.t;
    } else {
        piece->point_2 = at.pvec;
        piece->parm_2 = at.t;
        trimmed->point_1 = at.pvec;
        trimmed->parm_1 = at.t;
    }
    for (TRIMMED_CURVE_s* t : {trimmed, piece}) {
        QCU_trimmed_curve_start_t(t);
        QCU_trimmed_curve_end_t(t);
    }
    return piece;
}

}  // namespace mod_tolerances

using namespace mod_tolerances;

// ---------------------------------------------------------------------------
// Vertex tolerances
// ---------------------------------------------------------------------------

int MOD_set_vertex_tol(VERTEX_s* vertex, double tolerance)
{
    const double largest = max_edge_tol_at_vertex(vertex);
    const std::vector<HALFEDGE_s*> chain = chain_of(vertex, "MOD_set_vertex_tol");
    if (tolerance != NULL_DOUBLE) {
        if (largest != NULL_DOUBLE && largest > tolerance) return 2;
        const double old = tolerance_in_use(vertex->tolerance);
        for (HALFEDGE_s* fin : chain)
            if (fin->edge != nullptr) trim_edge_curve(fin->edge, tolerance, tolerance > old);
    } else {
        if (largest != NULL_DOUBLE) return 2;
        for (HALFEDGE_s* fin : chain) {
            EDGE_s* edge = fin->edge;
            if (edge == nullptr) continue;
            VERTEX_s* other = start_vertex(edge) == vertex ? end_vertex(edge) : start_vertex(edge);
            untrim_edge_curve(edge, other);
        }
    }
    write_tolerance(as_node(vertex), vertex->tolerance, tolerance);
    note_tolerance_change(as_node(vertex));
    return 7;
}

int MOD_check_edge_ends(EDGE_s* edge, double tolerance, bool flag)
{
    if (tolerance != NULL_DOUBLE && std::fabs(tolerance) <= RES_relative) tolerance = tolerance_in_use(edge->tolerance);
    DS_temp_scope work;
    cvec start{}, end{};
    bool sense = true;
    const bounded_curve b = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (b.start == nullptr || b.end == nullptr) return 7;
    const VERTEX_s* first = sense ? start_vertex(edge) : end_vertex(edge);
    const VERTEX_s* last = sense ? end_vertex(edge) : start_vertex(edge);
    double end_tolerances[2] = {tolerance, tolerance};
    vector centres[2] = {null_vector, null_vector};
    const VERTEX_s* ends[2] = {first, last};
    for (int k = 0; k < 2; ++k) {
        if (!has_point(ends[k])) continue;
        const double own = tolerance_in_use(ends[k]->tolerance);
        end_tolerances[k] = tolerance == NULL_DOUBLE ? own : std::max(own, tolerance);
        centres[k] = ends[k]->point->pvec;
    }
    cvec s = *b.start, e = *b.end;
    const bool is_short = QCU_short_curve(&s, &e, end_tolerances[0], tolerance, end_tolerances[1],
                                          vector_is_null(centres[0]) ? nullptr : &centres[0],
                                          vector_is_null(centres[1]) ? nullptr : &centres[1], flag);
    return is_short ? 6 : 7;
}

int MOD_vertex_tol_needed(double* out, VERTEX_s* vertex)
{
    double t = 0;
    const double linear = RES_linear();
    const std::vector<HALFEDGE_s*> chain = chain_of(vertex, "MOD_vertex_tol_needed");
    const bool pointed = has_point(vertex);
    const vector p = pointed ? vertex->point->pvec : null_vector;
    if (pointed) {
        for (HALFEDGE_s* f : chain) {
            EDGE_s* edge = f->edge;
            if (edge == nullptr) continue;
            for (HALFEDGE_s* g : EUL__ring_of(edge)) {
                if (g->loop == nullptr) continue;
                DS_temp_scope work;
                cvec start{}, end{};
                bool sense = true;
                bounded_curve b{};
                if (edge->tolerance == NULL_DOUBLE && edge->curve != nullptr) {
                    b = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
                    if (f->sense != '+') sense = !sense;
                } else if (g->curve != nullptr) {
                    b = QTP_bcurve_of_halfedge(&sense, &start, &end, g, true);
                    if (g->sense != f->sense) sense = !sense;
                }
                if (b.start == nullptr || b.end == nullptr) continue;
                const double d = distance(p, sense ? b.end->pvec : b.start->pvec);
                if (d > linear && d >= t) t = d;
            }
        }
        for (HALFEDGE_s* f : chain) {
            if (f->edge == nullptr) continue;
            for (HALFEDGE_s* g : EUL__ring_of(f->edge)) {
                if (g->loop == nullptr || g->loop->face == nullptr || g->loop->face->surface == nullptr) continue;
                char exact = 0;
                double d = NULL_DOUBLE;
                if (QSU_distance(&exact, &d, nullptr, nullptr, g->loop->face->surface, p, 0, 0.0) > 2 ||
                    d == NULL_DOUBLE)
                    continue;
                if (std::fabs(d) > linear && std::fabs(d) >= t) t = std::fabs(d);
            }
        }
    }
    if (t > linear) t *= 1.1;
    if (10 * linear >= t) t = 10 * linear;
    const double largest = max_edge_tol_at_vertex(vertex);
    if (largest != NULL_DOUBLE && largest > t) t = largest;
    *out = t;
    if (!pointed) return 7;
    for (HALFEDGE_s* f : chain) {
        if (f->edge == nullptr) continue;
        for (HALFEDGE_s* g : EUL__ring_of(f->edge)) {
            const VERTEX_s* w = g->vertex;
            if (g->loop == nullptr || w == vertex || !has_point(w)) continue;
            if (distance(p, w->point->pvec) <= t + tolerance_in_use(w->tolerance)) return 6;
        }
    }
    return 7;
}

int MOD_edge_tol_needed(double* out, EDGE_s* edge)
{
    double t = 0;
    int result = 7;
    const double linear = RES_linear();
    DS_temp_scope work;
    cvec start{}, end{};
    bool sense = true;
    const bounded_curve b = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (b.start == nullptr || b.end == nullptr) {
        *out = 10 * linear;
        return 1;
    }
    cvec s = *b.start, e = *b.end;
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    bool stepped = false;
    cvec middle{};
    if (QCU_mid_cvec(&middle, &s, &e, 0) != 4) {
        const double half_chords = (distance(s.pvec, middle.pvec) + distance(e.pvec, middle.pvec)) / 2;
        const double step = 0.05 * half_chords;
        if (step > linear) {
            controls.max_step = step;
            stepped = true;
        }
    }
    MAR_result marched{};
    MAR_buffer_request request{};
    vector* points = MAR_buffer_control(&marched, &s, &e, stepped ? &controls : nullptr, &request, nullptr);
    DS_block_scope own(points);
    if (points == nullptr || marched.status == MAR_failure) {
        result = 1;
    } else {
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(edge);
        for (int i = 0; i <= marched.n_steps; ++i)
            for (HALFEDGE_s* fin : ring) {
                if (fin->loop == nullptr || fin->loop->face == nullptr || fin->loop->face->surface == nullptr) continue;
                char exact = 0;
                double d = NULL_DOUBLE;
                if (QSU_distance(&exact, &d, nullptr, nullptr, fin->loop->face->surface, points[i], 0, 0.0) > 2 ||
                    d == NULL_DOUBLE) {
                    result = 2;
                    continue;
                }
                if (std::fabs(d) > linear && std::fabs(d) >= t) t = std::fabs(d);
            }
    }
    if (t > linear) t *= 3;
    if (10 * linear >= t) t = 10 * linear;
    *out = t;
    return result;
}

bool MOD_surfaced_faces_at_vertex(LIST_s** out, VERTEX_s* vertex)
{
    *out = LIS_create(LIS_pointer_type, LIS_temporary);
    auto* seen = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *seen = 1;
    DS_attach_ephemeral(vertex, seen, MOD_seen_vertex_ephemeral);
    const std::vector<HALFEDGE_s*> chain = chain_of(vertex, "MOD_surfaced_faces_at_vertex");
    // Only the entry fin of each edge and its other, when in a loop.
    const auto looked_at = [](const EDGE_s* edge) {
        std::vector<HALFEDGE_s*> fins;
        HALFEDGE_s* entry = edge->halfedge;
        if (entry == nullptr) return fins;
        for (HALFEDGE_s* h : {entry, entry->other})
            if (h != nullptr && h->loop != nullptr && h->loop->face != nullptr) fins.push_back(h);
        return fins;
    };
    bool unsurfaced = false;
    for (HALFEDGE_s* fin : chain)
        if (fin->edge != nullptr)
            for (HALFEDGE_s* h : looked_at(fin->edge)) unsurfaced = unsurfaced || h->loop->face->surface == nullptr;
    if (!unsurfaced) return false;
    for (HALFEDGE_s* fin : chain)
        if (fin->edge == nullptr && fin->loop != nullptr) LIS_append_pointer(*out, fin->loop->face);
    for (HALFEDGE_s* fin : chain)
        if (fin->edge != nullptr)
            for (HALFEDGE_s* h : looked_at(fin->edge))
                if (h->loop->face->surface != nullptr) LIS_append_pointer(*out, h->loop->face);
    LIS_contains_duplicates(*out, 2);
    return true;
}

// ---------------------------------------------------------------------------
// Walks
// ---------------------------------------------------------------------------

int MOD_for_faces_at_vertex(VERTEX_s* vertex, MOD_face_fn fn, void* data)
{
    list_scope faces{LIS_create(LIS_pointer_type, LIS_temporary)};
    const std::vector<HALFEDGE_s*> chain = EUL__vertex_chain(vertex, "MOD_TOLERANCES", "MOD_for_faces_at_vertex");
    for (HALFEDGE_s* fin : chain)
        if (fin->edge == nullptr && fin->loop != nullptr) LIS_append_pointer(faces.list, fin->loop->face);
    for (HALFEDGE_s* fin : chain) {
        if (fin->edge == nullptr) continue;
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(fin->edge);
        bool in_loop = false;
        for (HALFEDGE_s* h : ring) in_loop = in_loop || h->loop != nullptr;
        if (!in_loop) continue;
        for (HALFEDGE_s* h : ring)
            if (h->sense == fin->sense && h->loop != nullptr) LIS_append_pointer(faces.list, h->loop->face);
    }
    LIS_contains_duplicates(faces.list, 2);
    const int n = faces.list->list_length;
    for (int i = 1; i <= n; ++i) {
        const int code = stop_code(fn(reinterpret_cast<FACE_s*>(LIS_pointer_at(faces.list, i)), data));
        if (code != 0) return code;
    }
    return 0;
}

int MOD_for_faces_of_edge(EDGE_s* edge, MOD_face_fn fn, void* data)
{
    for (HALFEDGE_s* fin : EUL__ring_of(edge))
        if (fin->loop != nullptr) fn(fin->loop->face, data);
    return 0;
}

int MOD_for_fins_of_loop(LOOP_s* loop, MOD_fin_fn fn, void* data)
{
    HALFEDGE_s* const first = loop->halfedge;
    HALFEDGE_s* fin = first;
    do {
        HALFEDGE_s* next = fin->forward;
        const int code = stop_code(fn(fin, data));
        if (code != 0) return code;
        fin = next;
    } while (fin != nullptr && fin != first);
    return 0;
}

// ---------------------------------------------------------------------------
// Edge tolerances and the fin curves of tolerant edges
// ---------------------------------------------------------------------------

namespace {

// The fin isoparameter record: whether the edge's bounded curve runs along
// a constant-parameter line of the fin's surface, and that line.
struct fin_isoparm {
    HALFEDGE_s* fin = nullptr;
    bool isoparametric = false;
    double value = NULL_DOUBLE;
    bool constant_is_first = true;
    char sense = '+';
    double start = NULL_DOUBLE;
    double end = NULL_DOUBLE;
};

// Records of one call: held in the caller's frame up to this many.
constexpr int records_on_stack = 10;

TRIMMED_CURVE_s* as_trimmed(node* curve)
{
    return type_of(curve) == TRIMMED_CURVE_nt ? reinterpret_cast<TRIMMED_CURVE_s*>(curve) : nullptr;
}

node* surface_of_fin(const HALFEDGE_s* fin)
{
    if (fin == nullptr || fin->loop == nullptr || fin->loop->face == nullptr) return nullptr;
    return fin->loop->face->surface;
}

std::vector<HALFEDGE_s*> fins_in_loops(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> fins;
    for (HALFEDGE_s* h : EUL__ring_of(edge))
        if (h->loop != nullptr) fins.push_back(h);
    return fins;
}

bool is_ring_edge(const EDGE_s* edge) { return end_vertex(edge) == nullptr; }

vector start_point(TRIMMED_CURVE_s* piece)
{
    cvec s{}, e{};
    QCU_trimmed_curve_bcurve(&s, &e, piece);
    return s.pvec;
}

vector end_point(TRIMMED_CURVE_s* piece)
{
    cvec s{}, e{};
    QCU_trimmed_curve_bcurve(&s, &e, piece);
    return e.pvec;
}

TRIMMED_CURVE_s* piece_at(LIST_s* list, int i) { return reinterpret_cast<TRIMMED_CURVE_s*>(LIS_pointer_at(list, i)); }

int count_of(const LIST_s* list) { return list == nullptr ? 0 : list->list_length; }

// Attaches a piece to a fin; a refused attach is reported (class 2). With
// `only_bare`, a fin that already has a curve is left alone.
void attach_piece(HALFEDGE_s* fin, TRIMMED_CURVE_s* piece, const char* routine, bool only_bare)
{
    if (piece == nullptr || fin == nullptr || (only_bare && fin->curve != nullptr)) return;
    if (MOD_affix_geometry(as_node(fin), as_node(piece), 3) != MOD_done)
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to attach $=node to $=node",
                   as_node(piece), as_node(fin));
}

}  // namespace

namespace mod_tolerances {

// What one `MOD_set_edge_tol` call changed in the model, so that a refusal
// after the tolerance was stored can put the model back as it was: fin
// curves it attached, edges it split, the vertex it put on a ring edge, the
// edge curve it trimmed or released, fin curves it took off for matching,
// and the tolerances and points of the edge's vertices.
struct edge_tol_journal {
    struct fin_curve {
        HALFEDGE_s* fin;
        TRIMMED_CURVE_s* curve;
        vector point_1, point_2;
        double parm_1, parm_2;
    };
    struct split {
        EDGE_s* edge;
        bool plus;
    };
    struct vertex_state {
        VERTEX_s* vertex;
        double tolerance;
        vector position;
    };
    enum class edge_curve_step { kept, trimmed, released };

    EDGE_s* edge = nullptr;
    bool was_ring = false;
    node* edge_curve = nullptr;
    edge_curve_step step = edge_curve_step::kept;
    bool release_pending = false;
    std::vector<fin_curve> fin_curves;
    std::vector<split> splits;
    std::vector<vertex_state> vertices;
    std::vector<node*> made;  // pieces split off while matching

    void begin(EDGE_s* e)
    {
        edge = e;
        was_ring = is_ring_edge(e);
        edge_curve = e->curve;
        for (HALFEDGE_s* fin : fins_in_loops(e)) {
            TRIMMED_CURVE_s* c = as_trimmed(fin->curve);
            if (c != nullptr) fin_curves.push_back({fin, c, c->point_1, c->point_2, c->parm_1, c->parm_2});
        }
        for (VERTEX_s* v : {start_vertex(e), end_vertex(e)}) {
            if (v == nullptr || (!vertices.empty() && vertices.front().vertex == v)) continue;
            vertices.push_back({v, v->tolerance, has_point(v) ? v->point->pvec : null_vector});
        }
    }

    bool is_original(const node* curve) const
    {
        for (const fin_curve& f : fin_curves)
            if (as_node(f.curve) == curve) return true;
        return false;
    }

    // The change is kept: a released edge curve that only this edge used
    // is deleted now.
    void commit()
    {
        if (release_pending && edge_curve != nullptr && edge->curve != edge_curve) MOD_delete_geometry(edge_curve, true);
        release_pending = false;
    }

    void undo();
};

void edge_tol_journal::undo()
{
    // Fin curves first: pieces this call made are released, the curves the
    // fins had (which matching may have cut) are taken off to be put back,
    // as they were, below.
    std::vector<EDGE_s*> edges{edge};
    for (const split& s : splits) edges.push_back(s.edge);
    for (EDGE_s* e : edges)
        for (HALFEDGE_s* fin : fins_in_loops(e)) {
            if (fin->curve == nullptr) continue;
            if (is_original(fin->curve))
                MOD_unattach_geometry(as_node(fin), false);
            else
                MOD_release_geometry(as_node(fin), true);
        }
    for (auto s = splits.rbegin(); s != splits.rend(); ++s) EUL_g_join_edges(s->edge, s->plus);
    splits.clear();
    if (was_ring && end_vertex(edge) != nullptr) EUL_g_kill_vertex_make_ring(end_vertex(edge));
    for (const fin_curve& f : fin_curves) {
        logged(f.curve);
        f.curve->point_1 = f.point_1;
        f.curve->point_2 = f.point_2;
        f.curve->parm_1 = f.parm_1;
        f.curve->parm_2 = f.parm_2;
        attach_piece(f.fin, f.curve, "MOD_set_edge_tol", true);
    }
    fin_curves.clear();
    if (step == edge_curve_step::trimmed && edge->curve != edge_curve) {
        MOD_release_geometry(as_node(edge), true);
        if (edge_curve != nullptr && MOD_affix_geometry(as_node(edge), edge_curve, 3) != MOD_done)
            ERR_report(module_name, file_label, "MOD_set_edge_tol", ERR_mild_internal, 0,
                       "Failed to attach $=node to $=node", edge_curve, as_node(edge));
    } else if (step == edge_curve_step::released && edge->curve == nullptr && edge_curve != nullptr) {
        if (MOD_affix_geometry(as_node(edge), edge_curve, 3) != MOD_done)
            ERR_report(module_name, file_label, "MOD_set_edge_tol", ERR_mild_internal, 0,
                       "Failed to attach $=node to $=node", edge_curve, as_node(edge));
    }
    step = edge_curve_step::kept;
    release_pending = false;
    for (const vertex_state& v : vertices) {
        if (has_point(v.vertex) && !vector_is_null(v.position) && distance(v.vertex->point->pvec, v.position) != 0) {
            logged(v.vertex->point);
            v.vertex->point->pvec = v.position;
        }
        if (v.vertex->tolerance != v.tolerance) {
            write_tolerance(as_node(v.vertex), v.vertex->tolerance, v.tolerance);
            note_tolerance_change(as_node(v.vertex));
        }
    }
}

}  // namespace mod_tolerances

namespace {

// Splits the fin's edge (`EUL_split_edge`): the new edge goes on the list
// and into the journal. Answers the new edge's fin.
HALFEDGE_s* split_at_fin(LIST_s* list, HALFEDGE_s* fin, edge_tol_journal* journal)
{
    const bool plus = fin->sense == '+';
    HALFEDGE_s* next = EUL_split_edge(fin);
    if (list != nullptr) LIS_append_pointer(list, next->edge);
    if (journal != nullptr) journal->splits.push_back({next->edge, plus});
    return next;
}

// The parameter pair of an isoparametric record at the start (end) of the
// fin; null values when the record is not isoparametric.
CNS_uv isoparm_uv(const fin_isoparm& r, bool at_start)
{
    if (!r.isoparametric) return {NULL_DOUBLE, NULL_DOUBLE};
    const double varying = (r.sense == '+') == at_start ? r.start : r.end;
    return r.constant_is_first ? CNS_uv{r.value, varying} : CNS_uv{varying, r.value};
}

CNS_uv isoparm_start_uv(const fin_isoparm& r) { return isoparm_uv(r, true); }
CNS_uv isoparm_end_uv(const fin_isoparm& r) { return isoparm_uv(r, false); }

// Sets the periodic flags of a B-surface that is closed but not periodic
// for the lifetime of the guard (logged, with a change of shape each way).
class closed_b_surface_periodic {
public:
    explicit closed_b_surface_periodic(node* surface)
    {
        if (type_of(surface) != B_SURFACE_nt) return;
        surface_ = surface;
        nurbs_ = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
        if (nurbs_ == nullptr) return;
        set_u_ = nurbs_->u_closed && !nurbs_->u_periodic;
        set_v_ = nurbs_->v_closed && !nurbs_->v_periodic;
        if (!set_u_ && !set_v_) return;
        logged(nurbs_);
        if (set_u_) nurbs_->u_periodic = 1;
        if (set_v_) nurbs_->v_periodic = 1;
        GDS_change(surface_, GDS_change_shape);
    }
    ~closed_b_surface_periodic()
    {
        if (!set_u_ && !set_v_) return;
        logged(nurbs_);
        if (set_u_) nurbs_->u_periodic = 0;
        if (set_v_) nurbs_->v_periodic = 0;
        GDS_change(surface_, GDS_change_shape);
    }
    closed_b_surface_periodic(const closed_b_surface_periodic&) = delete;
    closed_b_surface_periodic& operator=(const closed_b_surface_periodic&) = delete;

private:
    node* surface_ = nullptr;
    NURBS_SURF_s* nurbs_ = nullptr;
    bool set_u_ = false;
    bool set_v_ = false;
};

}  // namespace

namespace mod_tolerances {

bool extendable_surface(const node* surface)
{
    // One offset level only: an offset of an offset is not extended.
    if (type_of(surface) == OFFSET_SURF_nt) surface = reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface;
    switch (type_of(surface)) {
    case B_SURFACE_nt: return true;
    case SWEPT_SURF_nt: return type_of(reinterpret_cast<const SWEPT_SURF_s*>(surface)->section) == B_CURVE_nt;
    case SPUN_SURF_nt: return type_of(reinterpret_cast<const SPUN_SURF_s*>(surface)->profile) == B_CURVE_nt;
    default: return false;
    }
}

}  // namespace mod_tolerances

namespace {

bool on_intersection_of(node* curve, node* surface)
{
    if (type_of(curve) != INTERSECTION_nt) return false;
    const auto* i = reinterpret_cast<const INTERSECTION_s*>(curve);
    return i->surface[0] == surface || i->surface[1] == surface;
}

// A vertex ball: the vertex's point and the larger of its tolerance and T.
struct ball {
    const VERTEX_s* vertex = nullptr;
    vector centre = null_vector;
    double radius = 0;
    bool holds(vector p) const { return vertex != nullptr && distance(centre, p) <= radius; }
};

ball ball_of(const VERTEX_s* v, double tolerance)
{
    if (!has_point(v)) return {};
    return {v, v->point->pvec, std::max(tolerance_in_use(v->tolerance), tolerance)};
}

// Keeps a generated SP-curve as a trimmed piece on the list unless it is
// short for the vertex balls at its ends.
void keep_piece(LIST_s* pieces, SP_CURVE_s* sp, double tolerance, const ball& va, const ball& vb)
{
    TRIMMED_CURVE_s* piece = nullptr;
    if (QCU_trimmed_curve_of_curve(&piece, as_node(sp), DS_permanent) != 0 || piece == nullptr) {
        MOD_delete_geometry(as_node(sp), false);
        return;
    }
    cvec s{}, e{};
    QCU_trimmed_curve_bcurve(&s, &e, piece);
    double start_tolerance = tolerance, end_tolerance = tolerance;
    if (va.holds(s.pvec)) start_tolerance = std::max(va.radius - distance(va.centre, s.pvec), tolerance);
    if (va.holds(e.pvec)) end_tolerance = std::max(va.radius - distance(va.centre, e.pvec), tolerance);
    if (vb.vertex != va.vertex) {
        if (vb.holds(s.pvec)) start_tolerance = std::max(start_tolerance, vb.radius - distance(vb.centre, s.pvec));
        if (vb.holds(e.pvec)) end_tolerance = std::max(end_tolerance, vb.radius - distance(vb.centre, e.pvec));
    }
    if (QCU_short_curve(&s, &e, start_tolerance, tolerance, end_tolerance, nullptr, nullptr, true)) {
        ERR_report(module_name, file_label, "create_trimmed_curves", ERR_warning, 0, "Ignoring short curve $=node",
                   as_node(piece));
        if (MOD_delete_geometry(as_node(piece), true) != 1)
            ERR_report(module_name, file_label, "create_trimmed_curves", ERR_warning, 0,
                       "Failed to delete the short curve");
        return;
    }
    LIS_append_pointer(pieces, piece);
}

// Makes the trimmed SP-curve pieces of the bounded curve on the fin's
// surface (in the fin's direction) and appends them to the list. On a
// failure `*result` is 4 (construction failed), 5 (tolerance too tight)
// or 6 (every piece was short).
bool create_trimmed_curves(LIST_s* pieces, int* result, double tolerance, const cvec* start, const cvec* end,
                           node* surface, HALFEDGE_s* fin, bool first, const fin_isoparm* record)
{
    bool ok = true;
    closed_b_surface_periodic periodic(surface);
    if (fin->curve != nullptr) return true;
    node* curve = start->curve;
    const bool curve_is_sp = type_of(curve) == SP_CURVE_nt;
    const int attempts = curve_is_sp ? 2 : 3;
    int boundary_mode = 4;
    const bool on_intersection = on_intersection_of(curve, surface);

    ball va, vb;
    const bool has_vertex = fin->vertex != nullptr;
    if (has_vertex) {
        const EDGE_s* edge = fin->edge;
        va = ball_of(fin->sense == '+' ? start_vertex(edge) : end_vertex(edge), tolerance);
        vb = ball_of(fin->vertex, tolerance);
    }
    CNS_surface_info_scope info(surface);

    const bool isoparametric = record != nullptr && record->isoparametric;
    CNS_uv ua{NULL_DOUBLE, NULL_DOUBLE}, ub{NULL_DOUBLE, NULL_DOUBLE};
    if (record != nullptr) {
        ua = isoparm_start_uv(*record);
        ub = isoparm_end_uv(*record);
        if (!first) std::swap(ua, ub);
        if (isoparametric && extendable_surface(surface))
            CNS_extend_surface_uv(surface, std::min(ua.u, ub.u), std::max(ua.u, ub.u), std::min(ua.v, ub.v),
                                  std::max(ua.v, ub.v), true);
    }
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, start, end, on_intersection, first, isoparametric, isoparametric ? &ua : nullptr,
                           isoparametric ? &ub : nullptr, 0);

    for (int attempt = 0; attempt < attempts; ++attempt) {
        const double fitting = curve_is_sp || attempt == 2 ? tolerance : 0.5 * tolerance;
        CNS_sp_options options{};
        CNS_init_sp_options(&options, fitting, true, false, true, boundary_mode, has_vertex,
                            CNS_uv{NULL_DOUBLE, NULL_DOUBLE}, CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
        CNS_sp_result made{};
        CNS_generate_sp_curve(&made, &data, &info.info, &options, DS_permanent);
        if (made.status == CNS_sp_made) {
            const int before = count_of(pieces);
            for (int j = 0; j < made.count; ++j)
                if (made.pieces[j] != nullptr) keep_piece(pieces, made.pieces[j], tolerance, va, vb);
            // The arrays are work memory; the pieces now belong to the list.
            if (made.pieces != nullptr) DS_free(made.pieces);
            if (made.parms != nullptr) DS_free(made.parms);
            ok = count_of(pieces) > before;
            *result = ok ? 7 : 6;
            return ok;
        }
        if (attempt == 0) {
            ERR_report(module_name, file_label, "create_trimmed_curves", ERR_warning, 0,
                       "Failed to create SP-curve strictly within surface boundary - allow extension");
            boundary_mode = 0;
            continue;
        }
        // Every later attempt that fails reports and sets the result; a
        // further attempt (the full tolerance) may still succeed.
        const bounded_curve piece{start, end};
        if (made.status == CNS_sp_failed) {
            ERR_report(module_name, file_label, "create_trimmed_curves", ERR_mild_internal, 0,
                       "CNS failed to create SP-curve from $bounded_curve and $node", static_cast<const void*>(&piece),
                       surface);
            *result = 4;
        } else {
            ERR_report(module_name, file_label, "create_trimmed_curves", ERR_mild_internal, 0,
                       "Tolerances too tight to create SP-curve from $bounded_curve and $node",
                       static_cast<const void*>(&piece), surface);
            *result = 5;
        }
        ok = false;
    }
    return ok;
}

// The fin's curve as a trimmed copy of the edge's own SP-curve, which lies
// on the fin's surface, reversed onto a copy of the SP-curve when the fin
// runs against it.
void clone_sp_curve(LIST_s* pieces, EDGE_s* edge, HALFEDGE_s* fin, bool trimmed)
{
    node* sp = trimmed ? as_trimmed(edge->curve)->basis_curve : edge->curve;
    DS_temp_scope work;
    cvec start_buffer{}, end_buffer{};
    const cvec* start = nullptr;
    const cvec* end = nullptr;
    bool sense = true;
    bcurve_of_edge(&start, &end, &sense, &start_buffer, &end_buffer, edge, true, false);
    if (start == nullptr)
        ERR_report(module_name, file_label, "clone_sp_curve", ERR_severe, 0, "Failed to get bcurve of edge: $node",
                   as_node(edge));
    TRIMMED_CURVE_s* piece = nullptr;
    if (QCU_make_trimmed_curve(&piece, start, end, DS_permanent) != 0 || piece == nullptr)
        ERR_report(module_name, file_label, "clone_sp_curve", ERR_severe, 0, "Failed to get bcurve of edge: $node",
                   as_node(edge));
    if (sense != (fin->sense == '+')) {
        node* copy = GDS_plagiarize(sp, DS_permanent);
        logged(piece);
        piece->basis_curve = copy;
        GDS_reverse_trimmed_curve(piece);
        sp = copy;
    }
    MOD_attach_geometric_owner(sp, as_node(piece));
    LIS_append_pointer(pieces, piece);
}

// The record of a fin among the call's records; null when none.
const fin_isoparm* record_of(const fin_isoparm* records, int n, const HALFEDGE_s* fin)
{
    for (int i = 0; i < n; ++i)
        if (records[i].fin == fin) return &records[i];
    return nullptr;
}

// Deletes the pieces of the lists (and those split off while matching)
// that no fin took; curves the fins had before stay for the journal.
void drop_unattached_pieces(LIST_s* l1, LIST_s* l2, edge_tol_journal* journal)
{
    std::vector<node*> loose;
    for (LIST_s* l : {l1, l2})
        for (int i = 1; i <= count_of(l); ++i) loose.push_back(as_node(piece_at(l, i)));
    if (journal != nullptr) loose.insert(loose.end(), journal->made.begin(), journal->made.end());
    std::sort(loose.begin(), loose.end());
    loose.erase(std::unique(loose.begin(), loose.end()), loose.end());
    for (node* piece : loose) {
        if (piece == nullptr || (journal != nullptr && journal->is_original(piece))) continue;
        if (reinterpret_cast<TRIMMED_CURVE_s*>(piece)->owner == nullptr) MOD_delete_geometry(piece, false);
    }
    if (journal != nullptr) journal->made.clear();
}

// Replaces the edge's curve by trimmed SP-curves on the faces of its two
// fins, splitting the edge where the pieces of the two sides need it.
bool replace_curve_with_sp_curves(LIST_s* list, int* result, EDGE_s* edge, double tolerance,
                                  const fin_isoparm* records, int n, bool skip_vertex_match, double old, bool drop,
                                  edge_tol_journal* journal)
{
    (void)old;
    if (n >= 3) {
        *result = 4;
        ERR_report(module_name, file_label, "replace_curve_with_sp_curves", ERR_warning, 0,
                   "Attempt to place SP-curves on NMT edge failing.\nEdge is $node", as_node(edge));
        return false;
    }
    list_scope l1{LIS_create(LIS_pointer_type, LIS_temporary)};
    list_scope l2{LIS_create(LIS_pointer_type, LIS_temporary)};
    DS_temp_scope work;
    cvec start_buffer{}, end_buffer{};
    const cvec* start = nullptr;
    const cvec* end = nullptr;
    bool sense = true;
    bcurve_of_edge(&start, &end, &sense, &start_buffer, &end_buffer, edge, skip_vertex_match, true);
    bool ok = start != nullptr && end != nullptr;
    HALFEDGE_s* entry = edge->halfedge;
    if (ok && entry != nullptr && entry->other != nullptr) {
        HALFEDGE_s* a = sense ? entry : entry->other;
        HALFEDGE_s* b = a == entry ? entry->other : entry;
        LIST_s* la = a == entry ? l1.list : l2.list;
        LIST_s* lb = a == entry ? l2.list : l1.list;
        node* c = edge->curve;
        const bool trimmed = type_of(c) == TRIMMED_CURVE_nt;
        if (trimmed) c = as_trimmed(c)->basis_curve;
        const bool c_is_sp = type_of(c) == SP_CURVE_nt;
        node* c_surface = c_is_sp ? reinterpret_cast<SP_CURVE_s*>(c)->surface : nullptr;
        const bool has_a = a->curve != nullptr, has_b = b->curve != nullptr;
        const fin_isoparm* record_a = nullptr;
        const fin_isoparm* record_b = nullptr;
        if (!(has_a && has_b)) {
            record_a = record_of(records, n, a);
            record_b = record_of(records, n, b);
        }
        node* sa = surface_of_fin(a);
        if (sa != nullptr && !has_a) {
            if (c_is_sp && c_surface == sa)
                clone_sp_curve(la, edge, a, trimmed);
            else
                ok = create_trimmed_curves(la, result, tolerance, start, end, sa, a, true, record_a);
        }
        node* sb = surface_of_fin(b);
        if (sb != nullptr && !has_b) {
            if (!has_a && sa == sb) {
                // One surface on both sides (a seam or a slit): B takes A's
                // pieces, reversed, last first.
                for (int i = count_of(la); i >= 1 && ok; --i) {
                    TRIMMED_CURVE_s* p = piece_at(la, i);
                    if (p == nullptr || type_of(p->basis_curve) != SP_CURVE_nt) {
                        ok = false;
                        break;
                    }
                    auto* copy = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_plagiarize(as_node(p), DS_permanent));
                    logged(copy);
                    copy->basis_curve = GDS_plagiarize(p->basis_curve, DS_permanent);
                    MOD_attach_geometric_owner(copy->basis_curve, as_node(copy));
                    GDS_reverse_trimmed_curve(copy);
                    LIS_append_pointer(lb, copy);
                }
            } else if (c_is_sp && c_surface == sb) {
                clone_sp_curve(lb, edge, b, trimmed);
            } else if (ok) {
                ok = create_trimmed_curves(lb, result, tolerance, start, end, sb, b, false, record_b);
            } else {
                ok = false;
            }
        }
        if (ok && !(has_a && has_b)) {
            if (edge->curve != nullptr && drop) {
                if (MOD_body_keeps_nominal_geometry(reinterpret_cast<BODY_s*>(body_of_edge(edge)))) {
                    if (type_of(edge->curve) != TRIMMED_CURVE_nt) {
                        trim_edge_curve(edge, tolerance, false);
                        if (journal != nullptr) journal->step = edge_tol_journal::edge_curve_step::trimmed;
                    }
                } else if (journal != nullptr && edge->next_on_curve == nullptr) {
                    // Only this edge uses the curve: it is taken off now and
                    // deleted once the call succeeds, so a refusal can put it
                    // back.
                    MOD_unattach_geometry(as_node(edge), true);
                    journal->step = edge_tol_journal::edge_curve_step::released;
                    journal->release_pending = true;
                } else {
                    MOD_release_geometry(as_node(edge), true);
                    if (journal != nullptr) journal->step = edge_tol_journal::edge_curve_step::released;
                }
            }
            if (count_of(l1.list) > 1 || count_of(l2.list) > 1) {
                for (HALFEDGE_s* f : {a, b}) {
                    if (f->curve == nullptr || !(f == a ? has_a : has_b)) continue;
                    LIS_append_pointer(f == a ? la : lb, f->curve);
                    MOD_unattach_geometry(as_node(f), true);
                }
                if (!match_trimmed_curves(list, l1.list, l2.list, edge, tolerance, journal)) {
                    *result = 5;
                    ok = false;
                }
            } else {
                if (count_of(l1.list) == 1) attach_piece(entry, piece_at(l1.list, 1), "replace_curve_with_sp_curves", true);
                if (count_of(l2.list) == 1)
                    attach_piece(entry->other, piece_at(l2.list, 1), "replace_curve_with_sp_curves", true);
            }
        }
    }
    drop_unattached_pieces(l1.list, l2.list, journal);
    if (ok) return true;
    if (*result == 7) *result = 4;
    return false;
}

// Makes both vertices at least as tolerant as the edge.
int raise_vertex_tols(VERTEX_s* start, VERTEX_s* end, double tolerance)
{
    if (tolerance == NULL_DOUBLE) return 7;
    if (start != nullptr && (start->tolerance == NULL_DOUBLE || start->tolerance < tolerance)) {
        const int r = MOD_set_vertex_tol(start, tolerance);
        if (r != 7) return r;
    }
    if (end == start) return 7;
    if (end->tolerance != NULL_DOUBLE && !(tolerance > end->tolerance)) return 7;
    return MOD_set_vertex_tol(end, tolerance);
}

// Fills one record per fin of the edge in a loop (ring order from the entry
// fin, at most n): whether the edge's bounded curve is an isoparameter line
// of that fin's surface.
void edge_curve_isoparm(fin_isoparm* records, int n, EDGE_s* edge, double tolerance)
{
    (void)tolerance;
    DS_temp_scope work;
    cvec start_buffer{}, end_buffer{};
    const cvec* start = nullptr;
    const cvec* end = nullptr;
    bool sense = true;
    bcurve_of_edge(&start, &end, &sense, &start_buffer, &end_buffer, edge, true, false);
    if (start == nullptr || end == nullptr) {
        ERR_report(module_name, file_label, "edge_curve_isoparm", ERR_warning, 0, "Failed to get bcurve of edge");
        return;
    }
    int k = 0;
    for (HALFEDGE_s* fin : fins_in_loops(edge)) {
        if (k >= n) break;
        fin_isoparm& r = records[k++];
        r.fin = fin;
        node* surface = surface_of_fin(fin);
        if (surface == nullptr) {
            r.isoparametric = false;
            continue;
        }
        if (!COI_cvecs_surface_apprx(start, end, surface)) continue;
        cvec s = *start, e = *end;
        const QCS_isoparm_query query{&s, &e, surface, 1, 0, 1};
        QCS_isoparm line{};
        r.isoparametric = QCS_bcurve_isoparameter(&line, &query) && line.u_or_v != 2 && line.sense != 2;
        if (!r.isoparametric) continue;
        const bool increasing = line.sense == 0;
        r.value = line.value;
        r.constant_is_first = line.u_or_v == 0;
        // The record's two values are the least and greatest of the varying
        // parameter, and its sense says which of them the fin starts at
        // ('+': the least): so a fin whose curve runs where the parameter
        // decreases starts where the parameter is greatest. (Taking them at
        // the curve's start and end and reading them through the sense as
        // well would swap the ends of such a fin's curve.)
        r.start = line.span.low;
        r.end = line.span.high;
        const bool runs_along = sense == (fin->sense == '+');
        r.sense = runs_along == increasing ? '+' : '-';
    }
}

// A ring edge that has just become tolerant gets a vertex at the start of
// its fin curves, unless both are periodic SP-curves.
void check_approximate_ring(EDGE_s* edge)
{
    HALFEDGE_s* entry = edge->halfedge;
    if (entry == nullptr || entry->other == nullptr) return;
    TRIMMED_CURVE_s* primary = as_trimmed(entry->curve);
    TRIMMED_CURVE_s* secondary = as_trimmed(entry->other->curve);
    if (primary == nullptr || secondary == nullptr) return;
    node* a = primary->basis_curve;
    node* c = secondary->basis_curve;
    if (type_of(a) != SP_CURVE_nt || type_of(c) != SP_CURVE_nt) return;
    auto* sa = reinterpret_cast<SP_CURVE_s*>(a);
    auto* sc = reinterpret_cast<SP_CURVE_s*>(c);
    if (QCU_sp_curve_is_periodic(sa) && QCU_sp_curve_is_periodic(sc)) return;
    cvec points[2] = {{a, null_vector, NULL_DOUBLE}, {c, null_vector, NULL_DOUBLE}};
    const struct {
        SP_CURVE_s* curve;
        const char* message;
    } starts[2] = {{sa, "Failed to deparameterise start of primary sp-curve"},
                   {sc, "Failed to deparameterise start of secondary sp-curve"}};
    bool evaluated[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        interval range{};
        QCU_sp_curve_interval(&range, starts[k].curve);
        evaluated[k] = range.low != NULL_DOUBLE &&
                       QCU_cvec_at_parm(&points[k], nullptr, 0, range.low, as_node(starts[k].curve)) != 4 &&
                       !vector_is_null(points[k].pvec);
        if (!evaluated[k])
            ERR_report(module_name, file_label, "check_approximate_ring", ERR_warning, 0, starts[k].message);
    }
    // A start that could not be evaluated takes the other fin's: the new
    // vertex is never put at a null point; with neither there is no split.
    if (!evaluated[0] && !evaluated[1]) return;
    if (!evaluated[0]) points[0] = {a, points[1].pvec, NULL_DOUBLE};
    if (!evaluated[1]) points[1] = {c, points[0].pvec, NULL_DOUBLE};
    // The split needs one point per fin in a loop, in ring order.
    const std::vector<HALFEDGE_s*> fins = fins_in_loops(edge);
    std::vector<cvec> ordered;
    for (HALFEDGE_s* f : fins) ordered.push_back(f == entry->other ? points[1] : points[0]);
    if (ordered.empty()) ordered.push_back(points[0]);
    EDGE_s* new_edge = nullptr;
    VERTEX_s* new_vertex = nullptr;
    MOD_g_split_edge(&new_edge, &new_vertex, edge, true, ordered.data(), static_cast<int>(ordered.size()));
}

// Hands the new-edge list to the caller when asked for and not empty; frees
// it otherwise.
struct new_edge_list {
    LIST_s** out;
    LIST_s* list;
    explicit new_edge_list(LIST_s** to) : out(to), list(LIS_create(LIS_pointer_type, LIS_temporary)) {}
    ~new_edge_list()
    {
        if (out != nullptr && list->list_length > 0) {
            *out = list;
        } else {
            if (out != nullptr) *out = nullptr;
            LIS_free(list);
        }
    }
    new_edge_list(const new_edge_list&) = delete;
    new_edge_list& operator=(const new_edge_list&) = delete;
};

}  // namespace

namespace mod_tolerances {

bool pvec_on_trimmed_curve(cvec* out, vector point, TRIMMED_CURVE_s* piece, double tolerance)
{
    cvec s{}, e{};
    QCU_trimmed_curve_bcurve(&s, &e, piece);
    return COI_pvec_cvecs_apprx(out, point, &s, &e, 2 * tolerance);
}

void split_edge_at_trim_points(LIST_s* list, LIST_s* pieces, HALFEDGE_s* fin, edge_tol_journal* journal)
{
    const int n = count_of(pieces);
    for (int i = 1; i <= n; ++i) {
        attach_piece(fin, piece_at(pieces, i), "split_edge_at_trim_points", false);
        if (i < n) fin = split_at_fin(list, fin, journal);
    }
}

bool match_trimmed_curves(LIST_s* list, LIST_s* l1, LIST_s* l2, EDGE_s* edge, double tolerance,
                          edge_tol_journal* journal)
{
    static constexpr const char* routine = "match_trimmed_curves";
    HALFEDGE_s* entry = edge->halfedge;
    if (is_ring_edge(edge)) {
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(edge);
        const int in_loops = static_cast<int>(fins_in_loops(edge).size());
        if (ring.size() == 2 && in_loops == 1)
            EUL_g_make_vertex_on_ring(edge);
        else if (entry->loop != nullptr)
            EUL_make_vertex_on_ring(entry);
        else if (entry->other != nullptr && entry->other->loop != nullptr)
            EUL_make_vertex_on_ring(entry->other);
    }
    const int n1 = count_of(l1), n2 = count_of(l2);
    EDGE_s* g = edge;
    if (n1 == 0 || n2 == 0) {
        if (n1 == 0)
            split_edge_at_trim_points(list, l2, entry->other, journal);
        else
            split_edge_at_trim_points(list, l1, entry, journal);
    } else {
        int i = 1, k = n2;
        TRIMMED_CURVE_s* c1 = piece_at(l1, i);
        TRIMMED_CURVE_s* c2 = piece_at(l2, k);
        bool c1_short = false, c2_short = false;
        {
            RES_linear_scope scale(2 * tolerance);
            c1_short = distance(start_point(c1), end_point(c1)) <= 2 * tolerance;
            c2_short = distance(start_point(c2), end_point(c2)) <= 2 * tolerance;
        }
        // Each pass moves i up or k down by one within the lists; a pass
        // that would step past either list is stuck, so there are at most
        // n1 + n2 passes.
        bool met = false;
        for (int pass = 0; pass <= n1 + n2 && !met; ++pass) {
            const vector e1 = end_point(c1);
            const vector s2 = start_point(c2);
            cvec x{}, y{};
            bool stuck = true;
            if (!c1_short && pvec_on_trimmed_curve(&x, e1, c2, tolerance)) {
                const bool c2_finished = distance(e1, s2) <= 2 * tolerance;
                if (i < n1 && (!c2_finished || k > 1)) {
                    TRIMMED_CURVE_s* next_c2 = c2;
                    if (!c2_finished) {
                        next_c2 = split_trimmed_curve(c2, x, false);
                        if (journal != nullptr) journal->made.push_back(as_node(next_c2));
                    }
                    attach_piece(g->halfedge, c1, routine, true);
                    attach_piece(g->halfedge->other, c2, routine, true);
                    g = split_at_fin(list, g->halfedge, journal)->edge;
                    c1 = piece_at(l1, ++i);
                    c2 = c2_finished ? piece_at(l2, --k) : next_c2;
                    stuck = false;
                }
            } else if (!c2_short && pvec_on_trimmed_curve(&y, s2, c1, tolerance)) {
                if (k > 1) {
                    TRIMMED_CURVE_s* rest = split_trimmed_curve(c1, y, true);
                    if (journal != nullptr) journal->made.push_back(as_node(rest));
                    attach_piece(g->halfedge, c1, routine, true);
                    attach_piece(g->halfedge->other, c2, routine, true);
                    g = split_at_fin(list, g->halfedge, journal)->edge;
                    c1 = rest;
                    c2 = piece_at(l2, --k);
                    stuck = false;
                }
            }
            met = i >= n1 && k < 2;
            if (!met && stuck) break;
        }
        if (!met) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Jump out to avoid hanging");
            return false;
        }
        attach_piece(g->halfedge, c1, routine, true);
        attach_piece(g->halfedge->other, c2, routine, true);
    }
    for (int i = 1; i <= count_of(list); ++i) {
        auto* e = reinterpret_cast<EDGE_s*>(LIS_pointer_at(list, i));
        if (VERTEX_s* v = start_vertex(e)) EUL_grow_vertex_tolerance(v);
    }
    if (VERTEX_s* v = end_vertex(g)) EUL_grow_vertex_tolerance(v);
    if (VERTEX_s* v = start_vertex(g)) EUL_grow_vertex_tolerance(v);
    return true;
}

// The isoparameter records of n fins: the caller's ten, or a cleared work
// block beyond that (the caller frees it).
fin_isoparm* fin_records(fin_isoparm* local, int n)
{
    if (n <= records_on_stack) return local;
    auto* records = static_cast<fin_isoparm*>(DS_alloc(static_cast<int>(sizeof(fin_isoparm)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) records[i] = fin_isoparm{};
    return records;
}

}  // namespace mod_tolerances

int MOD_set_edge_tol(LIST_s** out, EDGE_s* edge, double tolerance, bool check_vertices, bool make_sp_curves,
                     bool drop_edge_curve)
{
    new_edge_list new_edges{out};
    int result = MOD_check_edge_ends(edge, tolerance, false);
    if (result != 7) return result;
    const double old = edge->tolerance;
    VERTEX_s* start = start_vertex(edge);
    VERTEX_s* end = end_vertex(edge);
    // The vertices follow the new tolerance; a refusal leaves the model as
    // it was.
    const auto finish = [&](edge_tol_journal& journal, bool ring_check) {
        if (result == 7 && check_vertices) result = raise_vertex_tols(start, end, tolerance);
        if (result != 7) {
            journal.undo();
            write_tolerance(as_node(edge), edge->tolerance, old);
            LIS_clear(new_edges.list);
            return result;
        }
        journal.commit();
        note_tolerance_change(as_node(edge));
        if (ring_check && is_ring_edge(edge)) check_approximate_ring(edge);
        return result;
    };

    if (old == NULL_DOUBLE && tolerance != NULL_DOUBLE) {
        const std::vector<HALFEDGE_s*> fins = fins_in_loops(edge);
        bool has_surface = false;
        for (HALFEDGE_s* f : fins) has_surface = has_surface || surface_of_fin(f) != nullptr;
        if (make_sp_curves) {
            if (!has_surface) return 0;
            if (edge->curve == nullptr) return 1;
        }
        const int n = static_cast<int>(fins.size());
        fin_isoparm local[records_on_stack];
        fin_isoparm* records = fin_records(local, n);
        DS_block_scope own(records == local ? nullptr : records);
        bool isoparm_test = false;
        if (edge->curve != nullptr) {
            isoparm_test = is_ring_edge(edge) || type_of(edge->curve) == TRIMMED_CURVE_nt;
            if (!isoparm_test) {
                cvec on{};
                isoparm_test = has_point(start) && COI_pvec_curve(&on, start->point->pvec, edge->curve, NULL_DOUBLE) &&
                               has_point(end) && COI_pvec_curve(&on, end->point->pvec, edge->curve, NULL_DOUBLE);
            }
            if (isoparm_test) edge_curve_isoparm(records, n, edge, tolerance);
        }
        edge_tol_journal journal;
        journal.begin(edge);
        write_tolerance(as_node(edge), edge->tolerance, tolerance);
        if (make_sp_curves)
            replace_curve_with_sp_curves(new_edges.list, &result, edge, tolerance, records, n, isoparm_test, old,
                                         drop_edge_curve, &journal);
        return finish(journal, true);
    }

    if (tolerance == NULL_DOUBLE && edge->curve == nullptr) return 1;
    // Changing the tolerance, or clearing it: the fin curves made when the
    // edge became tolerant stay where they are.
    edge_tol_journal journal;
    journal.begin(edge);
    write_tolerance(as_node(edge), edge->tolerance, tolerance);
    if (tolerance != NULL_DOUBLE && old != NULL_DOUBLE && make_sp_curves) {
        const std::vector<HALFEDGE_s*> fins = fins_in_loops(edge);
        const int n = static_cast<int>(fins.size());
        fin_isoparm local[records_on_stack];
        fin_isoparm* records = fin_records(local, n);
        DS_block_scope own(records == local ? nullptr : records);
        replace_curve_with_sp_curves(new_edges.list, &result, edge, tolerance, records, n, true, old, drop_edge_curve,
                                     &journal);
    }
    return finish(journal, false);
}
