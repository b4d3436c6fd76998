// Vertex points by curve/surface intersection (file label
// "LOP_OFFSET_VERTICES"): the full method of vertex recomputation. Each
// attempt takes one curve through the vertex, either the unchanged curve of
// an edge outside the operation's sets (unchanged-curve mode) or the new
// curve of the given halfedge's edge (trial-curve mode), and intersects it
// with the surfaces of candidate faces round the vertex. A vertex of three
// surfaces takes the first acceptable hit as its trial point; for other
// vertices every hit goes into the class-72 list of the halfedge, and the
// vertex is then handed to the splitting of many-edge or sheet-boundary
// vertices.
//
// Invariants: a halfedge outside the sets whose curve an attempt takes
// carries an empty trial block until the attempt gives it up, so no
// halfedge is taken twice in one sweep; a curve lengthened for a hit is cut
// back at the hit; a tolerant edge is mended at most once per call, so the
// attempts always end; every walk round a vertex is capped.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_VERTICES";

// Caps on walks that received data drives.
constexpr int max_steps_round_vertex = 1000;
constexpr int max_attempts = 200;
constexpr int max_passes = 400;

// The blend-boundary end points that `ics_trial_curve` makes are of this
// kind.
constexpr int end_point_kind = 14;


double vertex_tolerance(const VERTEX_s* v)
{
    return v->tolerance != NULL_DOUBLE ? v->tolerance : RES_session_linear() / 2;
}

bool unit(vector* out, vector v)
{
    const double length = std::sqrt(dot(v, v));
    if (!(length > 0)) return false;
    *out = (1.0 / length) * v;
    return true;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

node* trial_surface(const FACE_s* face)
{
    if (face == nullptr) return nullptr;
    const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(face));
    return r != nullptr ? r->geometry : nullptr;
}

node* trial_curve(const node* entity)
{
    if (entity == nullptr) return nullptr;
    const LOP_trial_record* r = LOP_get_trial_data(entity);
    return r != nullptr ? r->geometry : nullptr;
}

// The next halfedge round the vertex of `h`.
HALFEDGE_s* next_round(const HALFEDGE_s* h) { return h->forward != nullptr ? h->forward->other : nullptr; }

// The point relaxed onto the curve, or false.
bool relax_onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, 0);
}

// The unit tangent of the curve at the cvec.
bool unit_tangent(vector* out, cvec c)
{
    vector along{};
    if (c.curve == nullptr || QCU_tangent(&along, &c) != 0 || vector_is_null(along)) return false;
    return unit(out, along);
}

bool result_has_point(const ICS_results* r)
{
    return r != nullptr && r->cvec != nullptr && !vector_is_null(r->cvec->pvec);
}

// The hit's point on the surface (its svec's), else on the curve.
vector result_point(const ICS_results* r)
{
    if (r->svec != nullptr && !vector_is_null(r->svec->pvec)) return r->svec->pvec;
    return r->cvec->pvec;
}

const BODY_s* body_of_vertex(const VERTEX_s* v)
{
    const node* owner = LOP_as_node(v->owner);
    if (owner == nullptr) return nullptr;
    if (DS_node_type(owner) == BODY_nt) return reinterpret_cast<const BODY_s*>(owner);
    if (DS_node_type(owner) == SHELL_nt) {
        const SHELL_s* shell = reinterpret_cast<const SHELL_s*>(owner);
        if (shell->region != nullptr) return shell->region->body;
        return shell->body;
    }
    return nullptr;
}

// The bounded curve of h oriented along it (the far halfedge's, ends
// exchanged, for a tolerant edge whose halfedge has no curve of its own),
// its end at the vertex of h in `at_vertex`.
bool end_at_vertex(cvec* at_vertex, HALFEDGE_s* h)
{
    HALFEDGE_s* source = h;
    bool exchanged = false;
    if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE && h->curve == nullptr && h->other != nullptr) {
        source = h->other;
        exchanged = true;
    }
    cvec start{}, end{};
    bool sense = true;
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, source, true);
    if (bc.start == nullptr || bc.end == nullptr) return false;
    // Along the halfedge the curve runs from `start` to `end` with a '+'
    // sense; the halfedge ends at its vertex.
    const bool along = sense != exchanged;
    *at_vertex = along ? *bc.end : *bc.start;
    return at_vertex->curve != nullptr;
}

struct curve_choice {
    node* curve = nullptr;
    HALFEDGE_s* curve_he = nullptr;  // unchanged-curve mode: the halfedge whose curve is used
    bool has_partner = false;
};

// The curve of an attempt in unchanged-curve mode from the halfedge h
// outside the sets.
curve_choice unchanged_curve_of(HALFEDGE_s* h, bool partner_retry)
{
    curve_choice c;
    EDGE_s* edge = h->edge;
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* far = first != nullptr ? first->other : nullptr;
    c.has_partner = far != nullptr && far->curve != nullptr;
    if (edge->curve != nullptr) {
        c.curve = edge->curve;
        c.curve_he = h;
    } else if (!partner_retry && first != nullptr && first->curve != nullptr) {
        c.curve = first->curve;
        c.curve_he = first;
    } else if (far != nullptr && far->curve != nullptr) {
        c.curve = far->curve;
        c.curve_he = far;
    }
    return c;
}

// The curve of an attempt in trial-curve mode from the given halfedge.
curve_choice new_curve_of(HALFEDGE_s* he, bool partner_retry)
{
    curve_choice c;
    EDGE_s* edge = he->edge;
    if (edge == nullptr) return c;
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* far = first != nullptr ? first->other : nullptr;
    c.has_partner = far != nullptr && LOP_get_trial_data(LOP_as_node(far)) != nullptr;
    c.curve = trial_curve(LOP_as_node(edge));
    if (c.curve == nullptr && !partner_retry && first != nullptr) c.curve = trial_curve(LOP_as_node(first));
    if (c.curve == nullptr && far != nullptr) c.curve = trial_curve(LOP_as_node(far));
    return c;
}

