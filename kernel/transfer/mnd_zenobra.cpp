// MND_ZENOBRA: mending of bodies converted from the earlier modeller. The
// earlier modeller kept lines, circles and ellipses of edges that need not
// lie on the intersection of their faces' surfaces, and vertices that need
// not lie on their edges. For each body, each such edge's curve is replaced
// by the matching piece of the surfaces' intersection, the vertices at its
// ends are recomputed from the curves and surfaces that meet there, and
// every changed edge and its faces are checked, the findings going into
// the receive's problem record.
//
// Invariants:
//  - an `MND_mending` record (ephemeral kind 49) lives only inside the
//    temporary frame of `mend_body`: on an edge it says the edge has been
//    met (vertex pass, analysis, fall-back curve); on a face that the
//    face's cached box is not trusted (the mending box stands for it); on a
//    vertex that the vertex was moved;
//  - an edge is handled once from its body walk, from its first fin; a
//    neighbour reached while a vertex is recomputed is handled at most once
//    more (it then carries a record);
//  - an intersection piece that no edge takes is deleted before the walk of
//    its edge ends, and a fall-back curve never used goes with its edge's
//    record: mending leaves no geometry outside the part;
//  - an edge keeps a curve at every moment: a fall-back curve is attached
//    only once the old curve is detached, and the old one goes back when
//    the attach is refused;
//  - a body's `state` is the same after mending as before.
#include "kernel/transfer/mnd.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/lis_scope.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "MND";
constexpr const char* file_label = "MND_ZENOBRA";

// Steps of the march along a base curve, and its smallest step as a share
// of the linear resolution.
constexpr int march_step_limit = 3000;
constexpr double march_step_floor = 0.1;
// Below this a sum of distances counts as zero in the march's weighted means.
constexpr double march_weight_floor = 1.5987e-14;
// A candidate intersection piece lies within this sum of squared sample
// distances of the edge's curve.
constexpr double candidate_limit = 0.0001;
// Every face box is widened by this much on each side before the overlap.
constexpr double box_margin = 0.1;
// Bound of the walks round a loop, a vertex and an edge's fins.
constexpr int ring_limit = 1000000;

// The `MND_mending` record: vertex pass, analyse, and the fall-back curve.
struct MND_mending {
    unsigned char vertex_pass;
    unsigned char analyse;
    node* alternative;
};

// The mending box: the size box, copied at each call of `MND_zenobra`.
thread_local box mending_box = null_box;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

MND_mending* MND__read_record(const void* n)
{
    return n == nullptr ? nullptr : static_cast<MND_mending*>(DS_find_ephemeral(n, MND_mending_eph_class));
}

bool MND__has_record(const void* n) { return MND__read_record(n) != nullptr; }

MND_mending* MND__new_record(void* n)
{
    auto* r = static_cast<MND_mending*>(DS_alloc(static_cast<int>(sizeof(MND_mending)), 2, nullptr));
    r->vertex_pass = 0;
    r->analyse = 0;
    r->alternative = nullptr;
    DS_attach_ephemeral(n, r, MND_mending_eph_class);
    return r;
}

MND_mending* MND__ensure_record(void* n)
{
    if (n == nullptr) return nullptr;
    MND_mending* r = MND__read_record(n);
    return r != nullptr ? r : MND__new_record(n);
}

void MND__free_record(void* n)
{
    if (n != nullptr) DS_free_any_ephemeral(n, MND_mending_eph_class);
}

// Deletes an intersection piece that no edge took: a temporary curve (an
// attached one was made permanent by its attach and belongs to the part).
void discard_piece(node* curve)
{
    if (curve != nullptr && DS_node_permanence(curve) != DS_permanent) GDS_delete_node(curve);
}

// Frees an edge's record with its fall-back curve when that was never used.
void MND__free_edge_record(EDGE_s* edge)
{
    MND_mending* r = MND__read_record(edge);
    if (r == nullptr) return;
    discard_piece(r->alternative);
    MND__free_record(edge);
}

void MND__mark_for_analysis(EDGE_s* edge) { MND__ensure_record(edge)->analyse = 1; }

void MND__set_vertex_pass(EDGE_s* edge, bool neighbour) { MND__ensure_record(edge)->vertex_pass = neighbour ? 0 : 1; }

void MND__set_alternative(EDGE_s* edge, node* curve) { MND__ensure_record(edge)->alternative = curve; }

node* MND__alternative_of(EDGE_s* edge)
{
    const MND_mending* r = MND__read_record(edge);
    return r == nullptr ? nullptr : r->alternative;
}

// ---------------------------------------------------------------------------
// Topology and geometry around an edge
// ---------------------------------------------------------------------------

