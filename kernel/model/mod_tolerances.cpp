// Tolerant vertices and the edge curves they need, and walks over the
// topology round a vertex, an edge and a loop.
//
// A vertex tolerance is the radius of a ball round the vertex's point that
// holds the ends of every curve meeting there; when a vertex becomes
// tolerant the curves of its edges are trimmed to explicit ends, and when
// the tolerance goes (at both ends of an edge) they get their basis back.
//
// Invariants:
//  - a vertex's tolerance is never below the tolerance of an edge at it
//    (`MOD_set_vertex_tol` refuses with 2 and changes nothing);
//  - a tolerance write is logged first and then reported with
//    `note_tolerance_change`; a refused operation leaves it as it was;
//  - an edge that had a curve keeps one: a new trimmed curve replaces the
//    old only once it is attached, and the old is put back on a refusal;
//  - `bcurve_of_edge` puts the edge's tolerance back on every exit;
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
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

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

// Setting edge tolerances is not built yet: it raises the kernel's "not
// available yet" failure until tolerant edges provide it.
int MOD_set_edge_tol(node*, EDGE_s*, double, int, int, int, int) { ERR_not_available_yet("MOD_set_edge_tol"); }