// The curve's unbounded parameter interval, classifying it at most once per
// curve in a row (the marker notes that it was classified).
struct p_space_memo {
    node* last = nullptr;
    interval range = null_interval;
};

interval classified_range(p_space_memo* memo, node* curve)
{
    const bool marked = DS_find_ephemeral(curve, LOP_eph_ics_cu_p_space) != nullptr;
    if (memo->last == curve && marked) return memo->range;
    QCU_p_space_class cls{};
    QCU_classify_p_space(&cls, curve);
    memo->last = curve;
    memo->range = cls.range;
    if (!marked) DS_attach_ephemeral(curve, DS_alloc(0, 2, nullptr), LOP_eph_ics_cu_p_space);
    return memo->range;
}

// Whether the list has an entry for the surface.
bool list_has_surface(LIST_s* list, const node* surface)
{
    const int n = LIS_length(list);
    for (int i = 1; i <= n; ++i) {
        const auto* e = reinterpret_cast<const LOP_trial_cvec*>(LIS_pointer_at(list, i));
        if (e != nullptr && e->surface == surface) return true;
    }
    return false;
}

bool list_is_empty(HALFEDGE_s* h) { return h == nullptr || LIS_length(LOP_trial_cvec_list(h, false)) == 0; }

// Whether the hit meets the surface within a degree of tangency.
bool nearly_tangential(ICS_results* r)
{
    if (r->kind == 0 || r->kind == 5) return false;
    vector tangent{}, normal{};
    cvec at = *r->cvec;
    if (QCU_tangent(&tangent, &at) != 0 || vector_is_null(tangent)) return false;
    if (r->svec == nullptr) return false;
    svec on = *r->svec;
    if (QSU_normal(&normal, &on, true) != 0 || vector_is_null(normal)) return false;
    const double lengths = std::sqrt(dot(tangent, tangent)) * std::sqrt(dot(normal, normal));
    if (!(lengths > 1.5987211554602254e-14)) return false;
    const double cosine = dot(tangent, normal) / lengths;
    const double off_right = std::fabs(std::asin(std::clamp(cosine, -1.0, 1.0)));
    return off_right < M_PI / 180;
}

// The straight SP-curve across the parameter box of h (or of its partner)
// that replaces the edge's curve; null when neither lies on one line of a
// surface.
node* straight_sp_curve_for(HALFEDGE_s* h)
{
    for (HALFEDGE_s* side : {h, h->other}) {
        FACE_s* face = face_of(side);
        if (face == nullptr || face->surface == nullptr) continue;
        double constant = NULL_DOUBLE;
        unsigned char is_u = 1;
        char sense = '?';
        interval running = null_interval;
        if (QTP_halfedge_pbox(&constant, &is_u, &sense, &running, side) != 1) continue;
        node* line = CNS_sp_curve_uv_line(face->surface, constant, running.low, running.high, is_u != 0, DS_permanent);
        if (line == nullptr) continue;
        if (sense != side->sense) GDS_flip_sense(line);
        return line;
    }
    return nullptr;
}

void repoint_entries(HALFEDGE_s* h, node* curve)
{
    LIST_s* list = LOP_trial_cvec_list(h, false);
    const int n = LIS_length(list);
    for (int i = 1; i <= n; ++i) {
        auto* e = reinterpret_cast<LOP_trial_cvec*>(LIS_pointer_at(list, i));
        if (e == nullptr) continue;
        e->cv.curve = curve;
        e->cv.t = NULL_DOUBLE;
    }
}

// Rates the ends of the whole intersection curve by how far the first
// candidate surface lies along the curve from them; the smaller rating, or
// the null double.
double end_rating(node* curve, node* surface)
{
    cvec start{}, end{};
    const bounded_curve whole = CNS_bound_whole_curve(&start, &end, curve);
    double best = NULL_DOUBLE;
    for (const cvec* c : {whole.start, whole.end}) {
        if (c == nullptr || surface == nullptr) continue;
        char exact = 0;
        double d = NULL_DOUBLE;
        vector gradient{};
        if (QSU_distance(&exact, &d, &gradient, nullptr, surface, c->pvec, 1, NULL_DOUBLE) < 1) continue;
        vector tangent{};
        if (!unit_tangent(&tangent, *c)) continue;
        const double q = std::fabs(dot(gradient, tangent));
        if (q < 0.1) continue;
        const double rating = std::fabs(d) / q;
        if (rating > 10) continue;
        if (best == NULL_DOUBLE || rating < best) best = rating;
    }
    return best;
}

box grown_box_of(node* curve, double r)
{
    cvec start{}, end{};
    const bounded_curve whole = CNS_bound_whole_curve(&start, &end, curve);
    box b{};
    if (whole.start == nullptr ||
        QCU_box(&b, const_cast<cvec*>(whole.start), const_cast<cvec*>(whole.end), false) != 0)
        return RES_size_box();
    const double g = 3 * r;
    b.x.low -= g, b.y.low -= g, b.z.low -= g;
    b.x.high += g, b.y.high += g, b.z.high += g;
    return b;
}

// Whether every halfedge round the vertex carries a hit list (a halfedge
// whose partner at the same vertex carries one stands in for it).
bool lists_round_vertex(VERTEX_s* v)
{
    for (HALFEDGE_s* h : LOP_halfedges_round_vertex(v, true)) {
        if (LOP_trial_cvec_list(h, false) != nullptr) continue;
        if (h->other != nullptr && h->other->vertex == v && LOP_trial_cvec_list(h->other, false) != nullptr) continue;
        return false;
    }
    return true;
}