// The curve of an exact edge; a tolerant edge has none here.
node* edge_curve(const EDGE_s* edge)
{
    if (edge == nullptr || edge->tolerance != NULL_DOUBLE) return nullptr;
    return edge->curve;
}

FACE_s* face_of(const HALFEDGE_s* fin)
{
    return fin == nullptr || fin->loop == nullptr ? nullptr : fin->loop->face;
}

node* surface_of(const HALFEDGE_s* fin)
{
    const FACE_s* face = face_of(fin);
    return face == nullptr ? nullptr : face->surface;
}

// The edge's first fin, or its `other` fin when the first lies in no loop.
HALFEDGE_s* first_fin(const EDGE_s* edge)
{
    HALFEDGE_s* fin = edge == nullptr ? nullptr : edge->halfedge;
    if (fin != nullptr && fin->loop == nullptr && fin->other != nullptr) fin = fin->other;
    return fin;
}

// The vertex at one end of the fin: end 1 the vertex of its backward fin,
// end 0 its own.
VERTEX_s* vertex_at(const HALFEDGE_s* fin, int end)
{
    if (fin == nullptr) return nullptr;
    if (end == 1) return fin->backward == nullptr ? nullptr : fin->backward->vertex;
    return fin->vertex;
}

// The curve's axis (a line's direction, a circle's or ellipse's normal) and
// its sense.
vector axis_of(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: return reinterpret_cast<LINE_s*>(curve)->direction;
    case CIRCLE_nt: return reinterpret_cast<CIRCLE_s*>(curve)->normal;
    case ELLIPSE_nt: return reinterpret_cast<ELLIPSE_s*>(curve)->normal;
    default: return null_vector;
    }
}

char sense_of(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: return reinterpret_cast<LINE_s*>(curve)->sense;
    case CIRCLE_nt: return reinterpret_cast<CIRCLE_s*>(curve)->sense;
    case ELLIPSE_nt: return reinterpret_cast<ELLIPSE_s*>(curve)->sense;
    default: return '+';
    }
}

bool is_conic_or_line(const node* curve)
{
    const int t = type_of(curve);
    return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt;
}

// Applies fn to each fin of the loop once around.
template <class Fn>
void for_each_fin_of_loop(LOOP_s* loop, Fn&& fn)
{
    HALFEDGE_s* first = loop->halfedge;
    HALFEDGE_s* fin = first;
    for (int n = 0; fin != nullptr && n < ring_limit; ++n) {
        HALFEDGE_s* next = fin->forward;
        fn(fin);
        fin = next;
        if (fin == first) break;
    }
}

// Applies fn to each edge of the shell's faces once, from its first fin.
template <class Fn>
void for_each_edge_of_shell(SHELL_s* shell, Fn&& fn)
{
    for (FACE_s* face = shell->face; face != nullptr; face = face->next)
        for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next)
            for_each_fin_of_loop(loop, [&](HALFEDGE_s* fin) {
                if (fin->edge != nullptr && fin == fin->edge->halfedge) fn(fin->edge);
            });
}

// Applies fn to each fin at the vertex (through `next_at_vx`) until it
// answers true.
template <class Fn>
void for_each_fin_at_vertex(VERTEX_s* vertex, Fn&& fn)
{
    HALFEDGE_s* first = vertex->halfedge;
    HALFEDGE_s* fin = first;
    for (int n = 0; fin != nullptr && n < ring_limit; ++n) {
        if (fn(fin)) return;
        fin = fin->next_at_vx;
        if (fin == first) break;
    }
}

// Applies fn to each fin of the edge (through `other`) until it answers true.
template <class Fn>
bool for_each_fin_of_edge(EDGE_s* edge, Fn&& fn)
{
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* fin = first;
    for (int n = 0; fin != nullptr && n < ring_limit; ++n) {
        if (fn(fin)) return true;
        fin = fin->other;
        if (fin == first) break;
    }
    return false;
}

void set_position(VERTEX_s* vertex, vector position)
{
    POINT_s* point = vertex->point;
    DS_log_if_old(as_node(point));
    point->pvec = position;
}

// ---------------------------------------------------------------------------
// Points on curves and surfaces
// ---------------------------------------------------------------------------

vector MND__project_to_curve(vector point, node* curve)
{
    if (curve == nullptr) return point;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    cvec relaxed{};
    int code = 0;
    if (!REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) return point;
    return relaxed.pvec;
}

bool MND__point_on_curves(vector point, node* c1, node* c2, node* c3, node* c4)
{
    for (node* c : {c1, c2, c3, c4}) {
        if (c == nullptr) continue;
        cvec on{};
        if (!COI_pvec_curve(&on, point, c, RES_linear())) return false;
    }
    return true;
}

// The intersection of the whole curve with the surface nearest to `point`
// (which it replaces); true when the intersector found points.
bool MND__nearest_curve_surface_point(vector& point, node* curve, node* surface)
{
    if (curve == nullptr || surface == nullptr) return false;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    ICS_results hits{};
    const ICS_intersect_t found =
        ICS_intersect(&hits, &start, &end, surface, mending_box, 0, 0, nullptr, nullptr, 0, nullptr);
    if (found != ICS_intersections) return false;
    double nearest = 10.0 * RES_size();
    vector best = point;
    for (ICS_results* hit = &hits; hit != nullptr; hit = hit->next) {
        if (hit->cvec == nullptr) continue;
        const double d = length_of(hit->cvec->pvec - point);
        if (d < nearest) {
            nearest = d;
            best = hit->cvec->pvec;
        }
    }
    point = best;
    return true;
}

bool MND__curve_surface_point(vector* out, vector reference, node* curve, node* surface)
{
    vector point = MND__project_to_curve(reference, curve);
    const bool found = MND__nearest_curve_surface_point(point, curve, surface);
    *out = point;
    return found;
}

vector MND__nearest_curve_curve_point(vector point, node* first, node* second, node* surface)
{
    if (first == nullptr || second == nullptr) return point;
    cvec s1{}, e1{}, s2{}, e2{};
    const bounded_curve b1 = CNS_bound_whole_curve(&s1, &e1, first);
    const bounded_curve b2 = CNS_bound_whole_curve(&s2, &e2, second);
    ICC_result meets{};
    if (ICC_intersect_bcurves(&meets, b1, b2, surface, mending_box, nullptr) != 1) return point;
    double nearest = 10.0 * RES_size();
    vector best = point;
    for (ICC_result* m = &meets; m != nullptr; m = m->next) {
        if (m->cvec_1 == nullptr) continue;
        const double d = length_of(m->cvec_1->pvec - point);
        if (d < nearest) {
            nearest = d;
            best = m->cvec_1->pvec;
        }
    }
    return best;
}

// Whether two points are within the linear resolution, coordinate
// differences below 1e-18 taken as 0.
bool points_close(vector a, vector b)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return length_of(d) <= RES_linear();
}

bool MND__march_to_common_point(vector& point, node* base, node* o1, node* o2, node* o3)
{
    const double tol = RES_linear();
    node* others[3] = {o1, o2, o3};
    vector y[3];
    double d[3];
    const auto project_all = [&](vector from) {
        for (int i = 0; i < 3; ++i) {
            y[i] = others[i] == nullptr ? from : MND__project_to_curve(from, others[i]);
            d[i] = length_of(y[i] - from);
        }
    };
    project_all(point);
    bool success = d[0] <= tol && d[1] <= tol && d[2] <= tol;
    double best = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    vector candidate = MND__project_to_curve(point, base);
    double candidate_distances[4] = {d[0], d[1], d[2], 0.0};

    cvec at{};
    if (!success && COI_pvec_curve(&at, candidate, base, tol)) {
        QCU_parameterise_cvec(&at, 0);
        if (at.t != NULL_DOUBLE) {
            const double reach = 2.0 * std::max({d[0], d[1], d[2]});
            double t = at.t - reach;
            double step = std::max(0.05 * reach / 2.0, march_step_floor * tol);
            for (int steps = 0; !success && t <= at.t + reach && steps < march_step_limit; ++steps) {
                cvec on{};
                if (QCU_cvec_at_parm(&on, nullptr, 0, t, base) > 2) break;
                const vector x = on.pvec;
                project_all(x);
                success = d[0] <= tol && d[1] <= tol && d[2] <= tol;
                step = std::max(0.05 * std::max({d[0], d[1], d[2]}), march_step_floor * tol);
                const double score = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (score <= best) {
                    best = score;
                    const double l = d[0] + d[1] + d[2];
                    const vector a = l > march_weight_floor ? (1.0 / l) * (d[0] * y[0] + d[1] * y[1] + d[2] * y[2])
                                                            : (1.0 / 3.0) * (y[0] + y[1] + y[2]);
                    const double m = length_of(x - a);
                    const double l2 = l + m;
                    candidate = l2 > march_weight_floor
                                    ? (1.0 / l2) * (m * x + d[0] * y[0] + d[1] * y[1] + d[2] * y[2])
                                    : 0.25 * (x + y[0] + y[1] + y[2]);
                    const vector ends[4] = {x, y[0], y[1], y[2]};
                    for (int i = 0; i < 4; ++i) candidate_distances[i] = length_of(candidate - ends[i]);
                    if (candidate_distances[0] <= tol && candidate_distances[1] <= tol &&
                        candidate_distances[2] <= tol && candidate_distances[3] <= tol) {
                        success = true;
                        point = candidate;
                    }
                }
                t += step;
            }
        }
    }
    if (!success && candidate_distances[0] + candidate_distances[1] + candidate_distances[2] +
                            candidate_distances[3] < 4.0 * tol)
        point = candidate;
    return success;
}