// Cuts a lengthened curve back at the hit: the hit's end becomes the end of
// the present range it is nearer to, the other end its natural one.
void cut_back_at(node* curve, cvec hit, interval natural)
{
    if (hit.t == NULL_DOUBLE) {
        hit.curve = curve;
        QCU_parameterise_cvec(&hit, 0);
    }
    if (hit.t == NULL_DOUBLE || interval_is_null(natural)) return;
    QCU_p_space_class cls{};
    QCU_classify_p_space(&cls, curve);
    const interval present = cls.range;
    if (interval_is_null(present)) return;
    const double t = hit.t;
    if (t - present.low <= present.high - t)
        LOP_set_sp_curve_range(curve, t, natural.high);
    else
        LOP_set_sp_curve_range(curve, natural.low, t);
}

// Takes the entries without a point out of the list.
void drop_placeholders(LIST_s* list)
{
    std::vector<node*> kept;
    const int n = LIS_length(list);
    for (int i = 1; i <= n; ++i) {
        node* e = LIS_pointer_at(list, i);
        if (e != nullptr && !vector_is_null(reinterpret_cast<LOP_trial_cvec*>(e)->cv.pvec)) kept.push_back(e);
    }
    if (static_cast<int>(kept.size()) == n) return;
    LIS_clear(list);
    for (node* e : kept) LIS_append_pointer(list, e);
}

node* temporary_point(vector p) { return LOP_as_node(EUL_create_point(p, DS_temporary)); }


// The point of a limit's first hvec. g++ 12 takes the declared bound 0 of
// the variable hvec array for the real one and warns of an access that the
// caller's length check (the limit holds hvec 0) keeps within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
vector first_hvec_point(const LIMIT_s* limit) { return {limit->hvec[0][0], limit->hvec[0][1], limit->hvec[0][2]}; }
#pragma GCC diagnostic pop

}  // namespace

bool (*LOP_ics_mend_edge)(EDGE_s* edge) = mend_edge_tolerance;

// ---------------------------------------------------------------------------
// The hit lists
// ---------------------------------------------------------------------------

LIST_s* LOP_trial_cvec_list(HALFEDGE_s* he, bool make)
{
    auto* list = static_cast<LIST_s*>(DS_find_ephemeral(he, LOP_eph_trial_cvecs));
    if (list == nullptr && make) {
        list = LIS_create(LIS_pointer_type, LIS_temporary);
        DS_attach_ephemeral(he, list, LOP_eph_trial_cvecs);
    }
    return list;
}

LOP_trial_cvec* LOP_append_trial_cvec(LIST_s* list, const cvec& cv, node* surface, bool doubtful)
{
    auto* e = static_cast<LOP_trial_cvec*>(DS_alloc(sizeof(LOP_trial_cvec), 2, nullptr));
    e->cv = cv;
    e->surface = surface;
    e->doubtful = doubtful ? 1 : 0;
    LIS_append_pointer(list, e);
    return e;
}

// ---------------------------------------------------------------------------
// Candidate faces
// ---------------------------------------------------------------------------

void choose_surf(int* index, double* sine, HALFEDGE_s* h)
{
    constexpr const char* routine = "choose_surf";
    *index = 0;
    *sine = 0;
    VERTEX_s* v = h->vertex;
    const bool no_curve = (h->edge == nullptr || h->edge->curve == nullptr) && h->curve == nullptr &&
                          (h->other == nullptr || h->other->curve == nullptr);
    if (LOP_n_edges_at_he_vertex_adjusted(h) == 3 && no_curve) {
        *index = 1;
        *sine = NULL_DOUBLE;
        return;
    }
    cvec e{};
    if (!end_at_vertex(&e, h)) return;
    if (v->tolerance != NULL_DOUBLE) {
        if (e.curve == nullptr) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "cvec2 has no curve");
        } else {
            cvec foot{};
            if (!relax_onto_curve(&foot, e.curve, e.pvec))
                ERR_report(module_name, file_label, routine, ERR_warning, 0, "REL_to_curve failed");
            else if (LOP_snapped_distance(foot.pvec, e.pvec) <= vertex_tolerance(v))
                e = foot;
        }
    }
    vector t{};
    if (!unit_tangent(&t, e)) return;
    double best = 99;
    int step = 0;
    for (HALFEDGE_s* g = next_round(h); g != nullptr && g != h && step < max_steps_round_vertex; g = next_round(g)) {
        ++step;
        if (next_round(g) == h) continue;  // the face across h's edge
        FACE_s* face = face_of(g);
        if (face == nullptr || face->surface == nullptr) continue;
        cvec at{};
        if (!end_at_vertex(&at, g)) continue;
        vector normal{};
        if (QTP_face_normal_at_pvec(&normal, at.pvec, LOP_as_node(face)) != 1) continue;
        const vector c = cross(t, normal);
        const double s = std::sqrt(dot(c, c));
        if (s < best) {
            best = s;
            *index = step;
            *sine = s;
        }
    }
}

void collect_candidate_faces(std::vector<int>* index, int* count, std::vector<double>* sine, HALFEDGE_s* h)
{
    index->clear();
    sine->clear();
    int step = 0;
    for (HALFEDGE_s* g = next_round(h); g != nullptr && g != h && step < max_steps_round_vertex; g = next_round(g)) {
        ++step;
        if (next_round(g) == h) continue;
        FACE_s* face = face_of(g);
        if (face == nullptr || face->surface == nullptr) continue;
        index->push_back(step);
        sine->push_back(0);
    }
    *count = static_cast<int>(index->size());
}

// ---------------------------------------------------------------------------
// Intersecting and choosing
// ---------------------------------------------------------------------------

bool bb_on_surface(BLEND_BOUND_s* bb, node* s)
{
    node* blend = bb->blend;
    if (blend == nullptr || DS_node_type(blend) != BLENDED_EDGE_nt) return false;
    const int side = bb->boundary;
    if (side < 0 || side > 1) return false;
    return COI_surface_surface(s, reinterpret_cast<BLENDED_EDGE_s*>(blend)->surface[side]) < 2;
}

int ics_trial_curve(ICS_results* results, cvec* start, cvec* end, node* s, box b, bool transversal, vector help,
                    VERTEX_s* v, bool three)
{
    (void)help;
    node* curve = start->curve;
    BLEND_BOUND_s* bound = nullptr;
    if (curve != nullptr && DS_node_type(curve) == INTERSECTION_nt) {
        auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
        for (node* side : {ic->surface[0], ic->surface[1]}) {
            if (side != nullptr && DS_node_type(side) == BLEND_BOUND_nt &&
                bb_on_surface(reinterpret_cast<BLEND_BOUND_s*>(side), s)) {
                bound = reinterpret_cast<BLEND_BOUND_s*>(side);
                break;
            }
        }
    }
    if (bound != nullptr) {
        // Only the curve's own end points, the start limit's first.
        auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
        results->cvec = nullptr;
        results->svec = nullptr;
        results->next = nullptr;
        results->alternatives = nullptr;
        ICS_results* last = nullptr;
        for (LIMIT_s* limit : {ic->start, ic->end}) {
            if (limit == nullptr || DS_variable_length(limit) < 1) continue;
            const vector p = first_hvec_point(limit);
            cvec on{};
            svec at{};
            if (!COI_pvec_in_box(p, b, NULL_DOUBLE)) continue;
            if (!COI_pvec_cvecs(&on, p, start, end, NULL_DOUBLE)) continue;
            if (!COI_pvec_surface(&at, p, s)) continue;
            ICS_results* item = last == nullptr ? results
                                                : static_cast<ICS_results*>(DS_alloc(sizeof(ICS_results), 2, nullptr));
            item->cvec = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
            *item->cvec = on;
            item->svec = static_cast<svec*>(DS_alloc(sizeof(svec), 2, nullptr));
            *item->svec = at;
            item->kind = end_point_kind;
            item->flags = 0;
            item->next = nullptr;
            item->alternatives = nullptr;
            if (last != nullptr) last->next = item;
            last = item;
        }
        return last != nullptr ? ICS_intersections : ICS_nointersection;
    }
    int code = ICS_intersect(results, start, end, s, b, transversal ? 1 : 0, 0, nullptr, nullptr, 0, nullptr);
    if (code == ICS_coincidence && three) {
        svec on{};
        const double tol = vertex_tolerance(v) + RES_session_linear() / 2;
        if (v->point == nullptr || !COI_pvec_surface_apprx(&on, v->point->pvec, s, tol, false)) code = ICS_failure;
    }
    return code;
}

int check_tolerant_edge_point(node** basis, node** curve, HALFEDGE_s* curve_he, vector p, double tol)
{
    if (curve_he == nullptr || curve_he->edge == nullptr || curve_he->edge->tolerance == NULL_DOUBLE) return 0;
    HALFEDGE_s* far = curve_he->other;
    FACE_s* face = face_of(far);
    node* surface = trial_surface(face);
    if (surface == nullptr && face != nullptr) surface = face->surface;
    if (surface == nullptr) return 0;
    char exact = 0;
    double d = NULL_DOUBLE;
    vector gradient{};
    if (QSU_distance(&exact, &d, &gradient, nullptr, surface, p, 0, NULL_DOUBLE) < 0 || d == NULL_DOUBLE) return 0;
    bool refuse = std::fabs(d) > tol;
    if (!refuse && *basis != nullptr && far != nullptr && far->curve != nullptr) {
        cvec foot{};
        refuse = relax_onto_curve(&foot, LOP_basis_curve(far->curve), p) && LOP_snapped_distance(foot.pvec, p) > tol;
    }
    if (!refuse) return 0;
    EDGE_s* edge = curve_he->edge;
    LOP_ics_mend_edge(edge);
    *curve = edge->curve;
    *basis = *curve != nullptr ? LOP_basis_curve(*curve) : nullptr;
    return 1;
}

// The point of the fin's bounded curve the fraction of its run back from
// the fin's end (at its vertex), or forward from its start; false when the
// curve cannot be evaluated there.
bool point_along_fin(vector* out, HALFEDGE_s* fin, bool from_end, double fraction)
{
    cvec start{}, end{};
    bool sense = true;
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, fin, true);
    if (bc.start == nullptr || bc.end == nullptr || bc.start->curve == nullptr) return false;
    cvec low = *bc.start, high = *bc.end;  // the curve runs from `low` to `high`
    if (low.t == NULL_DOUBLE) QCU_parameterise_cvec(&low, 0);
    if (high.t == NULL_DOUBLE) QCU_parameterise_cvec(&high, 0);
    if (low.t == NULL_DOUBLE || high.t == NULL_DOUBLE) return false;
    if (high.t <= low.t) {
        // Across the seam of a periodic curve.
        QCU_p_space_class cls{};
        QCU_classify_p_space(&cls, bc.start->curve);
        if (cls.start != QCU_periodic || interval_is_null(cls.range)) return false;
        high.t += cls.range.high - cls.range.low;
    }
    const cvec first = sense ? low : high;  // where the fin starts
    const cvec last = sense ? high : low;   // where it ends, at its vertex
    const double t = from_end ? last.t + fraction * (first.t - last.t) : first.t + fraction * (last.t - first.t);
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, t, bc.start->curve) > 2) return false;
    *out = at.pvec;
    return true;
}

// The unit tangent at `p` of the fin's curve in the direction the fin runs.
bool fin_direction_at(vector* out, HALFEDGE_s* fin, vector p)
{
    cvec start{}, end{};
    bool sense = true;
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, fin, true);
    if (bc.start == nullptr || bc.start->curve == nullptr) return false;
    cvec foot{};
    vector t{};
    if (!relax_onto_curve(&foot, bc.start->curve, p) || !unit_tangent(&t, foot)) return false;
    *out = sense ? t : -t;
    return true;
}

// The sign (+1, -1) of the turn from `in` to `out` about `normal`, or 0
// when the two run too nearly along one line to tell.
int turn_sign(vector in, vector out, vector normal)
{
    const double lengths = std::sqrt(dot(in, in) * dot(out, out));
    if (!(lengths > 0)) return 0;
    const double turn = dot(cross(in, out), normal) / lengths;
    if (std::fabs(turn) < 1e-3) return 0;
    return turn > 0 ? 1 : -1;
}