vector MND__vertex_from_curves(vector s, node* c1, node* c2, node* c3, node* c4, node* s_this, node* s_other,
                               node* s_f)
{
    const vector p1 = MND__nearest_curve_curve_point(s, c1, c2, s_this);
    vector p2 = p1, p3 = s;
    if (c3 != nullptr) {
        p2 = MND__nearest_curve_curve_point(p1, c1, c3, s_other);
        if (c4 != nullptr) p3 = MND__nearest_curve_curve_point(p1, c3, c4, s_f);
    }
    if (points_close(p1, p2)) {
        if (c4 == nullptr) return 0.5 * (p1 + p2);
        if (points_close(p1, p3) && points_close(p2, p3)) return (1.0 / 3.0) * (p1 + p2 + p3);
    }
    for (const vector p : {p1, p2, p3})
        if (MND__point_on_curves(p, c1, c2, c3, c4)) return p;
    // A march needs its base curve: without c3 the first march stands.
    vector marched = p1;
    if (MND__march_to_common_point(marched, c1, c2, c3, c4) || c3 == nullptr) return marched;
    marched = p2;
    if (MND__march_to_common_point(marched, c3, c1, c2, c4)) return marched;
    marched = p3;
    MND__march_to_common_point(marched, c3, c1, c2, c4);
    return marched;
}

// ---------------------------------------------------------------------------
// Edges and vertices
// ---------------------------------------------------------------------------

bool process_edge(EDGE_s* edge, bool neighbour);

// Clears the boxes of every edge at the vertex and of its faces on the
// vertex fin's side, and makes sure those faces carry a record.
void unset_boxes_around(VERTEX_s* vertex)
{
    for_each_fin_at_vertex(vertex, [&](HALFEDGE_s* at) {
        if (at->edge == nullptr) return false;
        for_each_fin_of_edge(at->edge, [&](HALFEDGE_s* fin) {
            if (fin->loop != nullptr && fin->sense == at->sense) {
                MOD_unset_box(as_node(at->edge));
                MOD_unset_box(as_node(fin->loop->face));
                MND__ensure_record(fin->loop->face);
            }
            return false;
        });
        return false;
    });
}

// A neighbouring edge at a vertex: handled first when it carries no record.
EDGE_s* neighbour_edge(HALFEDGE_s* fin, const EDGE_s* edge, const EDGE_s* c2_edge, const EDGE_s* f_edge)
{
    EDGE_s* e = fin == nullptr ? nullptr : fin->edge;
    if (e == nullptr || e == edge || e == c2_edge || e == f_edge) return nullptr;
    if (!MND__has_record(e)) process_edge(e, true);
    return e;
}

int MND__recompute_vertex(EDGE_s* edge, int end)
{
    HALFEDGE_s* fin = first_fin(edge);
    // A vertex at an edge none of whose fins lies in a loop is left as it is.
    if (fin == nullptr || fin->loop == nullptr) return 0;
    VERTEX_s* vertex = vertex_at(fin, end);
    if (vertex == nullptr || vertex->point == nullptr || vertex_at(fin, 1 - end) == vertex) return 0;
    // The ends of an edge without an exact curve are left as they are.
    node* c1 = edge_curve(edge);
    if (c1 == nullptr) return 0;
    const vector position = vertex->point->pvec;
    cvec on{};
    if (COI_pvec_curve(&on, position, c1, RES_linear())) return 0;

    HALFEDGE_s* other = fin->other;
    node* s_this = surface_of(fin);
    node* s_other = surface_of(other);
    HALFEDGE_s* c2_fin = end == 0 ? fin->forward : fin->backward;
    EDGE_s* c2_edge = c2_fin == nullptr ? nullptr : c2_fin->edge;
    node* c2 = edge_curve(c2_edge);
    HALFEDGE_s* f_fin = other == nullptr || other->loop == nullptr ? nullptr
                        : end == 0                                 ? other->backward
                                                                   : other->forward;
    EDGE_s* f_edge = neighbour_edge(f_fin, edge, c2_edge, nullptr);
    node* c3 = edge_curve(f_edge);
    node* s_f = f_edge == nullptr ? nullptr : surface_of(f_fin->other);
    HALFEDGE_s* across_f = f_edge == nullptr ? nullptr : f_fin->other;
    HALFEDGE_s* h_fin = across_f == nullptr || across_f->loop == nullptr ? nullptr
                        : end == 0                                       ? across_f->backward
                                                                         : across_f->forward;
    EDGE_s* h_edge = f_edge == nullptr ? nullptr : neighbour_edge(h_fin, edge, c2_edge, f_edge);
    node* c4 = edge_curve(h_edge);
    node* s_d = h_edge == nullptr || c2_fin == nullptr ? nullptr : surface_of(c2_fin->other);

    struct attempt {
        bool applies;
        node* curve;
        node* surface;
    };
    const attempt attempts[4] = {{f_edge != nullptr, c1, s_f},
                                 {h_edge != nullptr, c1, s_d},
                                 {true, c2, s_other},
                                 {c3 != nullptr, c3, s_this}};
    bool accepted = false;
    for (const attempt& a : attempts) {
        if (!a.applies || a.curve == nullptr || a.surface == nullptr) continue;
        vector p{};
        if (MND__curve_surface_point(&p, position, a.curve, a.surface) && MND__point_on_curves(p, c1, c2, c3, c4)) {
            set_position(vertex, p);
            accepted = true;
            break;
        }
    }
    int answer = 0;
    if (!accepted) {
        const vector p = MND__vertex_from_curves(position, c1, c2, c3, c4, s_this, s_other, s_f);
        set_position(vertex, p);
        if (!MND__point_on_curves(p, c1, c2, c3, c4)) answer = 1 + (end == 0 ? 1 : 0);
    }
    unset_boxes_around(vertex);
    MND__ensure_record(vertex);
    return answer;
}