// How the hit at `p` keeps the loops of the faces of the unchanged edge of
// `curve_he` at the vertex `v`, whose old point the edge's curve meets the
// new surface `s` through: each such face's loop turns at `v` from the
// edge onto its neighbouring edge (or from that edge onto this one), and
// with the vertex at `p` that neighbour leaves along the line where the
// face meets `s`, run on the way the old neighbour ran. +1 when every face
// that can tell turns the way its loop turned before (a smooth turn told
// by how the two edges bend away from the vertex), -1 when one turns the
// other way, 0 when no face can tell.
int keeps_loops_turning(vector p, VERTEX_s* v, HALFEDGE_s* curve_he, node* s)
{
    if (curve_he == nullptr || curve_he->edge == nullptr || s == nullptr) return 0;
    const vector vp = v->point->pvec;
    constexpr double near_vertex = 0.1;  // of each fin's run, for the old turn
    int verdict = 0;
    for (HALFEDGE_s* g : EUL__ring_of(curve_he->edge)) {
        FACE_s* face = face_of(g);
        if (face == nullptr || face->surface == nullptr || trial_surface(face) != nullptr) continue;
        // The fins of the face's loop into and out of the vertex; one of
        // them is the unchanged edge's.
        HALFEDGE_s* in = nullptr;
        HALFEDGE_s* out = nullptr;
        if (g->vertex == v) {
            in = g;
            out = g->forward;
        } else {
            int steps = 0;
            for (HALFEDGE_s* f = g->forward; f != nullptr && f != g && steps < max_steps_round_vertex;
                 f = f->forward, ++steps)
                if (f->forward == g) {
                    if (f->vertex == v) in = f, out = g;
                    break;
                }
        }
        if (in == nullptr || out == nullptr || in == out || out->edge == nullptr) continue;
        const bool edge_in = in == g;
        vector before{}, after{}, n_old{}, n_new{}, n_s{}, along{};
        if (!point_along_fin(&before, in, true, near_vertex) || !point_along_fin(&after, out, false, near_vertex))
            continue;
        if (QTP_face_normal_at_pvec(&n_old, vp, LOP_as_node(face)) != 1 ||
            QTP_face_normal_at_pvec(&n_new, p, LOP_as_node(face)) != 1)
            continue;
        const int old_turn = turn_sign(vp - before, after - vp, n_old);
        if (old_turn == 0) continue;
        svec on{s, p, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_normal(&n_s, &on, false) != 0 || vector_is_null(n_s)) continue;
        if (!fin_direction_at(&along, g, p)) continue;
        // The new neighbour: along the face's meeting with `s`, the way the
        // old neighbour left (or reached) the vertex.
        vector neighbour = cross(n_new, n_s);
        const vector old_neighbour = edge_in ? after - vp : vp - before;
        const double agree = dot(neighbour, old_neighbour);
        const double lengths = std::sqrt(dot(neighbour, neighbour) * dot(old_neighbour, old_neighbour));
        if (std::fabs(agree) < 1e-3 * lengths) continue;
        if (agree < 0) neighbour = -neighbour;
        const int new_turn = edge_in ? turn_sign(along, neighbour, n_new) : turn_sign(neighbour, along, n_new);
        if (new_turn == 0) continue;
        if (new_turn != old_turn) return -1;
        verdict = 1;
    }
    return verdict;
}

// Of several results, the only one at which the unchanged edge of
// `curve_he` meets the new surface (the hits' own) keeping the loops of
// its faces turning at the vertex the way they turned
// (`keeps_loops_turning`), the others turning them the other way; null
// otherwise.
ICS_results* sole_result_keeping_loops(ICS_results* results, VERTEX_s* v, HALFEDGE_s* curve_he)
{
    if (curve_he == nullptr || curve_he->edge == nullptr || curve_he->edge->tolerance != NULL_DOUBLE) return nullptr;
    ICS_results* found = nullptr;
    bool refused = false;
    for (ICS_results* r = results; r != nullptr && r->cvec != nullptr; r = r->next) {
        if (!result_has_point(r)) continue;
        node* s = r->svec != nullptr ? r->svec->surface : nullptr;
        const int keeps = keeps_loops_turning(result_point(r), v, curve_he, s);
        if (keeps == 0) return nullptr;
        if (keeps < 0) {
            refused = true;
            continue;
        }
        if (found != nullptr) return nullptr;
        found = r;
    }
    return refused ? found : nullptr;
}

ICS_results* choose_ics_result(ICS_results* results, VERTEX_s* v, FACE_s* f, node** basis, node** curve,
                               HALFEDGE_s* curve_he, double tol, bool check_direction)
{
    if (v == nullptr || v->point == nullptr) return nullptr;
    int count = 0;
    for (ICS_results* r = results; r != nullptr && r->cvec != nullptr; r = r->next) ++count;
    const vector vp = v->point->pvec;
    ICS_results* candidate = nullptr;

    if (count == 1 && result_has_point(results)) {
        candidate = results;
        if (check_direction) {
            vector t1{}, t2{};
            cvec foot{};
            if (unit_tangent(&t1, *results->cvec) && relax_onto_curve(&foot, results->cvec->curve, vp) &&
                unit_tangent(&t2, foot) && dot(t2, t1) < -0.6)
                candidate = nullptr;
        }
    } else if (count > 1 && (candidate = sole_result_keeping_loops(results, v, curve_he)) != nullptr) {
        // The vertex slides along its unchanged edge: of the points where the
        // edge's curve meets the new surface, the one that keeps the loops
        // of the edge's faces running the way they ran.
    } else if (count > 1) {
        node* s = trial_surface(f);
        vector n0{};
        if (s != nullptr && QTP_face_normal_at_pvec(&n0, vp, LOP_as_node(f)) == 1) {
            double best = NULL_DOUBLE;
            bool tie = false, failed = false;
            for (ICS_results* r = results; r != nullptr && r->cvec != nullptr; r = r->next) {
                if (!result_has_point(r)) continue;
                svec at{s, result_point(r), NULL_DOUBLE, NULL_DOUBLE};
                vector n{};
                if (QSU_normal(&n, &at, true) != 0 || vector_is_null(n)) {
                    failed = true;
                    break;
                }
                if (f->sense == '-') n = -n;
                const double d = dot(n, n0);
                if (candidate == nullptr) {
                    candidate = r;
                    best = d;
                } else if (d >= best + 0.005) {
                    // A tie once marked stays: the normals alone no longer
                    // decide, and the distances below do.
                    candidate = r;
                    best = d;
                } else if (std::fabs(d - best) < 0.005) {
                    tie = true;
                }
            }
            if (failed || tie) candidate = nullptr;
        }
        if (candidate == nullptr) {
            // By distance from the vertex, then by the face's box centre.
            const double res = RES_linear();
            double best = NULL_DOUBLE;
            bool dropped = false;
            vector centre = null_vector;
            box fb{};
            const bool by_centre =
                f != nullptr && (f->surface == nullptr || DS_node_type(f->surface) != CONE_nt) &&
                BOX_topol_item(&fb, LOP_as_node(f), 0) == 0;
            if (by_centre)
                centre = {(fb.x.low + fb.x.high) / 2, (fb.y.low + fb.y.high) / 2, (fb.z.low + fb.z.high) / 2};
            for (ICS_results* r = results; r != nullptr && r->cvec != nullptr; r = r->next) {
                if (!result_has_point(r)) continue;
                const double d = LOP_snapped_distance(result_point(r), vp);
                if (best == NULL_DOUBLE) {
                    candidate = r;
                    best = d;
                    continue;
                }
                if (d > best + res) continue;
                if (d < best - res) {
                    if (!dropped) candidate = r;
                    best = d;
                    continue;
                }
                if (by_centre && !dropped && candidate != nullptr) {
                    if (LOP_snapped_distance(result_point(r), centre) < LOP_snapped_distance(result_point(candidate), centre)) candidate = r;
                } else {
                    best = 0;
                    candidate = nullptr;
                    dropped = true;
                }
            }
        }
    }
    if (candidate == nullptr) return nullptr;

    const BODY_s* body = body_of_vertex(v);
    if (body == nullptr || body->body_type != EUL_solid_body) return candidate;
    const vector p = result_point(candidate);
    int n_edges = 0, n_misses = 0;
    const bool on_curves = check_vx_against_edge_curves(&n_edges, &n_misses, v, p, tol);
    const bool distrusted = !on_curves && n_edges == 3 && n_misses >= 1;
    if (check_tolerant_edge_point(basis, curve, curve_he, p, tol) == 0 && !distrusted) return candidate;
    return nullptr;
}

bool vx_on_surface_and_curve(vector p, node* s, node* c, double tol)
{
    const double within = tol + RES_linear() / 2;
    svec on_s{};
    cvec on_c{};
    return COI_pvec_surface_apprx(&on_s, p, s, within, false) && COI_pvec_curve_apprx(&on_c, p, c, within, false);
}

FACE_s* face_with_trial_surface_at_he(HALFEDGE_s* h)
{
    FACE_s* own = face_of(h);
    if (trial_surface(own) != nullptr) return own;
    if (h->edge == nullptr) return nullptr;
    FACE_s* found = nullptr;
    for (HALFEDGE_s* r : EUL__ring_of(h->edge)) {
        FACE_s* face = face_of(r);
        if (face == nullptr || trial_surface(face) == nullptr || face == found) continue;
        if (found != nullptr) return nullptr;
        found = face;
    }
    return found;
}

FACE_s* face_with_surface_at_vx(VERTEX_s* v, node* s)
{
    int steps = 0;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && steps < max_steps_round_vertex; h = h->next_at_vx, ++steps) {
        if (h->edge == nullptr) continue;
        for (HALFEDGE_s* r : EUL__ring_of(h->edge)) {
            FACE_s* face = face_of(r);
            if (face == nullptr) continue;
            node* own = face->surface != nullptr ? face->surface : trial_surface(face);
            if (own == s) return face;
        }
    }
    return nullptr;
}

FACE_s* face_for_intersection(bool trial_curve, HALFEDGE_s* h, VERTEX_s* v, node* s)
{
    return trial_curve ? face_with_trial_surface_at_he(h) : face_with_surface_at_vx(v, s);
}

// ---------------------------------------------------------------------------
// The method
// ---------------------------------------------------------------------------