int MND__recompute_edge_vertices(EDGE_s* edge)
{
    HALFEDGE_s* fin = first_fin(edge);
    if (fin == nullptr || fin->vertex == nullptr) return 0;
    const bool end1_failed = MND__recompute_vertex(edge, 1) != 0;
    const bool one_vertex = vertex_at(fin, 0) == vertex_at(fin, 1);
    const bool end0_failed = one_vertex ? end1_failed : MND__recompute_vertex(edge, 0) != 0;
    return (end1_failed ? 1 : 0) + (end0_failed ? 2 : 0);
}

// Puts the edge's fall-back curve in place of its curve: the old curve is
// detached first and goes back when the attach is refused; it is deleted
// once the fall-back holds. True when the fall-back was attached.
bool attach_alternative(EDGE_s* edge, node* alternative)
{
    node* old = edge->curve;
    const bool shared = edge->next_on_curve != nullptr || edge->previous_on_curve != nullptr;
    if (old != nullptr && MOD_unattach_geometry(as_node(edge), true) != MOD_done) return false;
    if (MOD_attach_geometry(as_node(edge), alternative, 3) != MOD_done) {
        if (old != nullptr && !shared) MOD_attach_geometry(as_node(edge), old, 3);
        return false;
    }
    MND__set_alternative(edge, nullptr);
    if (old != nullptr && !shared) MOD_delete_geometry(old, true);
    return true;
}

bool replace_edge_geometry(EDGE_s* edge, node* new_curve, node* old_curve)
{
    // The new curve runs the way the old one ran.
    const bool opposite = dot(axis_of(new_curve), axis_of(old_curve)) < 0.0;
    if (opposite != (sense_of(new_curve) != sense_of(old_curve))) GDS_flip_sense(new_curve);

    if (MOD_release_geometry(as_node(edge), true) != MOD_done)
        ERR_report(module_name, file_label, "replace_edge_geometry", ERR_severe, 0, " Failed to delete geometry");
    if (MOD_attach_geometry(as_node(edge), new_curve, 3) != MOD_done)
        ERR_report(module_name, file_label, "replace_edge_geometry", ERR_severe, 0, " Failed to attach geometry");

    HALFEDGE_s* fin = first_fin(edge);
    FACE_s* faces[2] = {face_of(fin), fin == nullptr ? nullptr : face_of(fin->other)};
    MND__mark_for_analysis(edge);
    for (FACE_s* face : faces) MND__ensure_record(face);

    bool outcome = true;
    if (MND__read_record(edge)->vertex_pass != 0) {
        const int ends = MND__recompute_edge_vertices(edge);
        VERTEX_s* failing = ends == 0 ? nullptr : vertex_at(fin, ends == 1 ? 1 : 0);
        if (failing != nullptr) {
            // Try the fall-back curves of the edges round the failing vertex.
            for_each_fin_at_vertex(failing, [&](HALFEDGE_s* at) {
                if (at->edge == nullptr) return outcome;
                return for_each_fin_of_edge(at->edge, [&](HALFEDGE_s* g) {
                    if (g->loop == nullptr || g->sense != at->sense) return false;
                    node* alternative = MND__alternative_of(g->edge);
                    if (alternative != nullptr && attach_alternative(g->edge, alternative)) {
                        MND__mark_for_analysis(g->edge);
                        outcome = MND__recompute_edge_vertices(g->edge) == 0;
                    }
                    return outcome;
                });
            });
        }
    }

    MOD_unset_box(as_node(edge));
    for (FACE_s* face : faces) {
        if (face == nullptr) continue;
        MOD_unset_box(as_node(face));
        MND__ensure_record(face);
    }
    return outcome;
}