int find_trial_vx_geom_with_ics(replace_data* rd, bool* retry, HALFEDGE_s* he, int n_surfs, int n_edges,
                                bool no_split)
{
    constexpr const char* routine = "find_trial_vx_geom_with_ics";
    VERTEX_s* v = he->vertex;
    if (v == nullptr || v->point == nullptr) return 0;
    const double vtol = vertex_tolerance(v);
    const double option = LOP_tolerance_option(rd);
    int k = 1;
    const bool kind_zero = rd->kind == 0;
    int ext = 0;
    int passes = 1;
    bool sheet_retry = false;
    int result = 0;
    bool partner_retry = false;
    HALFEDGE_s* handed_back = nullptr;
    std::set<EDGE_s*> mended;
    p_space_memo memo;
    const box size_box = RES_size_box();

    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        // 1. The curve of the attempt.
        HALFEDGE_s* h = he;
        bool unchanged_mode = false;
        curve_choice chosen;
        const bool this_partner_retry = partner_retry;
        partner_retry = false;
        bool switched_partner = false;
        const bool has_curves = (he->edge != nullptr && he->edge->curve != nullptr) ||
                                (he->curve != nullptr && he->other != nullptr && he->other->curve != nullptr);
        if (has_curves) {
            HALFEDGE_s* outside = nullptr;
            const bool none = find_he_not_in_set(&outside, v, k);
            ++k;
            if (!none && outside != nullptr && outside->edge != nullptr &&
                !LOP_has_trial_cu_on_he(outside) &&
                (outside->edge->curve != nullptr ||
                 (outside->curve != nullptr && outside->other != nullptr && outside->other->curve != nullptr))) {
                unchanged_mode = true;
                h = outside;
                LOP_set_trial_cu_on_he(h, nullptr);  // taken: holds nothing
                chosen = unchanged_curve_of(h, this_partner_retry);
            }
        }
        if (!unchanged_mode) chosen = new_curve_of(he, this_partner_retry);
        node* curve = chosen.curve;
        HALFEDGE_s* curve_he = unchanged_mode ? chosen.curve_he : nullptr;
        if (curve == nullptr) LOP__add_err_topol(rd, LOP_as_node(v), 4);

        // 2. Candidates.
        std::vector<int> index;
        std::vector<double> sine;
        node** surfaces = nullptr;
        if (curve != nullptr) {
            surfaces = LOP__number_surfs_at_vx(h, n_edges);
            if (n_surfs <= 3) {
                int i = 0;
                double s = 0;
                choose_surf(&i, &s, h);
                index.push_back(i);
                sine.push_back(s);
            } else {
                int count = 0;
                collect_candidate_faces(&index, &count, &sine, h);
            }
        }
        // 3, 4.
        if (curve == nullptr || rd->state != 0) return result;
        if (!DS_validate(curve, CURVE_cl)) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "bad curve found for ics");
            return 1;
        }

        // 5. Passes over the candidates.
        int code = ICS_failure;
        int intersection_extensions = 0;
        bool found = false;
        bool another_pass = true;
        for (int pass = 0; another_pass && pass < max_passes; ++pass) {
            another_pass = false;
            box b = size_box;
            code = ICS_failure;
            *retry = false;
            node* basis = LOP_basis_curve(curve);
            const interval natural = classified_range(&memo, curve);
            vector help = null_vector;
            LOP__bound_edge_help(&help, curve, v->point->pvec);
            const bounded_curve piece = LOP_bounded_piece_in_box(curve, help, b, 0);
            if (piece.start == nullptr || vector_is_null(piece.start->pvec)) return 1;
            LIST_s* list = n_surfs != 3 ? LOP_trial_cvec_list(h, true) : nullptr;

            for (std::size_t c = 0; c < index.size() && !another_pass && !found; ++c) {
                const int i = index[c];
                node* surface = i >= 0 && i < n_edges ? surfaces[i] : nullptr;
                if (n_surfs > 3 && list_has_surface(list, surface)) continue;
                const double si = sine[c];
                const bool transversal = !(si != NULL_DOUBLE && si - 0.95 > 0 && si - 0.95 > RES_linear());
                ICS_results results{};
                code = ics_trial_curve(&results, const_cast<cvec*>(piece.start), const_cast<cvec*>(piece.end),
                                       surface, b, transversal, help, v, n_surfs == 3);
                if (code == ICS_coincidence) {
                    if (n_surfs == 3) {
                        node* point = temporary_point(v->point->pvec);
                        if (LOP__fit_surfaces_to_point(reinterpret_cast<POINT_s*>(point), surfaces, &size_box, i, 0,
                                                       n_edges, vtol, false)) {
                            LOP_set_trial_geom(LOP_as_node(v), point);
                            found = true;
                        } else {
                            *retry = true;
                        }
                    } else if (vx_on_surface_and_curve(v->point->pvec, surface, curve, vtol)) {
                        LOP_append_trial_cvec(list, {curve, v->point->pvec, NULL_DOUBLE}, surface, true);
                    }
                    continue;
                }
                bool taken = false;
                if (code == ICS_intersections) {
                    int m = 0;
                    for (ICS_results* r = &results; r != nullptr && r->cvec != nullptr; r = r->next) ++m;
                    FACE_s* f = m >= 2 ? face_for_intersection(!unchanged_mode, h, v, surface) : nullptr;
                    if (n_surfs == 3) {
                        const double t_tol = option != NULL_DOUBLE ? std::max(vtol, option) : vtol;
                        for (int round = 0; round < m; ++round) {
                            ICS_results* r =
                                choose_ics_result(&results, v, f, &basis, &curve, curve_he, t_tol, kind_zero);
                            if (r == nullptr) {
                                code = ICS_nointersection;
                                break;
                            }
                            POINT_s* point = reinterpret_cast<POINT_s*>(temporary_point(result_point(r)));
                            bool fits = LOP__fit_surfaces_to_point(point, surfaces, &size_box, i, 0, n_edges, vtol,
                                                                   false);
                            if (!fits && option != NULL_DOUBLE)
                                fits = LOP__fit_surfaces_to_point(point, surfaces, &size_box, i, 0, n_edges, option,
                                                                  false);
                            if (fits) {
                                LOP_set_trial_geom(LOP_as_node(v), LOP_as_node(point));
                                if (ext > 0) cut_back_at(curve, *r->cvec, natural);
                                found = true;
                                taken = true;
                                break;
                            }
                            r->cvec->pvec = null_vector;
                            if (r->svec != nullptr) r->svec->pvec = null_vector;
                        }
                        if (found) break;
                        *retry = true;
                        if (code != ICS_nointersection) continue;
                    } else {
                        const double t_tol = option != NULL_DOUBLE ? std::max(vtol, option) : vtol;
                        ICS_results* r = choose_ics_result(&results, v, f, &basis, &curve, curve_he, t_tol, kind_zero);
                        if (r == nullptr) {
                            code = ICS_nointersection;
                        } else {
                            node* on = r->svec != nullptr ? r->svec->surface : surface;
                            LOP_append_trial_cvec(list, *r->cvec, on != nullptr ? on : surface, nearly_tangential(r));
                            taken = true;
                            continue;
                        }
                    }
                }
                if (taken) continue;

                // 5.5.6: no hit taken.
                const bool is_intersection = DS_node_type(basis) == INTERSECTION_nt;
                const bool trial_mode = !unchanged_mode;
                // 1. The straight SP-curve in place of an unchanged edge curve.
                if (!(trial_mode && no_split) && !(is_intersection && intersection_extensions < 2)) {
                    EDGE_s* edge = h->edge;
                    const bool closed_on_vertex = QCU_classify_curve(basis) == QCU_periodic && h->other != nullptr &&
                                                  h->other->vertex == v;
                    if (DS_node_type(basis) != SP_CURVE_nt && !closed_on_vertex && unchanged_mode &&
                        edge->tolerance == NULL_DOUBLE) {
                        node* line = straight_sp_curve_for(h);
                        if (line != nullptr) {
                            MOD_release_geometry(LOP_as_node(edge), true);
                            MOD_attach_geometry(LOP_as_node(edge), line, 1);
                            curve = basis = line;
                            repoint_entries(h, line);
                            repoint_entries(h->other, line);
                        }
                    }
                }
                // 2. The intersection's chart carried farther.
                if (is_intersection && intersection_extensions < 2) {
                    box grow = size_box;
                    if (n_surfs == 3 && intersection_extensions == 0) {
                        const int first = index.empty() ? -1 : index[0];
                        const double r =
                            end_rating(curve, first >= 0 && first < n_edges ? surfaces[first] : nullptr);
                        if (r != NULL_DOUBLE) grow = grown_box_of(curve, r);
                    }
                    LOP_bounded_piece_in_box(curve, help, grow, 1);
                    ++intersection_extensions;
                    another_pass = true;
                }
                // 3. The curve lengthened by 15 per cent.
                bool lengthened = false;
                if (!no_split && ext < 10 && LOP_extend_curve_by_factor(curve, 0.15)) {
                    ++ext;
                    another_pass = true;
                    lengthened = true;
                }
                if (!lengthened) {
                    // 4. Lengthened ten times in vain: back to the natural range.
                    if (ext == 10) {
                        if (!interval_is_null(natural)) LOP_set_sp_curve_range(curve, natural.low, natural.high);
                        ext = 0;
                        if (n_surfs > 3) {
                            const int n = LIS_length(list);
                            for (int j = 1; j <= n && ext < 10; ++j) {
                                auto* e = reinterpret_cast<LOP_trial_cvec*>(LIS_pointer_at(list, j));
                                if (e == nullptr || vector_is_null(e->cv.pvec)) continue;
                                cvec on{};
                                while (ext < 10 && !COI_pvec_curve(&on, e->cv.pvec, basis, RES_linear())) {
                                    if (!LOP_extend_curve_by_factor(curve, 0.15)) {
                                        ext = 10;
                                        break;
                                    }
                                    ++ext;
                                }
                            }
                            if (ext < 10) {
                                LOP_append_trial_cvec(list, {nullptr, null_vector, NULL_DOUBLE}, surface, false);
                                another_pass = true;
                            }
                        }
                    } else if (ext == 0 && chosen.has_partner && !this_partner_retry && !switched_partner) {
                        switched_partner = true;
                        if (unchanged_mode) LOP_remove_trial_cu_on_he(h);
                    }
                }
                // 5.
                *retry = true;
            }
        }

        // 6. The same halfedge again with its partner's curve.
        if (switched_partner) {
            partner_retry = true;
            k -= 1;
            continue;
        }
        // 7. The surface widened under a lengthened curve.
        if (ext > 0) {
            node* under = curve;
            if (under == nullptr && h->edge != nullptr) {
                under = h->edge->curve;
                HALFEDGE_s* first = h->edge->halfedge;
                if (under == nullptr && first != nullptr) under = first->curve;
                if (under == nullptr && first != nullptr && first->other != nullptr) under = first->other->curve;
            }
            if (under != nullptr) LOP_extend_surface_under_sp_curve(under);
            ext = 0;
            if (n_surfs > 3) drop_placeholders(LOP_trial_cvec_list(h, false));
        }
        // 8. The splitting.
        if (n_surfs != 3 && lists_round_vertex(v) && !(*retry && no_split)) {
            if (n_surfs == 2) {
                if (handed_back != nullptr) {
                    bool local = false;
                    LOP__modify_vertex(&local, rd, handed_back, false, true, false, false);
                }
                bool done = true;
                result = LOP__process_sheet_bdry_vx(&done, &handed_back, rd, he, surfaces, n_edges, size_box);
                if (!done && !sheet_retry && passes < 3) {
                    ++passes;
                    *retry = true;
                    sheet_retry = true;
                } else {
                    *retry = false;
                    sheet_retry = false;
                }
            } else {
                result = LOP__process_multi_edge_vx(rd, he, surfaces, n_edges, size_box);
                *retry = false;
            }
        }
        // 9. A tolerant edge mended, and its halfedge tried again (once).
        if (unchanged_mode && *retry && code != ICS_coincidence && list_is_empty(h) && list_is_empty(h->other) &&
            h->edge != nullptr && mended.insert(h->edge).second && LOP_ics_mend_edge(h->edge)) {
            LOP_remove_trial_cu_on_he(h);
            k -= 1;
        }
        // 10.
        if (!unchanged_mode && !sheet_retry) return result;
        if (n_surfs == 3 && !*retry) return result;
    }
    return result;
}

int modify_vertices_of_he_set(replace_data* rd, HALFEDGE_SET_s* set, bool in_he_set)
{
    int result = 0;
    for (SET_ELEMENT_TAG_s* tag : LOP_set_members(set)) {
        bool local = false;
        result = LOP__modify_vertex(&local, rd, reinterpret_cast<HALFEDGE_s*>(tag->node), in_he_set, false, false,
                                    false);
        if (result != 0) break;
        if (rd->state != 0 && rd->state != 15 && rd->stop_on_failure) break;
    }
    return result;
}