// The box a face is matched in: the mending box when geometry around it
// has changed, else its own; widened on every side.
box widened_box_of(FACE_s* face)
{
    box b = mending_box;
    if (!MND__has_record(face)) BOX_topol_item(&b, as_node(face), 0);
    for (interval* i : {&b.x, &b.y, &b.z}) {
        i->low -= box_margin;
        i->high += box_margin;
    }
    return b;
}

// The sum of the squared distances of the curve's sample points from the
// intersection curve.
double sample_distance(node* curve, node* piece)
{
    const auto relaxed_offset = [&](vector x, vector normal) { return dot(x - MND__project_to_curve(x, piece), normal); };
    double sum = 0.0;
    switch (type_of(curve)) {
    case LINE_nt: {
        const auto* line = reinterpret_cast<LINE_s*>(curve);
        const double m = RES_size();
        for (const vector x : {line->pvec, line->pvec + m * line->direction, line->pvec - m * line->direction}) {
            const double d = length_of(x - MND__project_to_curve(x, piece));
            sum += d * d;
        }
        break;
    }
    case CIRCLE_nt: {
        const auto* c = reinterpret_cast<CIRCLE_s*>(curve);
        const auto* r = reinterpret_cast<CIRCLE_s*>(piece);
        const vector side = cross(c->normal, c->x_axis);
        for (const vector x : {c->centre + c->radius * c->x_axis, c->centre + c->radius * side,
                               c->centre - c->radius * c->x_axis, c->centre - c->radius * side}) {
            const vector foot = MAT_line_foot_of_point(x, r->centre, r->normal);
            const vector y = r->centre + r->radius * MAT_normalise(foot - r->centre);
            const double d = dot(x - y, c->normal);
            sum += d * d;
        }
        break;
    }
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<ELLIPSE_s*>(curve);
        const vector side = cross(e->normal, e->x_axis);
        for (const vector x : {e->centre + e->major_radius * e->x_axis, e->centre + e->minor_radius * side,
                               e->centre - e->major_radius * e->x_axis, e->centre - e->minor_radius * side}) {
            const double d = relaxed_offset(x, e->normal);
            sum += d * d;
        }
        break;
    }
    default: return NULL_DOUBLE;
    }
    return sum;
}

bool process_edge(EDGE_s* edge, bool neighbour)
{
    if (MND_mending* r = MND__read_record(edge)) {
        const bool good = MND__recompute_edge_vertices(edge) == 0;
        r = MND__ensure_record(edge);
        r->analyse = 1;
        r->vertex_pass = 1;
        return good;
    }
    MND__new_record(edge);
    MND__set_vertex_pass(edge, neighbour);

    node* c = edge_curve(edge);
    HALFEDGE_s* fin = first_fin(edge);
    HALFEDGE_s* other = fin == nullptr ? nullptr : fin->other;
    FACE_s* first_face = face_of(fin);
    FACE_s* second_face = face_of(other);
    if (!is_conic_or_line(c) || first_face == nullptr || second_face == nullptr || first_face->surface == nullptr ||
        second_face->surface == nullptr) {
        MND__set_vertex_pass(edge, false);
        return true;
    }

    box common{};
    if (!MAT_box_intersect(common, widened_box_of(first_face), widened_box_of(second_face))) return true;

    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int found = ISS_intersect(&pieces, &isolated, &terminators, first_face->surface, second_face->surface,
                                    common, 3, nullptr, nullptr);
    if (found != ISS_code_curves && found != ISS_code_curves_points) return true;

    std::vector<node*> curves;
    for (ISS_segment* s = &pieces; s != nullptr && s->start != nullptr; s = s->next)
        if (s->start->curve != nullptr && std::find(curves.begin(), curves.end(), s->start->curve) == curves.end())
            curves.push_back(s->start->curve);

    node* candidate = nullptr;
    node* alternative = curves.size() > 1 ? curves[1] : nullptr;
    bool coincident = false;
    for (node* piece : curves) {
        if (COI_curve_curve(c, piece, NULL_DOUBLE) != 3) {
            coincident = true;
            break;
        }
        if (type_of(piece) != type_of(c)) continue;
        if (sample_distance(c, piece) < candidate_limit) {
            if (candidate != nullptr) alternative = candidate;
            candidate = piece;
        } else {
            alternative = piece;
        }
    }
    if (coincident) candidate = nullptr;
    if (alternative == candidate || coincident) alternative = nullptr;
    for (node* piece : curves)
        if (piece != candidate && piece != alternative) discard_piece(piece);

    if (candidate != nullptr) {
        if (alternative != nullptr) MND__set_alternative(edge, alternative);
        if (!replace_edge_geometry(edge, candidate, c)) {
            ERR_report(module_name, file_label, "process_edge", ERR_warning, 0, "Mending strategy has failed");
            // The old curve is deleted by now: the message names the curve
            // the edge keeps.
            ERR_report(module_name, file_label, "process_edge", ERR_warning, 0,
                       " Failed to match Gravolith geometry with $node", edge->curve);
        }
    } else if (!coincident) {
        discard_piece(alternative);
        ERR_report(module_name, file_label, "process_edge", ERR_warning, 0,
                   " Failed to match Gravolith geometry with $node", c);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Checks and bodies
// ---------------------------------------------------------------------------

// Whether the face check passes; otherwise records type 6 for a clash (10)
// and type 4 for anything else.
bool face_passes(MOD_problems* problems, FACE_s* face)
{
    static const QTP_check_tests all_tests{1, 1, 1, 1, 1};
    const int status = QTP_check_face(nullptr, face, false, all_tests, nullptr);
    if (status >= 1 && status <= 3) return true;
    MOD__update_problems(problems, status == 10 ? 6 : 4, as_node(face), null_vector, false);
    return false;
}

bool local_analysis_of_edge(MOD_problems* problems, LIST_s* edges, LIST_s* vertices, EDGE_s* edge)
{
    HALFEDGE_s* fin = edge->halfedge;
    FACE_s* faces[2] = {face_of(fin), fin == nullptr ? nullptr : face_of(fin->other)};
    for (FACE_s* face : faces) MND__free_record(face);
    for (VERTEX_s* vertex : {vertex_at(fin, 1), vertex_at(fin, 0)}) {
        if (vertex == nullptr || !MND__has_record(vertex)) continue;
        LIS_append_pointer(vertices, vertex);
        MND__free_record(vertex);
    }
    bool recorded = false;
    const MND_mending* r = MND__read_record(edge);
    if (r != nullptr && r->analyse != 0) {
        MOD_unset_box(as_node(edge));
        for (FACE_s* face : faces)
            if (face != nullptr) MOD_unset_box(as_node(face));
        node* curve = edge_curve(edge);
        bool fault = false;
        if (curve != nullptr) {
            bool passed = true;
            vector where = null_vector;
            fault = GCH_check_handler(module_name, "local_analysis_of_edge", [&] {
                        passed = GCH_check_curve(&where, curve, 0);
                        return passed;
                    }) != 0 ||
                    !passed;
            VERTEX_s* ends[2] = {vertex_at(fin, 1), vertex_at(fin, 0)};
            if (!fault && ends[0] != nullptr && ends[1] != nullptr) {
                for (VERTEX_s* vertex : ends) {
                    if (fault || vertex->point == nullptr) continue;
                    fault = GCH_check_handler(module_name, "local_analysis_of_edge", [&] {
                                passed = GCH_check_pvec_on_curve(vertex->point->pvec, curve);
                                return passed;
                            }) != 0 ||
                            !passed;
                }
            }
        }
        if (fault) {
            MOD__update_problems(problems, 4, as_node(edge), null_vector, false);
            recorded = true;
        } else {
            bool both = faces[0] != nullptr && faces[1] != nullptr;
            for (FACE_s* face : faces)
                if (face != nullptr && !face_passes(problems, face)) {
                    both = false;
                    recorded = true;
                }
            if (both) {
                const int status = QTP_check_face_face(nullptr, faces[0], faces[1], false, false);
                if (status < 1 || status > 3) {
                    const bool clash = status == 4 || status == 6 || status == 7;
                    MOD__update_problems(problems, clash ? 6 : 4, as_node(edge), null_vector, false);
                    recorded = true;
                }
            }
        }
        LIS_append_pointer(edges, edge);
    }
    MND__free_edge_record(edge);
    return !recorded;
}

// Whether a failure of the module is absorbed by the mending's traps.
bool absorbed(const char* module)
{
    static const char* const modules[] = {"ISS", "ICC", "ICS", "QTP", "IFA", "MAR", "MOD", "REC"};
    for (const char* m : modules)
        if (module != nullptr && std::strcmp(module, m) == 0) return true;
    return false;
}

void set_body_state(BODY_s* body, unsigned char state)
{
    if (body->state == state) return;
    DS_log_if_old(as_node(body));
    body->state = state;
}

void set_assembly_state(ASSEMBLY_s* assembly, unsigned char state)
{
    if (assembly->state == state) return;
    DS_log_if_old(as_node(assembly));
    assembly->state = state;
}

// The problem record's frame, or for the time of one body a frame of its
// own that lies in the frame current at the start: what the record gathers
// then outlives the body's temporary frame.
class problem_frame_scope {
public:
    explicit problem_frame_scope(MOD_problems* problems) : problems_(problems)
    {
        if (problems_ != nullptr && problems_->frame == nullptr) {
            problems_->frame = as_node(LIS_create(LIS_pointer_type, LIS_temporary));
            lent_ = true;
        }
    }
    ~problem_frame_scope()
    {
        if (lent_) problems_->frame = nullptr;
    }
    problem_frame_scope(const problem_frame_scope&) = delete;
    problem_frame_scope& operator=(const problem_frame_scope&) = delete;

private:
    MOD_problems* problems_;
    bool lent_ = false;
};

void free_edge_records_of(BODY_s* body)
{
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) MND__free_edge_record(e);
    for (REGION_s* region = body->region; region != nullptr; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
            for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) MND__free_edge_record(e);
}

void mend_shell(MOD_problems* problems, SHELL_s* shell)
{
    for_each_edge_of_shell(shell, [](EDGE_s* edge) { process_edge(edge, false); });
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* vertices = LIS_create(LIS_pointer_type, LIS_temporary);
    for_each_edge_of_shell(shell, [&](EDGE_s* edge) { local_analysis_of_edge(problems, edges, vertices, edge); });
    if (edges->list_length == 0 && vertices->list_length == 0) {
        LIS_free(edges);
        LIS_free(vertices);
        return;
    }
    LIST_s* handled = LIS_append_list(edges, vertices);
    if (problems == nullptr) {
        LIS_free(handled);
        return;
    }
    LIS_reincarnate(handled, true, problems->frame);
    MOD__update_problems(problems, 8, as_node(handled), null_vector, true);
}

int mend_body(MOD_problems* problems, BODY_s* body, int /*flag*/)
{
    const unsigned char state = body->state;
    const problem_frame_scope kept(problems);
    const DS_temp_scope frame;
    LOP_merge_body(body, false);
    ERR_handler_scope handler;
    try {
        for (REGION_s* region = body->region; region != nullptr; region = region->next)
            for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
                if (shell->face != nullptr || shell->front_face == nullptr) mend_shell(problems, shell);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (!absorbed(failure.record.module))
            ERR_report(module_name, file_label, "mend_body", ERR_resignal, 0, "");
        free_edge_records_of(body);
    }
    set_body_state(body, state);
    return 1;
}

// ---------------------------------------------------------------------------
// Parts
// ---------------------------------------------------------------------------

int MND__collect_part(node* part, void* list)
{
    LIS_append_pointer(static_cast<LIST_s*>(list), part);
    return 0;
}

int MND__mend_instanced_body(void* entry, void* problems)
{
    node* part = *static_cast<node**>(entry);
    if (type_of(part) == BODY_nt) mend_body(static_cast<MOD_problems*>(problems), reinterpret_cast<BODY_s*>(part), 1);
    return 0;
}

int MND__mark_assembly_anonymous(void* entry, void*)
{
    node* part = *static_cast<node**>(entry);
    if (type_of(part) == ASSEMBLY_nt) set_assembly_state(reinterpret_cast<ASSEMBLY_s*>(part), 4);
    return 0;
}

using list_scope = LIS_temporary_list;

void mend_assembly(MOD_problems* problems, ASSEMBLY_s* assembly)
{
    const unsigned char state = assembly->state;
    {
        const list_scope bodies;
        MOD_apply_to_new_instanced_parts(as_node(assembly), 0, MND__collect_part, bodies.get());
        EUL_apply_to_list(bodies.get(), MND__mend_instanced_body, problems);
    }
    {
        const list_scope assemblies;
        MOD_apply_to_new_instanced_parts(as_node(assembly), 0, MND__collect_part, assemblies.get());
        EUL_apply_to_list(assemblies.get(), MND__mark_assembly_anonymous, nullptr);
    }
    set_assembly_state(assembly, state);
}

}  // namespace

int MND_zenobra(MOD_problems* problems, node* part)
{
    mending_box = RES_size_box();
    ERR_handler_scope handler;
    try {
        if (type_of(part) == BODY_nt)
            mend_body(problems, reinterpret_cast<BODY_s*>(part), 1);
        else if (type_of(part) == ASSEMBLY_nt)
            mend_assembly(problems, reinterpret_cast<ASSEMBLY_s*>(part));
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (!absorbed(failure.record.module))
            ERR_report(module_name, file_label, "MND_zenobra", ERR_resignal, 0, "");
    }
    return 0;
}
