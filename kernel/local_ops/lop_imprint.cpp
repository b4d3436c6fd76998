// LOP_IMPRINT: imprinting curves into the faces of a face or a body. Each
// curve is walked from face to face: a stack of faces still to visit is
// seeded by closest-point searches, each face popped from it gets the curve
// in a form lying in its surface (a projection onto a plane, the curve
// itself, or an SP-curve of its image in the face's parameter box), the
// face intersector's intervals are chained to the face, and the faces the
// curve passes into are pushed. The chained intervals are then imprinted
// directly, redundant new edges removed and the trimmed fin curves of the
// new tolerant edges repaired.
//
// Kept true:
//  - the stack is one object per call, handed down to every step (the
//    imprint is re-entrant); a grown block is freed on every exit;
//  - a marker attribute "ZEL/LOP/edge/empty" lives on a new edge only
//    inside one call of `LOP__imprint_curves`;
//  - every walk over topology is bounded.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/check/clo.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/boo.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/geometry/box.h"
#include "kernel/intersect/ifa.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/init.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/model/eul.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_IMPRINT";
constexpr const char* marker_name = "ZEL/LOP/edge/empty";
// A walk that reaches this count stops quietly with what it has gathered; nothing is reported. The
// number only has to be larger than any real ring or chain, because a limit that is too low would
// silently leave out valid faces and edges.
constexpr int walk_limit = 100000;

node* N(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// Reads the sense through LINE_s whatever the curve type is, so it holds only for nodes that keep
// `sense` where a line keeps it. The callers below pass curves, and they take a value other than
// '-' as forward.
char sense_of(const node* geometry) { return reinterpret_cast<const LINE_s*>(geometry)->sense; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

double tiny_zero(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

double squared_distance(vector a, vector b)
{
    const double dx = tiny_zero(a.x - b.x), dy = tiny_zero(a.y - b.y), dz = tiny_zero(a.z - b.z);
    return dx * dx + dy * dy + dz * dz;
}

double tolerance_or_half_session(double tolerance)
{
    // An unset tolerance becomes half the session's linear precision, so the result can go
    // straight into products and comparisons, where the null value would act as a huge or
    // meaningless number.
    return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance;
}

// The marker definition, made here when the module's start routine has not
// made it yet (a session of the model layer alone).
ATTRIB_DEF_s* marker_definition()
{
    if (ATTRIB_DEF_s* d = GMU_LOP_edge_empty_attdef()) return d;
    LOP__edge_attdefs_init();
    // The definition is looked up by name after the start routine has run, and the answer may
    // still be null. The users of the marker below test for that and then simply mark and collect
    // nothing.
    return ASS_find_attdef_by_name(marker_name, static_cast<int>(std::strlen(marker_name)));
}

// --- topology walks -------------------------------------------------------

std::vector<HALFEDGE_s*> halfedges_at(const VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> out;
    int n = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && ++n <= walk_limit; h = h->next_at_vx) out.push_back(h);
    return out;
}

// The halfedges of an edge, from its `halfedge` round the `other` ring.
std::vector<HALFEDGE_s*> halfedges_of(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> out;
    int n = 0;
    HALFEDGE_s* first = edge->halfedge;
    for (HALFEDGE_s* h = first; h != nullptr && ++n <= walk_limit;) {
        out.push_back(h);
        // The ring may hold one halfedge, two or more. A null `other` ends the walk as well as a
        // return to the first, so an edge with a lone halfedge yields just that one.
        h = h->other;
        if (h == first) break;
    }
    return out;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

bool edge_is_open(const EDGE_s* edge)
{
    // An edge counts as open when it has exactly two halfedges, each the `other` of the other, and
    // exactly one of them lies in a loop. A wire edge, with neither in a loop, and an edge with
    // three or more halfedges both answer false.
    const HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr || h->other->other != h) return false;
    return (h->loop != nullptr) != (h->other->loop != nullptr);
}

bool vertex_has_no_open_edge(const VERTEX_s* vertex)
{
    // A vertex without edges also answers true, since the loop finds nothing to object to. That is
    // why passes_first_point_rule asks vertex_has_edges as well before it accepts a vertex.
    for (HALFEDGE_s* h : halfedges_at(vertex))
        if (h->edge != nullptr && edge_is_open(h->edge)) return false;
    return true;
}

bool vertex_has_edges(const VERTEX_s* vertex)
{
    for (HALFEDGE_s* h : halfedges_at(vertex))
        if (h->edge != nullptr) return true;
    return false;
}

// The faces of every loop round the vertex: both halfedges of each edge.
std::vector<FACE_s*> faces_round_vertex(const VERTEX_s* vertex)
{
    std::vector<FACE_s*> out;
    auto add = [&](FACE_s* f) {
        if (f != nullptr && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    };
    for (HALFEDGE_s* h : halfedges_at(vertex)) {
        add(face_of(h));
        if (h->edge != nullptr)
            for (HALFEDGE_s* g : halfedges_of(h->edge)) add(face_of(g));
    }
    return out;
}

BODY_s* body_of_face(const FACE_s* face)
{
    if (face->shell == nullptr || face->shell->region == nullptr) return nullptr;
    return face->shell->region->body;
}

template <class Fn>
void for_each_shell(BODY_s* body, Fn&& fn)
{
    int regions = 0;
    for (REGION_s* r = body->region; r != nullptr && ++regions <= walk_limit; r = r->next) {
        int shells = 0;
        for (SHELL_s* s = r->shell; s != nullptr && ++shells <= walk_limit; s = s->next) fn(s);
    }
}

template <class Fn>
void for_each_face(BODY_s* body, Fn&& fn)
{
    for_each_shell(body, [&](SHELL_s* s) {
        int n = 0;
        for (FACE_s* f = s->face; f != nullptr && ++n <= walk_limit; f = f->next) fn(f);
    });
}

// Every edge of the body: its own chain, then each shell's.
std::vector<EDGE_s*> edges_of_body(BODY_s* body)
{
    // The edges are gathered into a vector before the caller acts on them, so a caller may change
    // attributes or geometry of the edges without disturbing the chains being walked.
    std::vector<EDGE_s*> out;
    int n = 0;
    for (EDGE_s* e = body->edge; e != nullptr && ++n <= walk_limit; e = e->next) out.push_back(e);
    for_each_shell(body, [&](SHELL_s* s) {
        int m = 0;
        for (EDGE_s* e = s->edge; e != nullptr && ++m <= walk_limit; e = e->next) out.push_back(e);
    });
    return out;
}

// --- geometry helpers -----------------------------------------------------

bool relax_to_surface(svec* out, node* surface, vector point)
{
    REL_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) == nullptr) return false;
    int status = 0;
    return REL_to_surface(out, &status, 1, &estimate);
}

bool relax_to_bounded(cvec* out, const cvec* start, const cvec* end, vector point)
{
    int code = 0;
    return REL_to_bounded_curve(out, &code, start, end, point, 0, nullptr);
}

vector face_normal(FACE_s* face, svec* at, bool* ok)
{
    vector n{};
    *ok = QSU_normal(&n, at, true) == 0 && !vector_is_null(n);
    // The normal is turned round for a face of sense '-', so that the normals of two faces can be
    // compared whatever the senses of their surfaces. At a point where the surface gives no normal
    // `ok` is false, and the returned vector must not be used.
    if (face->sense == '-') n = -n;
    return n;
}

// The two curve parameters of a bounded curve's ends, start first.
bool end_parameters(double* t_start, double* t_end, const cvec* start, const cvec* end)
{
    // QCU_parameterise_b_curve writes into the ends it is given, so it works on copies and the
    // caller's const ends keep their values.
    cvec s = *start, e = *end;
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    // The range is stored low to high, but a '-' curve runs from high to low. With a range of 2 to
    // 5 and sense '-', t_start is 5 and t_end is 2.
    if (sense_of(start->curve) == '-') {
        *t_start = range.high;
        *t_end = range.low;
    } else {
        *t_start = range.low;
        *t_end = range.high;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The stack of faces still to visit
// ---------------------------------------------------------------------------

LOP_imprint_stack::~LOP_imprint_stack() { release(); }

void LOP_imprint_stack::release()
{
    // `room` is the block inside the object and must not be freed; only a block taken by push
    // differs from it. Resetting the three fields makes the stack usable again, and makes a second
    // release, such as the one in the destructor, harmless.
    if (entries != room) DS_free(entries);
    entries = room;
    capacity = 19;
    count = 0;
}

void LOP_imprint_stack::push(FACE_s* face, vector point, double t)
{
    // `capacity` holds the last usable index, not the number of entries. With the starting value
    // 19, the push that finds count 20 allocates 40 entries and sets capacity to 39; indices 0 to
    // 39 are then free to use before the next growth.
    if (count > capacity) {
        auto* grown = static_cast<LOP_imprint_entry*>(
            DS_alloc(static_cast<int>(sizeof(LOP_imprint_entry)) * 2 * count, 2, nullptr));
        // The old entries must be copied before the old block is freed, and `room` itself is left
        // alone because it belongs to the object.
        std::copy(entries, entries + count, grown);
        if (entries != room) DS_free(entries);
        entries = grown;
        capacity = 2 * count - 1;
    }
    entries[count++] = LOP_imprint_entry{face, point, t};
}

LOP_imprint_entry LOP_imprint_stack::pop()
{
    // A severe report unwinds to the operation's handler, so the line below is not reached with an
    // empty stack. The driving loop tests the count before it calls try_face.
    if (count <= 0)
        ERR_report(module_name, file_label, "pop_stack", ERR_severe, 0, "Local stack underflow");
    return entries[--count];
}

namespace {

// One imprint in progress: its stack, the faces that took intervals from
// the current curve, and the entity the curves are imprinted into.
struct imprint_walk {
    LOP_imprint_stack stack;
    // Faces that have intervals chained from the current curve. The list is created and freed by
    // LOP__imprint_curves, and imprint_touched_faces empties it, so each curve starts with none.
    LIST_s* touched = nullptr;
    node* entity = nullptr;
    // True when the curves go into a whole body, which lets the walk cross edges. For a single
    // face, hits on its edges and vertices are not accepted directly, and interval ends are not
    // followed.
    bool body_entity = false;
    BODY_s* body = nullptr;
};

// --- closest points -------------------------------------------------------

struct closest_hit {
    bool found = false;
    node* entity = nullptr;  // the FACE, EDGE or VERTEX the point lies on
    vector point{};
    double distance = NULL_DOUBLE;
    double t = NULL_DOUBLE;  // the curve parameter searched from
};

closest_hit search_from(node* entity, vector point, double t)
{
    closest_hit hit;
    // The parameter is only carried along: it is the one the caller took the point from, not one
    // computed for the nearest point. push_faces_of hands it on to the stack entry, where
    // image_path starts from it.
    hit.t = t;
    CLO_entity_set set{};
    if (CLO_set_up_single_entity(&set, entity, null_vector, nullptr, nullptr) != 0) return hit;
    CLO_results results{RES_ten_size(), nullptr, 0};
    CLO_options options{false, false, RES_linear(), RES_ten_size(), 0.0};
    CLO_solution query{};
    CLO_point_solution(&query, point);
    const int status = CLO_point_entity(&results, &options, &query, &set);
    if (const CLO_result* r = CLO_nearest_result(&results); r != nullptr && status != CLO_status_failed) {
        // The nearest item may lie on a smaller part of the entity, such as an edge or vertex of
        // the searched face. That part is preferred, because the acceptance rules depend on
        // whether the point hit a face, an edge or a vertex.
        hit.entity = r->second.sub_topology != nullptr ? r->second.sub_topology : r->second.owner;
        hit.point = CLO__solution_pvec(&r->second);
        hit.distance = r->distance;
        hit.found = hit.entity != nullptr;
    }
    // The results hold storage of their own, so they are reset only after the values needed have
    // been copied into the hit.
    CLO_reset_results(&results);
    return hit;
}

int type_of_hit(const closest_hit& h) { return h.found ? DS_node_type(h.entity) : 0; }

bool edge_meets_smoothly(EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return false;
    double tolerance = NULL_DOUBLE;
    bool agreement = false;
    return QTP_smooth_edge(&tolerance, &agreement, h, h->other, NULL_DOUBLE, NULL_DOUBLE, false);
}

bool passes_first_point_rule(const closest_hit& h, bool body_entity)
{
    // A hit inside a face settles which face to visit. A hit on an edge or vertex of a body is
    // taken only where the faces round it meet smoothly and no edge is open, since at a sharp edge
    // the nearest point does not tell which side the curve runs on. In single-face mode only a
    // face hit passes.
    switch (type_of_hit(h)) {
        case FACE_nt: return true;
        case EDGE_nt: {
            auto* e = reinterpret_cast<EDGE_s*>(h.entity);
            return body_entity && !edge_is_open(e) && edge_meets_smoothly(e);
        }
        case VERTEX_nt: {
            auto* v = reinterpret_cast<VERTEX_s*>(h.entity);
            return body_entity && vertex_has_edges(v) && vertex_has_no_open_edge(v) &&
                   QTP_smooth_vertex(v, 10.0 * tolerance_or_half_session(v->tolerance));
        }
        default: return false;
    }
}

bool passes_sampling_rule(const closest_hit& h, bool body_entity)
{
    // Looser than the rule for the first point: the edge or vertex need not be smooth, only free
    // of open edges. Hits on the rim of a sheet fail here and are left to the fall-backs in
    // get_a_face.
    switch (type_of_hit(h)) {
        case FACE_nt: return true;
        case EDGE_nt: return body_entity && !edge_is_open(reinterpret_cast<EDGE_s*>(h.entity));
        case VERTEX_nt: return body_entity && vertex_has_no_open_edge(reinterpret_cast<VERTEX_s*>(h.entity));
        default: return false;
    }
}

void push_unique(imprint_walk& w, std::vector<FACE_s*>& pushed, FACE_s* face, vector point, double t)
{
    // `pushed` belongs to one call of get_a_face. It stops a face from being entered twice by the
    // same seeding, for example when both sides of a seam edge lie in one face; it does not look
    // at entries already on the stack.
    if (face == nullptr || std::find(pushed.begin(), pushed.end(), face) != pushed.end()) return;
    pushed.push_back(face);
    w.stack.push(face, point, t);
}

// Pushes the faces of an accepted entity with the search's nearest point
// and parameter.
void push_faces_of(imprint_walk& w, std::vector<FACE_s*>& pushed, const closest_hit& h)
{
    switch (type_of_hit(h)) {
        case FACE_nt: push_unique(w, pushed, reinterpret_cast<FACE_s*>(h.entity), h.point, h.t); break;
        case EDGE_nt: {
            auto* e = reinterpret_cast<EDGE_s*>(h.entity);
            HALFEDGE_s* a = e->halfedge;
            FACE_s* fa = face_of(a);
            FACE_s* fb = a != nullptr ? face_of(a->other) : nullptr;
            if (w.body_entity) {
                push_unique(w, pushed, fa, h.point, h.t);
                push_unique(w, pushed, fb, h.point, h.t);
            } else if (N(fa) == w.entity || N(fb) == w.entity) {
                // In single-face mode the neighbour across the edge is not a target, so only the
                // entity itself is pushed, and only when it is one of the two faces at the edge.
                push_unique(w, pushed, reinterpret_cast<FACE_s*>(w.entity), h.point, h.t);
            }
            break;
        }
        case VERTEX_nt:
            for (FACE_s* f : faces_round_vertex(reinterpret_cast<VERTEX_s*>(h.entity)))
                push_unique(w, pushed, f, h.point, h.t);
            break;
        default: break;
    }
}

// Seeds the stack for the bounded curve (or, in continuation, for the rest
// of it beyond a point where it left the body's faces).
void get_a_face(imprint_walk& w, const cvec* start, const cvec* end, bool continuation)
{
    std::vector<FACE_s*> pushed;
    const bool plus = sense_of(start->curve) != '-';
    const vector first_point = plus ? start->pvec : end->pvec;
    const int body_type =
        w.body_entity ? static_cast<int>(reinterpret_cast<BODY_s*>(w.entity)->body_type) : 0;
    const bool solid = w.body_entity && body_type == 1;
    const bool sheet = w.body_entity && body_type == 3;

    double best_distance = RES_size();
    double t_start = NULL_DOUBLE, t_end = NULL_DOUBLE;
    const bool known = end_parameters(&t_start, &t_end, start, end);
    double best_t = known ? t_start : start->t;

    // 1. The first point.
    closest_hit first;
    // Left out for a solid, where `first` then stays empty and matches none of the fall-backs, and
    // for a continuation, which is concerned with the curve beyond the point already reached.
    if (!solid && !continuation) {
        first = search_from(w.entity, first_point, best_t);
        if (first.found && first.distance < best_distance) best_distance = first.distance;
        if (first.found && passes_first_point_rule(first, w.body_entity)) {
            push_faces_of(w, pushed, first);
            return;
        }
    }

    // 2. Samples along the curve.
    std::vector<closest_hit> samples;
    int marked = -1;
    if (known) {
        double kept_distance = NULL_DOUBLE;
        // The samples lie at 0.2, 0.4, 0.6, 0.8 and 1.0 of the way from t_start to t_end. The
        // limit 1.05 lets the last one in even if repeated addition leaves s a little over 1. With
        // t_start 10 and t_end 0 the first sample is at 0.8 * 10 = 8.
        for (double s = 0.2; s < 1.05; s += 0.2) {
            const double t = (1.0 - s) * t_start + s * t_end;
            cvec c{};
            if (QCU_cvec_at_parm(&c, nullptr, 0, t, start->curve) != 0) continue;
            closest_hit h = search_from(w.entity, c.pvec, t);
            // Stored before it is tested, so that `marked` can be the index of the newest entry,
            // even when earlier samples found nothing.
            samples.push_back(h);
            if (!h.found) continue;
            if (h.distance < best_distance) {
                best_distance = h.distance;
                best_t = t;
            }
            bool kept = true;
            if (continuation) {
                // In a continuation a sample is tested only while the distance from the entity
                // does not fall. With distances 0.3, 0.5 and 0.2 the first two go to the rule; the
                // third is nearer than 0.5, so it is marked and kept for the fall-backs, and the
                // reference stays 0.5.
                if (kept_distance == NULL_DOUBLE) kept_distance = h.distance;
                if (h.distance < kept_distance) {
                    marked = static_cast<int>(samples.size()) - 1;
                    kept = false;
                } else {
                    kept_distance = h.distance;
                }
            }
            if (kept && passes_sampling_rule(h, w.body_entity)) {
                push_faces_of(w, pushed, h);
                return;
            }
        }
    }

    // 4. Nothing accepted: the fall-backs.
    std::vector<closest_hit> candidates;
    if (continuation) {
        // A continuation offers only its marked sample to the fall-backs; without one the
        // candidate list stays empty. A first search offers the first point and then the samples
        // in curve order, and the loops below act on the first candidate that fits.
        if (marked >= 0) candidates.push_back(samples[marked]);
    } else {
        candidates.push_back(first);
        candidates.insert(candidates.end(), samples.begin(), samples.end());
    }
    if (!w.body_entity) {
        auto* face = reinterpret_cast<FACE_s*>(w.entity);
        for (const closest_hit& h : candidates) {
            const int t = type_of_hit(h);
            if (t == EDGE_nt || t == VERTEX_nt) {
                // A curve that comes nearest to the face at its border still gets the face
                // visited. The parameter is left null, and image_path then finds one by relaxing
                // the point onto the curve.
                push_unique(w, pushed, face, h.point, NULL_DOUBLE);
                return;
            }
        }
        if (continuation && marked < 0) {
            // no marked sample: nothing of the fall-backs applies
        } else {
            cvec c{};
            // With no border hit at all the face is pushed at the parameter whose point came
            // nearest to it, or at the first point when that parameter cannot be evaluated. The
            // face is therefore tried even if no search succeeded, and try_face decides whether
            // the curve meets it.
            if (best_t != NULL_DOUBLE && QCU_cvec_at_parm(&c, nullptr, 0, best_t, start->curve) == 0)
                push_unique(w, pushed, face, c.pvec, best_t);
            else
                push_unique(w, pushed, face, first_point, NULL_DOUBLE);
            return;
        }
    } else if (sheet) {
        for (const closest_hit& h : candidates) {
            const int t = type_of_hit(h);
            if (t == VERTEX_nt) {
                auto* v = reinterpret_cast<VERTEX_s*>(h.entity);
                // At a vertex on the rim the faces of its own halfedges are taken; at an inner
                // vertex the faces on both sides of its edges are. The break below ends the search
                // at the first vertex hit, whether or not a face was pushed.
                if (!vertex_has_no_open_edge(v)) {
                    for (HALFEDGE_s* g : halfedges_at(v)) push_unique(w, pushed, face_of(g), h.point, NULL_DOUBLE);
                } else {
                    for (FACE_s* f : faces_round_vertex(v)) push_unique(w, pushed, f, h.point, NULL_DOUBLE);
                }
                break;
            }
            if (t == EDGE_nt && edge_is_open(reinterpret_cast<EDGE_s*>(h.entity))) {
                HALFEDGE_s* a = reinterpret_cast<EDGE_s*>(h.entity)->halfedge;
                // An open edge has a loop on one side only, so the face comes from whichever
                // halfedge has one.
                push_unique(w, pushed, a->loop != nullptr ? face_of(a) : face_of(a->other), h.point, NULL_DOUBLE);
                break;
            }
        }
    } else if (solid && !continuation) {
        // For a solid the first point comes last, after the samples along the curve have failed,
        // and it must then pass the stricter rule of the first point.
        closest_hit h = search_from(w.entity, first_point, best_t);
        if (h.found && passes_first_point_rule(h, true)) push_faces_of(w, pushed, h);
    }
    if (pushed.empty())
        ERR_report(module_name, file_label, "get_a_face", ERR_warning, 0, "Did not find a face");
}

// Whether an interval end lies at the point within its entity's tolerance.
bool end_at_point(const IFA_e* e, vector point, double tolerance)
{
    const double half = 0.5 * RES_linear();
    if (e->vertex != nullptr) {
        const VERTEX_s* v = e->vertex;
        // The point may miss a tolerant vertex by its own tolerance plus half the linear
        // precision; a vertex without one uses the caller's tolerance. Squares are compared, which
        // saves the root. The edge case below works the same way.
        const double tol = v->tolerance == NULL_DOUBLE ? tolerance : v->tolerance + half;
        return v->point != nullptr && squared_distance(v->point->pvec, point) <= tol * tol;
    }
    if (e->halfedge != nullptr) {
        const EDGE_s* edge = e->halfedge->edge;
        const double tol = edge == nullptr || edge->tolerance == NULL_DOUBLE ? tolerance : edge->tolerance + half;
        return squared_distance(e->edge_cvec.pvec, point) <= tol * tol;
    }
    ERR_report(module_name, file_label, "put_on_stack", ERR_warning, 0, "Unexpected case in ecvec");
    return false;
}

bool put_on_stack(const imprint_walk& w, FACE_s* face, vector point, double tolerance)
{
    // Despite its name this pushes nothing: it answers whether the face should be pushed for this
    // point. The answer is no when the same face already waits with a point within the tolerance.
    // Entries without a point cannot be compared and do not block it.
    for (int i = 0; i < w.stack.count; ++i) {
        const LOP_imprint_entry& e = w.stack.entries[i];
        if (e.face != face || vector_is_null(e.point)) continue;
        if (squared_distance(e.point, point) <= tolerance * tolerance) return false;
    }
    // A face that took intervals from the current curve is refused when one of their ends lies at
    // the point, since the curve has been followed there already. Without this check two
    // neighbours could keep pushing each other across their common edge.
    if (!LIS_holds_pointer(w.touched, face)) return true;
    IFA_face* chain = IFA__face_chain(face, false);
    if (chain == nullptr) return true;
    int n = 0;
    for (IFA_i* i = chain->head; i != nullptr && ++n <= walk_limit; i = i->next_on_face)
        for (const IFA_e* e : {i->lower, i->upper}) {
            if (e == nullptr) continue;
            switch (e->type) {
                case IFA_coincident:
                case IFA_enter:
                case IFA_leave:
                case IFA_contact_point:
                    if (end_at_point(e, point, tolerance)) return false;
                    break;
                default: break;
            }
        }
    return true;
}

bool curve_crosses_into_face(FACE_s* face, FACE_s* other_face, vector point, const cvec* start, const cvec* end)
{
    svec on_face{}, on_other{};
    // Where something cannot be computed the answer is true: the face is then visited needlessly
    // at worst, and the intersector finds nothing in it. A false answer would lose a part of the
    // imprint.
    if (!relax_to_surface(&on_face, face->surface, point) || !relax_to_surface(&on_other, other_face->surface, point))
        return true;
    bool ok1 = false, ok2 = false;
    const vector n1 = face_normal(face, &on_face, &ok1);
    const vector n2 = face_normal(other_face, &on_other, &ok2);
    // Normals with a cosine of 0.95 or more, about 18 degrees apart or less, count as a smooth
    // passage. The test below would be unreliable there, because the cross product of the normals
    // is short and its direction poorly determined.
    if (!ok1 || !ok2 || dot(n1, n2) >= 0.95) return true;
    const vector c = cross(n1, n2);
    const double res = RES_linear();
    // Nearly parallel normals have left above, so a vanishing cross product here means opposed
    // normals: the faces fold back on each other and the curve does not pass from one to the
    // other.
    if (length_of(c) <= res) return false;
    cvec on_curve{};
    if (!relax_to_bounded(&on_curve, start, end, point)) return true;
    vector tangent{};
    if (QCU_tangent(&tangent, &on_curve) != 0 || vector_is_null(tangent)) return true;
    // `c` runs along the common edge, and the cross products point across it within each face. The
    // curve passes over when its tangent has the same sign on both. With normals (0,0,1) and
    // (1,0,0) the directions are (-1,0,0) and (0,0,1): tangent (1,0,-1) gives -1 and -1 and
    // passes, tangent (1,0,1) gives -1 and 1 and does not.
    const double a = dot(cross(n1, c), tangent);
    const double b = dot(cross(n2, c), tangent);
    // The order of these two tests matters: a curve running along the edge as seen in the first
    // face is let through, even if the second value is small as well.
    if (std::fabs(a) <= res) return true;
    if (std::fabs(b) <= res) return false;
    return a * b >= res * res;
}

void find_face_beyond(imprint_walk& w, const IFA_e* end_record, const cvec* start, const cvec* end)
{
    cvec relaxed{};
    if (!relax_to_bounded(&relaxed, start, end, end_record->curve_cvec.pvec)) return;
    vector t1{}, t2{};
    cvec own = end_record->curve_cvec;
    // The interval's record may lack its curve; the tangent needs one, so the walked curve stands
    // in for it.
    if (own.curve == nullptr) own.curve = start->curve;
    if (QCU_tangent(&t1, &relaxed) != 0 || QCU_tangent(&t2, &own) != 0) return;
    // The intersected piece may run against the walked curve. Where the tangents agree the curve
    // leaves the face at a leave record; where they oppose, the same event is recorded as an
    // enter. Any other combination has no rest of the curve to search.
    const bool agree = dot(t1, t2) > 0;
    if (!((agree && end_record->type == IFA_leave) || (!agree && end_record->type == IFA_enter))) return;
    if (sense_of(start->curve) != '-') {
        // The search covers only the part of the curve beyond the point. A continuation seeds the
        // stack without testing the first point, so it does not simply return to the edge just
        // left.
        get_a_face(w, &relaxed, end, true);
    } else {
        get_a_face(w, start, &relaxed, true);
    }
}

// --- one face of the walk ---------------------------------------------------

struct box2 {
    interval u;
    interval v;
};

// 1 outside the outer box, -1 inside the inner box, 0 between (or on a
// side the two boxes share).
int classify_image_point(double u, double v, const box2& inner, const box2& outer)
{
    const double a = RES_angular();
    auto shared_side = [a](double x, double inner_bound, double outer_bound) {
        return std::fabs(inner_bound - outer_bound) <= a && std::fabs(x - inner_bound) <= a;
    };
    // Tested first, because on a side where the two boxes coincide there is no band between them:
    // a point there would be called inside or outside depending on rounding. Within the angular
    // precision of such a side it counts as being in the band.
    if (shared_side(u, inner.u.low, outer.u.low) || shared_side(u, inner.u.high, outer.u.high) ||
        shared_side(v, inner.v.low, outer.v.low) || shared_side(v, inner.v.high, outer.v.high))
        return 0;
    if (u < outer.u.low || u > outer.u.high || v < outer.v.low || v > outer.v.high) return 1;
    if (u >= inner.u.low && u <= inner.u.high && v >= inner.v.low && v <= inner.v.high) return -1;
    return 0;
}

struct image_setting {
    node* curve;
    node* surface;
    bool u_periodic;
    bool v_periodic;
    box2 face;
    box2 natural;
};

double into_face_box(double x, bool periodic, interval face, interval natural)
{
    if (!periodic) return x;
    // Only points that miss the face's box by a period are moved. With a period from 0 to 6.28 and
    // a face from 5 to 7, u = 0.5 becomes 6.78. For a face from 0 to 1, u = 6.28 at the upper end
    // becomes 0, while u = 3 stays outside as it is.
    const double period = natural.high - natural.low;
    const double a = RES_angular();
    if (x < face.low - a) {
        const double up = x + period;
        if (up > face.low && up < face.high) return up;
    } else if (x > face.high && std::fabs(x - natural.high) <= a) {
        const double down = x - period;
        if (down >= face.low) return down;
    }
    return x;
}

bool image_of_curve_point(double t, double* u_out, double* v_out, const image_setting& s)
{
    *u_out = NULL_DOUBLE;
    *v_out = NULL_DOUBLE;
    // Both outputs are null until the whole chain of evaluating, relaxing and parameterising has
    // worked. image_search relies on this: it reads a null u as a point without an image, even
    // where it ignores the returned value.
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, s.curve) != 0) return false;
    svec sv{};
    if (!relax_to_surface(&sv, s.surface, c.pvec)) return false;
    if (sv.u == NULL_DOUBLE || sv.v == NULL_DOUBLE) {
        if (QSU_parameterise_svec(&sv) > 1 || sv.u == NULL_DOUBLE || sv.v == NULL_DOUBLE) return false;
    }
    *u_out = into_face_box(sv.u, s.u_periodic, s.face.u, s.natural.u);
    *v_out = into_face_box(sv.v, s.v_periodic, s.face.v, s.natural.v);
    return true;
}

// The rates du/dt and dv/dt of the image at (u, v, t); false when the
// surface's first derivatives and the tangent give no solution.
bool linearise(double* du, double* dv, double u, double v, double t, const image_setting& s, bool first)
{
    svec sv{};
    vector d[4]{};
    vector c_d[2]{};
    cvec c{};
    if (QSU_svec_at_parms(&sv, d, 1, 1, u, v, s.surface, false, false) > 0 && vector_is_null(d[1]))
        return false;
    if (QCU_cvec_at_parm(&c, c_d, 1, t, s.curve) != 0) return false;
    const vector su = d[1], sv_ = d[2], ct = c_d[1];
    const double a11 = dot(su, su), a12 = dot(su, sv_), a22 = dot(sv_, sv_);
    const double b1 = dot(su, ct), b2 = dot(sv_, ct);
    // The curve's tangent is written as du times the u derivative plus dv times the v derivative
    // and solved by least squares, so a part of the tangent off the surface is ignored. With
    // derivatives (2,0,0) and (0,1,0) and tangent (1,1,0) the determinant is 4, du is 0.5 and dv
    // is 1.
    const double det = a11 * a22 - a12 * a12;
    if (det > 1e-36) {
        *du = (b1 * a22 - b2 * a12) / det;
        *dv = (a11 * b2 - a12 * b1) / det;
        return true;
    }
    const double res = RES_linear();
    // At a point where one derivative vanishes, such as the pole of a sphere, the rate in the
    // other direction can still be found alone. This is allowed for the starting point only;
    // during the refinement such a point ends in the severe report.
    if (first) {
        if (length_of(su) <= res && length_of(sv_) > res) {
            *du = 0.0;
            *dv = b2 / a22;
            return true;
        }
        if (length_of(sv_) <= res && length_of(su) > res) {
            *dv = 0.0;
            *du = b1 / a11;
            return true;
        }
    }
    ERR_report(module_name, file_label, "try_face", ERR_severe, 0, " VEC failure - give up now ");
    return false;
}

struct steps {
    double backward;
    double forward;
};

steps steps_to_outer_box(double u, double v, double du, double dv, const box2& outer)
{
    const double res = RES_linear();
    // A rate of nearly zero gets a large inverse instead of a division by zero. Its steps become
    // very long, so that direction does not limit the result unless the other one stands still
    // too.
    const double iu = std::fabs(du) <= res ? 1000000.0 : 1.0 / du;
    const double iv = std::fabs(dv) <= res ? 1000000.0 : 1.0 / dv;
    const double u1 = (outer.u.high - u) * iu, u2 = (outer.u.low - u) * iu;
    const double v1 = (outer.v.high - v) * iv, v2 = (outer.v.low - v) * iv;
    const double a = RES_angular();
    auto smaller = [a](double x, double y) { return x < y - a ? x : y; };
    auto larger = [a](double x, double y) { return x > y + a ? x : y; };
    // Each direction gives the two steps at which the image crosses its sides. The nearest
    // crossing ahead and the nearest one behind are kept. From (0.5, 0.5) in a box from 0 to 1,
    // with rates 1 and 2, u gives -0.5 and 0.5 and v gives -0.25 and 0.25, so the steps are -0.25
    // and 0.25.
    return steps{larger(smaller(u1, u2), smaller(v1, v2)), smaller(larger(u1, u2), larger(v1, v2))};
}

// The bounded interval of the curve whose image lies about the face, as
// parameters; false when there is none (or nothing to do).
struct image_interval {
    double low;
    double high;
    bool stationary;
};

// Starts at t0, steps both ways to the outer box by the linear rates, and then refines each end
// until its image lies in the band between the face's box and the wide box. The interval thus
// reaches a little beyond the face on both sides, unless the curve itself ends first. False means
// the face is to be left alone.
bool image_search(image_interval* out, const image_setting& s, double t0, const box2& outer, const box2& wide,
                  double range_start, double range_end, bool closed)
{
    const double a = RES_angular();
    double u0 = NULL_DOUBLE, v0 = NULL_DOUBLE;
    if (!image_of_curve_point(t0, &u0, &v0, s)) return false;
    double du = 0, dv = 0;
    if (!linearise(&du, &dv, u0, v0, t0, s, true)) return false;
    const double res = RES_linear();
    // Both rates vanish when the curve runs normal to the surface at t0. The steps are then very
    // long, and whether the image really stays at one point is checked at the end.
    const bool stationary = std::fabs(du) <= res && std::fabs(dv) <= res;
    steps st = steps_to_outer_box(u0, v0, du, dv, outer);
    double low = t0 + st.backward, high = t0 + st.forward;
    auto before_start = [&](double t) { return t < range_start - a; };
    auto beyond_end = [&](double t) { return t > range_end + a; };

    double ul = NULL_DOUBLE, vl = NULL_DOUBLE, uh = NULL_DOUBLE, vh = NULL_DOUBLE;
    const bool low_ok = image_of_curve_point(low, &ul, &vl, s);
    bool high_tried = false, high_ok = false;
    if (low_ok || before_start(low)) {
        high_tried = true;
        high_ok = image_of_curve_point(high, &uh, &vh, s);
    }
    // The high end must either have an image or lie beyond the end of the curve, where an open
    // curve is cut back to its range. An upper end inside the range without an image gives nothing
    // to refine from.
    if (!(beyond_end(high) || (high_tried && high_ok))) return false;

    // Adds the class 2 for a point without an image. The band is measured against `wide`, while
    // the steps aim at `outer`, so an end may miss its target and still be accepted.
    auto classify = [&](double u, double v) { return u == NULL_DOUBLE ? 2 : classify_image_point(u, v, s.face, wide); };
    int low_class = classify(ul, vl), high_class = classify(uh, vh);
    bool low_settled = low_class == 0, high_settled = high_class == 0;
    // An open curve cannot go past its own ends. An end cut back to the range is therefore settled
    // inside the face's box as well, class -1, because there is no more curve to reach the band
    // with. A closed curve may run past its range and continue across its seam.
    if (!closed) {
        if (before_start(low)) {
            low = range_start;
            image_of_curve_point(low, &ul, &vl, s);
            low_class = classify(ul, vl);
            low_settled = low_class == 0 || low_class == -1;
        }
        if (beyond_end(high)) {
            high = range_end;
            image_of_curve_point(high, &uh, &vh, s);
            high_class = classify(uh, vh);
            high_settled = high_class == 0 || high_class == -1;
        }
    }
    if (low > high + a) return false;

    // Low end refinement.
    for (int pass = 0; !low_settled; ++pass) {
        // Each pass linearises again at the current end and steps to the outer box, so the error
        // of the straight step shrinks from pass to pass. Twenty passes without reaching the band,
        // or an end without an image, mean that no usable interval exists.
        if (pass >= 20 || ul == NULL_DOUBLE) return false;
        if (!linearise(&du, &dv, ul, vl, low, s, false)) return false;
        low += steps_to_outer_box(ul, vl, du, dv, outer).backward;
        const bool ok = image_of_curve_point(low, &ul, &vl, s);
        low_class = classify(ul, vl);
        low_settled = low_class == 0;
        if (!closed && before_start(low)) {
            low = range_start;
            image_of_curve_point(low, &ul, &vl, s);
            low_class = classify(ul, vl);
            low_settled = low_class == 0 || low_class == -1;
        } else if (closed && high - low > range_end - range_start + a) {
            low = range_start;
            high = range_end;
            low_settled = high_settled = true;
        } else if (!ok) {
            return false;
        }
    }
    // High end refinement.
    bool moved_to_end = false;
    for (int pass = 0; !high_settled; ++pass) {
        if (pass >= 20 || uh == NULL_DOUBLE) return false;
        if (!linearise(&du, &dv, uh, vh, high, s, false)) return false;
        high += steps_to_outer_box(uh, vh, du, dv, outer).forward;
        const bool ok = image_of_curve_point(high, &uh, &vh, s);
        high_class = classify(uh, vh);
        high_settled = high_class == 0;
        if (!closed && beyond_end(high)) {
            const bool first_time = !moved_to_end;
            // The first time the high end passes the end of the curve it is set there, and an
            // image inside the face's box is accepted. If it runs past again, it restarts from the
            // middle between the low end and the curve's end: with low 4 and range end 10 it tries
            // 7, and then only the band counts.
            high = first_time ? range_end : 0.5 * (range_end + low);
            moved_to_end = true;
            image_of_curve_point(high, &uh, &vh, s);
            high_class = classify(uh, vh);
            high_settled = high_class == 0 || (first_time && high_class == -1);
        } else if (closed && high - low > range_end - range_start + a) {
            low = range_start;
            high = range_end;
            high_settled = true;
        } else if (!ok) {
            return false;
        }
    }
    // Finish.
    if (!closed) {
        low = std::max(low, range_start);
        high = std::min(high, range_end);
        if (low > high + a) return false;
    } else if (low < range_start && high > range_end) {
        low = range_start;
        high = range_end;
    }
    if (low > high + a)
        ERR_report(module_name, file_label, "try_face", ERR_severe, 0, "Danger, danger - interval looks dodgy");
    // The image of an open curve that did not move at t0 and has both ends at the starting image
    // is a single point, as for a line normal to the surface. No curve in the surface can be made
    // from that, so the face is dropped.
    if (stationary && !closed) {
        double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
        image_of_curve_point(low, &a1, &b1, s);
        image_of_curve_point(high, &a2, &b2, s);
        if (std::fabs(a1 - u0) <= a && std::fabs(b1 - v0) <= a && std::fabs(a2 - u0) <= a &&
            std::fabs(b2 - v0) <= a)
            return false;
    }
    *out = image_interval{low, high, stationary};
    return true;
}

struct face_pieces {
    std::vector<std::pair<cvec, cvec>> pieces;
    double tolerance = 0.0;
    bool projected = false;
    bool image_path = false;
    // These two say whether the piece's ends are the ends of the walked curve itself.
    // end_qualifies uses them to avoid looking for a neighbouring face where the curve simply
    // starts or stops.
    bool at_start = false;
    bool at_end = false;
};

// The plane path: the projection of the curve onto the face's plane; the
// pieces filled, the entry dropped, the next path (the curve may lie in the
// surface), or straight to the image path when the projection is faulty.
enum class path_result { pieces, dropped, next_path, image_path };

path_result plane_path(face_pieces* out, PLANE_s* plane, const cvec* start, const cvec* end, double tolerance)
{
    node* curve = start->curve;
    node* projection = CNS_projected_curve(curve, plane->pvec, plane->normal, DS_temporary);
    if (projection == nullptr) {
        ERR_report(module_name, file_label, "try_face", ERR_warning, 0, "Failed to project curve onto plane.");
        return path_result::dropped;
    }
    vector fault{};
    // A projection can be a faulty curve, for example one that folds onto itself. It is deleted
    // here, and the caller goes on with an SP-curve over the part near the face instead.
    if (GCH_check_handler(module_name, "try_face", [&] { return GCH_check_curve(&fault, projection, 0); }) != 0) {
        MOD_delete_geometry(projection, false);
        return path_result::image_path;
    }
    // Drops a point perpendicularly onto the plane, which needs a normal of unit length. With the
    // plane through (0,0,1), normal (0,0,1), the point (2,3,5) goes to (2,3,1).
    auto foot = [&](vector p) { return p - dot(p - plane->pvec, plane->normal) * plane->normal; };
    cvec s{}, e{};
    QCU_set_cvec(&s, projection, foot(start->pvec), NULL_DOUBLE);
    QCU_set_cvec(&e, projection, foot(end->pvec), NULL_DOUBLE);
    const int ct = DS_node_type(curve);
    if ((ct == CIRCLE_nt || ct == ELLIPSE_nt) && DS_node_type(projection) == LINE_nt) {
        auto* line = reinterpret_cast<LINE_s*>(projection);
        // A full circle seen edge-on projects to a line covered there and back, and its coincident
        // ends would bound nothing. The piece becomes the whole diameter instead: radius 5 gives
        // the parameters -5 to 5. This relies on the line having parameter 0 at the projected
        // centre.
        if (ct == CIRCLE_nt && squared_distance(s.pvec, e.pvec) <= RES_linear_squared()) {
            const double r = reinterpret_cast<CIRCLE_s*>(curve)->radius;
            QCU_cvec_at_parm(&s, nullptr, 0, -r, projection);
            QCU_cvec_at_parm(&e, nullptr, 0, r, projection);
        } else {
            QCU_parameterise_cvec(&s, 1);
            QCU_parameterise_cvec(&e, 1);
            const bool plus = line->sense != '-';
            // The projected ends may lie in either order on the line, while a bounded curve must
            // run along its sense. On a '+' line the ends 7 and 2 are exchanged, so the piece runs
            // from 2 to 7.
            if (s.t != NULL_DOUBLE && e.t != NULL_DOUBLE && (plus ? s.t > e.t : s.t < e.t)) std::swap(s, e);
        }
    }
    out->pieces.push_back({s, e});
    out->projected = true;
    // The projection covers the whole curve, so both ends of the piece are real curve ends.
    out->at_start = out->at_end = true;
    out->image_path = false;
    out->tolerance = tolerance;
    return path_result::pieces;
}

void affix_to_body(BODY_s* body, node* curve)
{
    node* holder = curve;
    // When the curve's only owner is a trimmed curve, it is that trimmed curve which is attached,
    // so that the pair is not torn apart.
    if (GDS_count_owners(curve) == 1) {
        node* owner = GDS_owner(curve, 1);
        if (owner != nullptr && DS_node_type(owner) == TRIMMED_CURVE_nt) holder = owner;
    }
    const int attached = MOD_attach_geometry(N(body), holder, 3);
    if (attached != 5 || DS_node_type(curve) != SP_CURVE_nt) return;
    node* surface = reinterpret_cast<SP_CURVE_s*>(curve)->surface;
    if (surface == nullptr) return;
    const int n = GDS_count_owners(surface);
    // The first pass only checks: if one owner of the surface is not an SP-curve, nothing further
    // is done. Only then does the second pass give the body the surface, its SP-curves and the
    // trimmed curves that solely own them, so the group is taken over completely or not at all.
    for (int i = 1; i <= n; ++i) {
        node* owner = GDS_owner(surface, i);
        if (owner == nullptr || DS_node_type(owner) != SP_CURVE_nt) return;
    }
    MOD_affix_geometry(N(body), surface, 3);
    for (int i = 1; i <= n; ++i) {
        node* owner = GDS_owner(surface, i);
        if (owner == nullptr) continue;
        MOD_affix_geometry(N(body), owner, 3);
        if (GDS_count_owners(owner) == 1) {
            node* trimmed = GDS_owner(owner, 1);
            if (trimmed != nullptr && DS_node_type(trimmed) == TRIMMED_CURVE_nt) MOD_affix_geometry(N(body), trimmed, 3);
        }
    }
}

path_result image_path(face_pieces* out, imprint_walk& w, FACE_s* face, const LOP_imprint_entry& entry,
                       const cvec* start, const cvec* end, double tolerance)
{
    (void)w;
    node* curve = start->curve;
    node* surface = face->surface;
    double t0 = entry.t;
    // Without a stored parameter the entry's point is relaxed onto the curve. The comma expression
    // parameterises the result when the relaxation left t unset and then tests it again. An entry
    // with neither parameter nor point is dropped with a warning.
    if (t0 == NULL_DOUBLE) {
        cvec on{};
        if (vector_is_null(entry.point) || !relax_to_bounded(&on, start, end, entry.point) ||
            (on.t == NULL_DOUBLE && (QCU_parameterise_cvec(&on, 1), on.t == NULL_DOUBLE))) {
            ERR_report(module_name, file_label, "try_face", ERR_warning, 0,
                       "Giving up - no image found of this curve in this face.");
            return path_result::dropped;
        }
        t0 = on.t;
    }
    interval fu{}, fv{};
    QTP_face_uv_box(&fu, &fv, face);
    QSU_p_space_class pc{};
    QSU_classify_p_space(&pc, surface);
    if (interval_is_null(fu) || interval_is_null(fv)) {
        ERR_report(module_name, file_label, "try_face", ERR_warning, 0,
                   "Giving up - no image found of this curve in this face.");
        return path_result::dropped;
    }
    image_setting s{curve, surface, pc.u_start == QSU_periodic, pc.v_start == QSU_periodic, {fu, fv}, {pc.u, pc.v}};
    // Null natural ends lie 10% of the box width beyond the box.
    auto complete = [](interval* natural, interval box) {
        const double width = box.high - box.low;
        // A surface without a limit in this direction gets a finite one from the face's box, since
        // the steps below halve and scale the range. A box from 2 to 4 gives natural ends 1.8 and
        // 4.2.
        if (natural->low == NULL_DOUBLE) natural->low = box.low - 0.1 * width;
        if (natural->high == NULL_DOUBLE) natural->high = box.high + 0.1 * width;
    };
    complete(&s.natural.u, fu);
    complete(&s.natural.v, fv);
    // The span of a direction is taken from its range before the ends are
    // moved out below.
    const double span_u = std::min(s.natural.u.high - s.natural.u.low, 1.0);
    const double span_v = std::min(s.natural.v.high - s.natural.v.low, 1.0);
    const double a = RES_angular();
    // Ends of a non-periodic range near the box are moved out by 5%.
    auto widen = [a](interval* natural, interval box, int low_class, int high_class, bool periodic) {
        // A periodic range must keep its exact width, because into_face_box uses that width as the
        // period. Elsewhere a range ending just beyond the box leaves too little room for the
        // band: with a range from 0 to 10 and a box starting at 0.3, the lower end moves to -0.5.
        // A degenerate end is not moved.
        if (periodic) return;
        const double width = natural->high - natural->low;
        if (low_class != QSU_degenerate && box.low - natural->low > a && box.low - natural->low < 0.05 * width)
            natural->low -= 0.05 * width;
        if (high_class != QSU_degenerate && natural->high - box.high > a && natural->high - box.high < 0.05 * width)
            natural->high += 0.05 * width;
    };
    widen(&s.natural.u, fu, pc.u_start, pc.u_end, s.u_periodic);
    widen(&s.natural.v, fv, pc.v_start, pc.v_end, s.v_periodic);
    auto outer_of = [](interval box, interval natural, double span, int low_class, int high_class) {
        const double step_hi = high_class == QSU_degenerate ? 0.0 : 0.01 * span;
        const double step_lo = low_class == QSU_degenerate ? 0.0 : 0.01 * span;
        // The outer box lies halfway between the face's box and the natural range, or 1% of the
        // span outside the face's box if that is farther. At a degenerate end the 1% falls away,
        // so a face that reaches a pole shares that side with the outer box, the case
        // classify_image_point tests first.
        return interval{std::min(0.5 * (box.low + natural.low), box.low - step_lo),
                        std::max(0.5 * (box.high + natural.high), box.high + step_hi)};
    };
    box2 outer{outer_of(fu, s.natural.u, span_u, pc.u_start, pc.u_end),
               outer_of(fv, s.natural.v, span_v, pc.v_start, pc.v_end)};
    auto wider = [](interval box, interval o) {
        return interval{box.low - 2.0 * (box.low - o.low), box.high + 2.0 * (o.high - box.high)};
    };
    // Twice as far from the face's box as the outer box. The steps thus aim at the middle of the
    // accepted band and may miss by half its width either way: a side at 0 with the outer one at
    // -0.01 gives a wide side at -0.02.
    box2 wide{wider(fu, outer.u), wider(fv, outer.v)};

    cvec s_end = *start, e_end = *end;
    const interval range = QCU_parameterise_b_curve(&s_end, &e_end);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return path_result::dropped;
    const int cls = QCU_classify_curve(curve);
    // Ends that meet are not enough: the curve must also be periodic or closed, since only then
    // may the search run on past the end of the range.
    const bool closed = squared_distance(start->pvec, end->pvec) <= RES_linear_squared() &&
                        (cls == QCU_periodic || cls == QCU_closed);

    image_interval found{};
    if (!image_search(&found, s, t0, outer, wide, range.low, range.high, closed)) return path_result::dropped;

    // Already imprinted?
    if (IFA_face* chain = IFA__face_chain(face, false); chain != nullptr && chain->head != nullptr) {
        // A face can be popped more than once for the same curve, from different points. The
        // middle of the interval found is compared with the curves of the intervals already
        // chained to the face; if it lies on one of them, the same stretch would be imprinted
        // twice. The tolerance is kept at 5e-7 or above so that the fit of an earlier SP-curve
        // does not hide the match.
        double u = NULL_DOUBLE, v = NULL_DOUBLE;
        if (image_of_curve_point(0.5 * (found.low + found.high), &u, &v, s)) {
            svec at{};
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) == 0) {
                const double tol = tolerance < 4.99e-7 ? 5e-7 : tolerance;
                int n = 0;
                for (IFA_i* i = chain->head; i != nullptr && ++n <= walk_limit; i = i->next_on_face) {
                    if (i->lower == nullptr || i->lower->curve_cvec.curve == nullptr) continue;
                    cvec c{};
                    if (COI_pvec_curve_apprx(&c, at.pvec, i->lower->curve_cvec.curve, tol, false))
                        return path_result::dropped;
                }
            }
        }
    }

    const bool plus = sense_of(curve) != '-';
    cvec lo{}, hi{};
    if (QCU_cvec_at_parm(&lo, nullptr, 0, found.low, curve) != 0 ||
        QCU_cvec_at_parm(&hi, nullptr, 0, found.high, curve) != 0)
        return path_result::dropped;
    LOP_piece_at_curve_ends(&out->at_start, &out->at_end, found.low, found.high, range, sense_of(curve));
    // The SP-curve must run in the direction of the walked curve, so a '-' curve starts at the
    // high parameter. The flags set on the line above follow the same rule, and enter and leave
    // records are read against that direction.
    const cvec& ps = plus ? lo : hi;
    const cvec& pe = plus ? hi : lo;

    // The fit uses half of the tolerance and leaves the rest for the intersection with the face. A
    // tolerance of 1e-5 gives 5e-6, while 1e-8 gives the lower bound 5e-7.
    const double sp_tol = 0.5 * tolerance < 4.99e-7 ? 5e-7 : 0.5 * tolerance;
    CNS_surface_info_scope info(surface);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &ps, &pe, false, true, false, nullptr, nullptr, 0);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, sp_tol, true, false, true, 2, false, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                        CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
    CNS_sp_result made{};
    CNS_generate_sp_curve(&made, &data, &info.info, &options, DS_temporary);
    if (made.status != CNS_sp_made || made.count <= 0) {
        CNS_free_sp_result(&made);
        ERR_report(module_name, file_label, "try_face", ERR_mild_internal, 0, "Failed to create SP-curve");
        return path_result::dropped;
    }
    // The generator may split the curve, so several pieces can come from one interval. Each is
    // bounded as a whole curve of its own and intersected separately by try_face.
    for (int i = 0; i < made.count; ++i) {
        node* piece = N(made.pieces[i]);
        cvec ss{}, ee{};
        CNS_bound_whole_curve(&ss, &ee, piece);
        out->pieces.push_back({ss, ee});
    }
    out->tolerance = tolerance;
    out->image_path = true;
    out->projected = false;
    return path_result::pieces;
}

bool end_qualifies(const IFA_e* e, const face_pieces& fp)
{
    // An enter at the curve's own start and a leave at its own end have no more curve beyond them,
    // so no neighbour is sought there. Coincident and contact ends qualify even there, since the
    // curve may touch or run along a neighbouring face.
    switch (e->type) {
        case IFA_enter: return !(fp.at_start && e->curve_position == IFA_start_curve);
        case IFA_leave: return !(fp.at_end && e->curve_position == IFA_end_curve);
        case IFA_coincident:
        case IFA_contact_point: return true;
        default: return false;
    }
}

void need_surface(FACE_s* f)
{
    if (f->surface == nullptr)
        ERR_report(module_name, file_label, "try_face", ERR_severe, 0, "$=node has no geometry", N(f));
}

void follow_end(imprint_walk& w, FACE_s* face, const IFA_e* e, const face_pieces& fp, const cvec* start,
                const cvec* end, double tolerance)
{
    if (e->vertex != nullptr) {
        VERTEX_s* v = e->vertex;
        const vector p = v->point != nullptr ? v->point->pvec : e->curve_cvec.pvec;
        std::vector<FACE_s*> round;
        // Both branches collect the same faces; only the order differs. It matters because the
        // stack is last in, first out: the face pushed last is visited first.
        if (!vertex_has_no_open_edge(v)) {
            round = faces_round_vertex(v);
        } else {
            for (HALFEDGE_s* h : halfedges_at(v))
                if (FACE_s* f = face_of(h); f != nullptr && std::find(round.begin(), round.end(), f) == round.end())
                    round.push_back(f);
            for (FACE_s* f : faces_round_vertex(v))
                if (std::find(round.begin(), round.end(), f) == round.end()) round.push_back(f);
        }
        for (FACE_s* f : round) {
            if (f == face) continue;
            need_surface(f);
            // The cheap test for a repeated visit comes before the crossing test, which relaxes
            // points onto both surfaces. The null parameter makes image_path work out its own
            // start from the point.
            if (put_on_stack(w, f, p, tolerance) && curve_crosses_into_face(face, f, p, start, end))
                w.stack.push(f, p, NULL_DOUBLE);
        }
    } else if (e->halfedge != nullptr) {
        HALFEDGE_s* partner = e->halfedge->other;
        if (partner != nullptr && partner->loop != nullptr) {
            FACE_s* f = face_of(partner);
            need_surface(f);
            const vector p = e->edge_cvec.pvec;
            // At a contact point the curve touches the edge without crossing it, so the crossing
            // test would say nothing useful, and the neighbour is pushed once it is known not to
            // have been visited there.
            if (put_on_stack(w, f, p, tolerance) &&
                (e->type == IFA_contact_point || curve_crosses_into_face(face, f, p, start, end)))
                w.stack.push(f, p, NULL_DOUBLE);
        }
    }
    // An end on an open edge, at a vertex or not, may leave the sheet with
    // more of the curve beyond it.
    if (fp.image_path && e->halfedge != nullptr && e->halfedge->other != nullptr && e->halfedge->other->loop == nullptr)
        find_face_beyond(w, e, start, end);
}

// Pops one face and intersects the curve with it.
void try_face(imprint_walk& w, const cvec* start, const cvec* end, double tolerance)
{
    const LOP_imprint_entry entry = w.stack.pop();
    FACE_s* face = entry.face;
    node* curve = start->curve;
    node* surface = face->surface;
    if (surface == nullptr) return;
    const int ct = DS_node_type(curve);
    face_pieces fp;
    path_result r = path_result::next_path;
    // Intersection curves and SP-curves are not projected even onto a plane; they go to the
    // coincidence test and, failing that, to the image path.
    if (DS_node_type(surface) == PLANE_nt && ct != INTERSECTION_nt && ct != SP_CURVE_nt) {
        // A projection carries the whole curve, so one visit finds all that a plane face can
        // receive. A plane face that already holds a chain is therefore skipped.
        if (IFA__face_chain(face, false) != nullptr) return;
        r = plane_path(&fp, reinterpret_cast<PLANE_s*>(surface), start, end, tolerance);
        if (r == path_result::dropped) return;
    }
    if (r == path_result::next_path || r == path_result::image_path) {
        unsigned char partial = 0;
        // The curve itself is used when it lies wholly in the surface; a partial coincidence goes
        // to the image path, as does a curve whose projection proved faulty.
        if (r == path_result::next_path && COI_curve_surface(&partial, curve, surface, false) == 0 && partial == 0) {
            fp.pieces.push_back({*start, *end});
            fp.at_start = fp.at_end = true;
            fp.image_path = false;
            fp.tolerance = tolerance;
            if (w.body_entity) {
                // A curve still owned by the world has no place in the body yet. It is attached
                // here because edges made from it are to refer to it directly, without a copy.
                const node* owner = reinterpret_cast<const LINE_s*>(curve)->owner;
                if (owner != nullptr && DS_node_type(owner) == WORLD_nt) affix_to_body(w.body, curve);
            }
            r = path_result::pieces;
        } else {
            r = image_path(&fp, w, face, entry, start, end, tolerance);
            if (r != path_result::pieces) return;
        }
    }

    double poles[6];
    int n_points = IFA_no_singular_points;
    if (DS_node_type(surface) == SPHERE_nt) {
        const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
        // The two poles are handed over as the singular points, south first, as six plain numbers.
        // A centre at the origin, radius 2 and axis (0,0,1) give (0,0,-2) and (0,0,2). Other
        // surfaces pass IFA_no_singular_points, and the array is then left unset.
        const vector south = sphere->centre - sphere->radius * sphere->axis;
        const vector north = sphere->centre + sphere->radius * sphere->axis;
        poles[0] = south.x, poles[1] = south.y, poles[2] = south.z;
        poles[3] = north.x, poles[4] = north.y, poles[5] = north.z;
        n_points = 2;
    }
    const bool single = fp.pieces.size() == 1;
    for (auto& [ps, pe] : fp.pieces) {
        double working = fp.tolerance;
        IFA_i* result = nullptr;
        IFA_result_t got = IFA_face_x_curve(&result, face, &ps, &pe, n_points, poles, working, nullptr, nullptr,
                                            false, NULL_DOUBLE, NULL_DOUBLE);
        // A second try with zero tolerance is made only for a single piece that is the curve
        // itself or its projection. An SP-curve from the image path is only fitted within a
        // tolerance, so an exact intersection would not suit it.
        if (got == IFA_failure && single && !fp.image_path) {
            working = 0.0;
            result = nullptr;
            got = IFA_face_x_curve(&result, face, &ps, &pe, n_points, poles, working, nullptr, nullptr, false,
                                   NULL_DOUBLE, NULL_DOUBLE);
        }
        if (got != IFA_normal && got != IFA_inside_face) continue;
        int n = 0;
        if (w.body_entity)
            for (IFA_i* i = result; i != nullptr && ++n <= walk_limit; i = i->next)
                for (const IFA_e* e : {i->lower, i->upper})
                    if (e != nullptr && end_qualifies(e, fp)) follow_end(w, face, e, fp, start, end, tolerance);
        n = 0;
        for (IFA_i* i = result; i != nullptr && ++n <= walk_limit;) {
            // The link is read before the interval is handed to the face's chain, since chaining
            // may change the record. The ends were followed in the loop above, while the result
            // list was still whole.
            IFA_i* next = i->next;
            if (fp.projected) i->curve_tolerance = 0.5 * RES_session_linear();
            IFA_chain_interval(face, i);
            i = next;
        }
        if (!LIS_holds_pointer(w.touched, face)) LIS_append_pointer(w.touched, face);
    }
}

// A spur: exactly one end of the edge has no other edge in the loop (an
// edge free at both ends stands alone in a loop of its own and is kept).
bool is_spur(const EDGE_s* edge)
{
    const HALFEDGE_s* q = edge->halfedge;
    if (q == nullptr || q->other == nullptr || q->other == q || q->vertex == nullptr) return false;
    // The test needs a halfedge that is in a loop; on an open edge that may be the second one.
    if (q->loop == nullptr && q->other->loop != nullptr) q = q->other;
    if (q->loop == nullptr) return false;
    // Where the loop turns back at a free end, the next halfedge in it is the edge's own other
    // one. If this happens at exactly one end the edge is a spur; at both ends it is a lone edge,
    // at neither an edge joined at both ends. Those two are kept.
    return (q->forward == q->other) != (q->backward == q->other);
}

// Up to 10 passes of the boolean code's elimination. The eliminator kills
// every edge it is given, so the first pass is given only the new edges
// that are redundant (spurs); later passes take the edges the previous one
// left too short for their vertices.
void remove_redundant_edges(LIST_s* edges, LIST_s* keep_clear)
{
    LIST_s* current = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 1; i <= LIS_length(edges); ++i) {
        node* e = LIS_pointer_at(edges, i);
        if (e != nullptr && DS_node_type(e) == EDGE_nt && is_spur(reinterpret_cast<EDGE_s*>(e)))
            LIS_append_pointer(current, e);
    }
    // The list passed in is consumed: it is freed here, and the caller must not use it again.
    // LOP__imprint_curves sets its pointer to null for this reason.
    LIS_free(edges);
    for (int pass = 0; current != nullptr && LIS_length(current) > 0 && pass < 10; ++pass) {
        for (int i = 1; i <= LIS_length(current); ++i) {
            node* e = LIS_pointer_at(current, i);
            if (keep_clear == nullptr) continue;
            // The eliminator destroys the edges it is given, so they are first taken out of the
            // caller's list, which would otherwise hold pointers to deleted nodes. List positions
            // count from 1, and NULL_INT means the edge is not in the list.
            const int at = LIS_index_of_entry(keep_clear, 1, &e);
            if (at != NULL_INT) LIS_delete_entries(keep_clear, at, 1);
        }
        LIST_s* next = LIS_create(LIS_pointer_type, LIS_temporary);
        BOO_eliminate_redundant_edges(next, current, nullptr, nullptr, nullptr);
        LIS_free(current);
        // The eliminator reports follow-up candidates in `next`, which becomes the input of the
        // next pass. The loop ends when a pass reports none, or after ten.
        current = next;
    }
    if (current != nullptr) LIS_free(current);
}

// Imprints the chained intervals of each touched face, marks every new edge
// (when a marker is given), lists it once in `edges` too (when given) and
// empties the list.
void imprint_touched_faces(LIST_s* touched, LIST_s* new_edges, ATTRIB_DEF_s* marker, LIST_s* edges = nullptr)
{
    for (int i = 1; i <= LIS_length(touched); ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(touched, i));
        IFA_face* chain = IFA__face_chain(face, false);
        if (chain == nullptr) continue;
        // The head of the chain is fetched before the imprint, because the records are read again
        // afterwards: the imprint leaves the edge made for each interval in its `result`.
        IFA_i* head = chain->head;
        LIST_s* split = nullptr;
        BLE_direct_imprint(&split, face, 0, 0, new_edges, nullptr);
        if (split != nullptr) LIS_free(split);
        int k = 0;
        for (IFA_i* iv = head; iv != nullptr && ++k <= walk_limit; iv = iv->next_on_face) {
            if (iv->result == nullptr || DS_node_type(iv->result) != EDGE_nt) continue;
            LIS_add_entry_once(new_edges, &iv->result);
            // An edge can be the result of more than one interval. The attribute is attached only
            // when absent, so a single deletion later takes the mark off completely.
            if (marker != nullptr && ASS_find_attrib(iv->result, marker) == nullptr)
                ASS_attach_attrib(iv->result, ASS_make_attrib(marker));
            if (edges != nullptr && !LIS_holds_pointer(edges, iv->result)) LIS_append_pointer(edges, iv->result);
        }
    }
    LIS_clear(touched);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

void LOP_piece_at_curve_ends(bool* at_start, bool* at_end, double low, double high, interval range, char sense)
{
    const double a = RES_angular();
    const bool plus = sense != '-';
    *at_start = *at_end = false;
    // The low end is the start of a '+' curve and the end of a '-' one.
    if (std::fabs(low - range.low) <= a) (plus ? *at_start : *at_end) = true;
    // With a range from 0 to 10 and sense '-', a piece from 0 to 6 touches only the low end. That
    // is the end of the curve, so at_end is set and at_start stays false.
    if (std::fabs(high - range.high) <= a) (plus ? *at_end : *at_start) = true;
}

void LOP__check_n_fix_sps_ed(EDGE_s* edge)
{
    // Only tolerant edges carry curves on their halfedges that need this repair, so an edge
    // without a tolerance is left at once.
    if (edge->tolerance == NULL_DOUBLE) return;
    for (HALFEDGE_s* h : halfedges_of(edge)) {
        if (h->loop == nullptr || h->curve == nullptr) continue;
        vector fault{};
        node* curve = h->curve;
        if (GCH_check_handler(module_name, "LOP__check_n_fix_sps_ed",
                              [&] { return GCH_check_curve(&fault, curve, 0); }) == 0)
            continue;
        // Only a faulty trimmed curve can be repaired, by cutting its basis down to the part in
        // use: a fault of the basis outside that part then disappears. A curve that passes the
        // check, or is not trimmed, stays as it is.
        if (DS_node_type(curve) != TRIMMED_CURVE_nt) continue;
        auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(curve);
        const double t1 = QCU_trimmed_curve_start_t(trimmed);
        const double t2 = QCU_trimmed_curve_end_t(trimmed);
        node* basis = trimmed->basis_curve;
        // The start parameter is the larger one on a curve that runs backward, so the two are put
        // in order first. The new trimmed curve reuses the old parameters, which holds only while
        // the extracted curve keeps the parameterisation of its basis.
        node* extracted = CNS_extract_curve_interval(basis, std::min(t1, t2), std::max(t1, t2), 0, 2, true);
        if (extracted == nullptr) continue;
        TRIMMED_CURVE_s* fresh =
            GDS_create_trimmed_curve(extracted, null_vector, null_vector, trimmed->parm_1, trimmed->parm_2, 2);
        // The old trimmed curve goes first, because it is an owner of the basis. The basis is
        // deleted only if no other owner is left, as it may also serve another curve.
        MOD_delete_geometry(curve, true);
        if (GDS_count_owners(basis) == 0) MOD_delete_unowned_geom(basis);
        if (MOD_attach_geometry(N(h), N(fresh), 3) != 1) {
            ERR_report(module_name, file_label, "LOP__check_n_fix_sps_ed", ERR_mild_internal, 0,
                       "Failed to attach new trimmed curve");
            return;
        }
    }
}

int LOP__imprint_curves(node* entity, int n, node* const* curves, double tolerance, LIST_s* new_edges)
{
    ATTRIB_DEF_s* marker = marker_definition();
    imprint_walk w;
    w.entity = entity;
    w.body_entity = DS_node_type(entity) == BODY_nt;
    w.body = w.body_entity ? reinterpret_cast<BODY_s*>(entity) : body_of_face(reinterpret_cast<FACE_s*>(entity));
    // Leaving here is possible only because nothing has been allocated yet; the answer is the same
    // as when no edge was made.
    if (w.body == nullptr) return 1;
    w.touched = LIS_create(LIS_pointer_type, LIS_temporary);
    struct list_guard {
        LIST_s* list;
        ~list_guard() { LIS_free(list); }
    } touched_guard{w.touched};
    // An unwind must not leave marker attributes behind on the body.
    struct marker_guard {
        BODY_s* body;
        ATTRIB_DEF_s* marker;
        // The number of exceptions in flight is noted on entry. A higher number in the destructor
        // means that the scope is being unwound, and the marks are taken off. On a normal exit the
        // last loop of the function has already done so.
        int exceptions = std::uncaught_exceptions();
        ~marker_guard()
        {
            if (marker == nullptr || std::uncaught_exceptions() <= exceptions) return;
            for (EDGE_s* e : edges_of_body(body))
                if (ATTRIBUTE_s* mark = ASS_find_attrib(N(e), marker); mark != nullptr) ASS_delete_attrib(mark);
        }
    } marker_cleanup{w.body, marker};

    for (int c = 0; c < n; ++c) {
        node* curve = curves[c];
        if (curve == nullptr) continue;
        LIST_s* curve_edges = LIS_create(LIS_pointer_type, LIS_temporary);
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, curve);

        bool seeded = false;
        if (w.body_entity && DS_node_type(curve) == SP_CURVE_nt) {
            FACE_s* only = nullptr;
            int faces = 0;
            for_each_face(w.body, [&](FACE_s* f) {
                ++faces;
                only = f;
            });
            // A one-face body whose surface is the very surface of the SP-curve needs no search,
            // as the curve can only go into that face. The entry has neither point nor parameter,
            // which suits the coincidence path, where neither is used.
            if (faces == 1 && only->surface == reinterpret_cast<SP_CURVE_s*>(curve)->surface) {
                w.stack.push(only, null_vector, NULL_DOUBLE);
                seeded = true;
            }
        }
        if (!seeded) get_a_face(w, &start, &end, false);
        int visits = 0;
        while (w.stack.count > 0 && ++visits <= walk_limit) try_face(w, &start, &end, tolerance);
        // Entries can be left over only when the visit limit was reached. They belong to this
        // curve and must not be tried with the next one.
        w.stack.count = 0;

        imprint_touched_faces(w.touched, curve_edges, marker);

        if (LIS_length(curve_edges) > 0) {
            bool awkward = false;
            for (int i = 1; i <= LIS_length(curve_edges); ++i) {
                node* e = LIS_pointer_at(curve_edges, i);
                // Edges made by this curve leave the caller's list for now. Those that survive the
                // clean-up still carry the marker and are appended again by the last loop, so each
                // is listed once.
                const int at = LIS_index_of_entry(new_edges, 1, &e);
                if (at != NULL_INT) LIS_delete_entries(new_edges, at, 1);
                if (DS_node_type(e) != EDGE_nt) continue;
                auto* edge = reinterpret_cast<EDGE_s*>(e);
                if (!edge_is_open(edge)) continue;
                HALFEDGE_s* h = edge->halfedge;
                // An open edge without vertices, or with the same vertex at both ends, is a closed
                // ring. One such edge is enough to skip the removal of redundant edges for all
                // edges of this curve.
                if (h->vertex == nullptr || h->other->vertex == nullptr || h->vertex == h->other->vertex)
                    awkward = true;
            }
            if (!awkward) {
                remove_redundant_edges(curve_edges, new_edges);
                curve_edges = nullptr;
            }
        }
        if (curve_edges != nullptr) LIS_free(curve_edges);
    }

    int appended = 0;
    // The new edges are found by their marks in the body and not from lists gathered on the way,
    // since the clean-up may have deleted some of the edges in those lists. The repair of the
    // halfedge curves runs only now, on the edges that remain.
    for (EDGE_s* e : edges_of_body(w.body)) {
        if (marker == nullptr) break;
        ATTRIBUTE_s* mark = ASS_find_attrib(N(e), marker);
        if (mark == nullptr) continue;
        LIS_append_pointer(new_edges, e);
        ++appended;
        LOP__check_n_fix_sps_ed(e);
        ASS_delete_attrib(mark);
    }
    // The answer says whether this call made an edge: a list handed in
    // with edges of an earlier imprint must not turn "nothing made" into
    // success.
    return appended > 0 ? 0 : 1;
}

bool LOP_imprint_trimmed_curve(LIST_s* new_edges, TRIMMED_CURVE_s* curve, FACE_s* face, double tolerance)
{
    node* curves[1] = {N(curve)};
    const bool had_edges = LIS_length(new_edges) > 0;
    const int result = LOP__imprint_curves(N(face), 1, curves, tolerance, new_edges);
    // Here, unlike in LOP__imprint_curves, a call that makes no edge still answers true if the
    // list held edges on entry. False therefore means that nothing was made and the list came in
    // empty, or that another result was returned.
    return result == 0 || (result == 1 && had_edges);
}

// ---------------------------------------------------------------------------
// Imprints from surface intersections
// ---------------------------------------------------------------------------

namespace {

// The smallest set tolerance of the face's edges, over every loop; null
// when none has one.
double tightest_edge_tolerance(const FACE_s* face)
{
    // The null value is no usable starting maximum, so the first set tolerance is taken as it is
    // and later ones only if smaller. Edges without a tolerance are passed over.
    double best = NULL_DOUBLE;
    int loops = 0;
    for (const LOOP_s* l = face->loop; l != nullptr && ++loops <= walk_limit; l = l->next) {
        int n = 0;
        for (const HALFEDGE_s* h = l->halfedge; h != nullptr && ++n <= walk_limit;) {
            if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE &&
                (best == NULL_DOUBLE || h->edge->tolerance < best))
                best = h->edge->tolerance;
            h = h->forward;
            if (h == l->halfedge) break;
        }
    }
    return best;
}

// Intersects each piece of a surface/surface intersection with the face
// and chains the intervals to it; the face joins `faces`.
void call_ifa(FACE_s* face, ISS_segment* pieces, double tolerance, LIST_s* faces, FACE_s* other_face, BODY_s* body)
{
    int k = 0;
    for (ISS_segment* p = pieces; p != nullptr && p->start != nullptr && ++k <= walk_limit; p = p->next) {
        cvec s = *p->start, e = *p->end;
        node* curve = s.curve;
        double working = 0.0;
        // An intersection curve under a tolerance larger than the linear precision is replaced by
        // an SP-curve fitted in the face's surface. Under a tighter tolerance, and for other curve
        // types, the curve stays exact and `working` stays 0.
        if (DS_node_type(curve) == INTERSECTION_nt && std::fabs(tolerance) > RES_linear()) {
            const double tightest = tightest_edge_tolerance(face);
            // The fit must not be looser than the tightest edge it may meet. With a tolerance of
            // 1e-3 and a tightest edge of 2e-4, 2e-4 is chosen and the SP-curve is fitted within
            // 1e-4.
            const double chosen = tightest != NULL_DOUBLE && tightest < tolerance ? tightest : tolerance;
            working = chosen;
            CNS_surface_info_scope info(face->surface);
            CNS_sp_curve_data data{};
            CNS_init_sp_curve_data(&data, &s, &e, false, true, false, nullptr, nullptr, 0);
            CNS_sp_options options{};
            CNS_init_sp_options(&options, 0.5 * chosen, true, false, true, 2, false,
                                CNS_uv{NULL_DOUBLE, NULL_DOUBLE}, CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
            CNS_sp_result made{};
            CNS_generate_sp_curve(&made, &data, &info.info, &options, DS_permanent);
            if (made.status != CNS_sp_made || made.count != 1) {
                CNS_free_sp_result(&made);
                ERR_report(module_name, file_label, "call_ifa", ERR_mild_internal, 0,
                           "Failed to create SP-curve or split into more than one piece");
            } else {
                node* sp = N(made.pieces[0]);
                MOD_delete_unowned_geom(curve);
                // Both ends still refer to the intersection curve deleted above, so they are set
                // anew from the SP-curve before they are used again.
                CNS_bound_whole_curve(&s, &e, sp);
                MOD_attach_geometry(N(body), sp, 3);
            }
        } else {
            if (DS_node_type(curve) == INTERSECTION_nt) {
                // A private copy, so that the piece shares no surface with
                // the faces it came from.
                node* copy = GDS_copy_with_dependents(curve, DS_permanent);
                MOD_delete_unowned_geom(curve);
                curve = copy;
                // The original has been deleted, so both ends must refer to the copy before the
                // intersection with the face.
                s.curve = e.curve = copy;
            }
            MOD_attach_geometry(N(body), curve, 3);
        }
        IFA_i* result = nullptr;
        IFA_result_t got = IFA_face_x_curve(&result, face, &s, &e, IFA_no_singular_points, nullptr, working, nullptr,
                                            nullptr, true, NULL_DOUBLE, NULL_DOUBLE);
        if (got == IFA_failure) {
            ERR_report(module_name, file_label, "call_ifa", ERR_warning, 0, "IFA failed, try again with larger tol ");
            // The second try is looser: a zero tolerance becomes the caller's, and any other grows
            // by half as much again as double, so 2e-4 becomes 5e-4. The new value also serves for
            // the other face below.
            working = working == 0.0 ? tolerance : 2.5 * working;
            result = nullptr;
            got = IFA_face_x_curve(&result, face, &s, &e, IFA_no_singular_points, nullptr, working, nullptr, nullptr,
                                   true, NULL_DOUBLE, NULL_DOUBLE);
        }
        IFA_i* on_other = nullptr;
        const IFA_result_t other_got =
            other_face == nullptr
                ? IFA_failure
                : IFA_face_x_curve(&on_other, other_face, &s, &e, IFA_no_singular_points, nullptr, working, nullptr,
                                   nullptr, true, NULL_DOUBLE, NULL_DOUBLE);
        // When the other face was given and could be intersected, only the stretches common to
        // both faces are chained; an overlap can consist of one stretch or two. If the other
        // face's intersection failed, the code below falls back to all intervals of this face.
        if (other_face != nullptr && other_got != IFA_failure) {
            // Only where the piece lies on both faces.
            int n = 0;
            for (IFA_i* i = got == IFA_normal || got == IFA_inside_face ? result : nullptr;
                 i != nullptr && ++n <= walk_limit; i = i->next) {
                int m = 0;
                for (IFA_i* j = on_other; j != nullptr && ++m <= walk_limit; j = j->next) {
                    IFA_overlap_t overlap{};
                    const int answer = IFA_overlap(&overlap, &s, &e, i, j);
                    if ((answer == 1 || answer == 2) && overlap.first != nullptr && overlap.first->first != nullptr)
                        IFA_chain_interval(face, overlap.first->first);
                    if (answer == 2 && overlap.second != nullptr && overlap.second->first != nullptr)
                        IFA_chain_interval(face, overlap.second->first);
                }
            }
        } else if (got == IFA_normal || got == IFA_inside_face) {
            int n = 0;
            for (IFA_i* i = result; i != nullptr && ++n <= walk_limit;) {
                IFA_i* next = i->next;
                IFA_chain_interval(face, i);
                i = next;
            }
        }
    }
    // The face is listed even if no interval was chained, and once only; imprint_touched_faces
    // passes over faces without a chain.
    if (!LIS_holds_pointer(faces, face)) LIS_append_pointer(faces, face);
}

bool face_box_meets_plane(FACE_s* face, const PLANE_s* plane)
{
    box b{};
    // A face without a usable box cannot be ruled out, so it is sent on to the real intersection.
    if (BOX_topol_item(&b, N(face), 0) != 0 || interval_is_null(b.x)) return true;
    double low = 0, high = 0;
    bool first = true;
    for (double x : {b.x.low, b.x.high})
        for (double y : {b.y.low, b.y.high})
            for (double z : {b.z.low, b.z.high}) {
                // Signed distances of the eight box corners from the plane. The box meets the
                // plane when they reach from 0 or below to 0 or above: for the plane z = 0, a box
                // from z 1 to 3 gives a low of 1 and is ruled out, one from -1 to 2 is not. Only
                // signs count.
                const double d = dot(vector{x, y, z} - plane->pvec, plane->normal);
                low = first ? d : std::min(low, d);
                high = first ? d : std::max(high, d);
                first = false;
            }
    return low <= 0.0 && high >= 0.0;
}

bool face_meets_plane(FACE_s* face, PLANE_s* plane, ISS_segment* results)
{
    box b{};
    // A missing box is replaced by the whole model space, and missing parameter ranges by null
    // ones, so the intersection is run with fewer limits and not skipped.
    if (BOX_topol_item(&b, N(face), 0) != 0) b = RES_size_box();
    interval u = null_interval, v = null_interval;
    if (QTP_face_uv_box(&u, &v, face) != 1) u = v = null_interval;
    *results = ISS_segment{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* ends = nullptr;
    ISS_intersect_regions(results, &isolated, &ends, face->surface, N(plane), u, v, null_interval, null_interval, 0,
                          b, DS_permanent, nullptr);
    return results->start != nullptr;
}

// Deletes the body's construction curves (owned by the body itself, not
// by an edge) made after the node id.
void delete_new_construction_curves(BODY_s* body, int highest)
{
    // The curves are collected first and deleted afterwards, because a deletion alters the chain
    // that is being walked.
    std::vector<node*> doomed;
    int n = 0;
    for (node* c = body->boundary_curve; c != nullptr && ++n <= walk_limit;
         c = reinterpret_cast<LINE_s*>(c)->next)
        if (reinterpret_cast<LINE_s*>(c)->node_id > highest && reinterpret_cast<LINE_s*>(c)->owner == N(body))
            doomed.push_back(c);
    for (node* c : doomed) MOD_delete_geometry(c, true);
}

bool face_boxes_clash(FACE_s* a, FACE_s* b)
{
    box ba{}, bb{};
    if (BOX_topol_item(&ba, N(a), 0) != 0 || BOX_topol_item(&bb, N(b), 0) != 0) return true;
    return MAT_boxes_clash(ba, bb);
}

bool faces_meet(FACE_s* a, FACE_s* b, ISS_segment* results)
{
    box ba{}, bb{}, common = null_box;
    if (BOX_topol_item(&ba, N(a), 0) != 0) ba = RES_size_box();
    if (BOX_topol_item(&bb, N(b), 0) != 0) bb = RES_size_box();
    // Only the part of space shared by the two face boxes is searched; boxes without a common part
    // settle the question without an intersection.
    if (!MAT_box_intersect(common, ba, bb)) return false;
    interval ua = null_interval, va = null_interval, ub = null_interval, vb = null_interval;
    if (QTP_face_uv_box(&ua, &va, a) != 1) ua = va = null_interval;
    if (QTP_face_uv_box(&ub, &vb, b) != 1) ub = vb = null_interval;
    *results = ISS_segment{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* ends = nullptr;
    ISS_intersect_regions(results, &isolated, &ends, a->surface, b->surface, ua, va, ub, vb, 0, common, DS_permanent,
                          nullptr);
    return results->start != nullptr;
}

// Appends each marked edge of the body to `edges` and takes its mark off.
void collect_marked_edges(BODY_s* body, ATTRIB_DEF_s* marker, LIST_s* edges)
{
    if (marker == nullptr) return;
    for (EDGE_s* e : edges_of_body(body)) {
        ATTRIBUTE_s* mark = ASS_find_attrib(N(e), marker);
        if (mark == nullptr) continue;
        LIS_append_pointer(edges, e);
        ASS_delete_attrib(mark);
    }
}

// Whether `edges` holds an edge that was not among `before`, the entries the
// caller handed in: the answer of an imprint says whether this call made an
// edge, and earlier edges in the caller's list must not turn "nothing made"
// into success.
bool lists_new_edge(LIST_s* edges, const std::vector<node*>& before)
{
    // The entries are compared by pointer and not by length, because the clean-up also takes edges
    // out of the list: its length may be unchanged although a new edge has been added.
    for (int i = 1; i <= LIS_length(edges); ++i)
        if (std::find(before.begin(), before.end(), LIS_pointer_at(edges, i)) == before.end()) return true;
    return false;
}

std::vector<node*> entries_of(LIST_s* edges)
{
    std::vector<node*> out;
    for (int i = 1; i <= LIS_length(edges); ++i) out.push_back(LIS_pointer_at(edges, i));
    return out;
}

constexpr int tmp_marker_class = 21;

bool edge_marked(const EDGE_s* e) { return DS_find_ephemeral(e, tmp_marker_class) != nullptr; }

}  // namespace

int LOP__imprint_faces(BODY_s* body, int n, FACE_s* const* faces, double tolerance, LIST_s* edges)
{
    ATTRIB_DEF_s* marker = marker_definition();
    // Noted before any geometry is made. Node ids above it identify what this call created, which
    // delete_new_construction_curves uses at the end to remove the leftover curves.
    const int highest = body->highest_node_id;
    const std::vector<node*> before = entries_of(edges);
    LIST_s* touched = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(bodies, body);
    for (int g = 0; g < n; ++g) {
        FACE_s* given = faces[g];
        if (given == nullptr || given->surface == nullptr) continue;
        if (BODY_s* other = body_of_face(given); other != nullptr && !LIS_holds_pointer(bodies, other))
            LIS_append_pointer(bodies, other);
        LIST_s* new_edges = LIS_create(LIS_pointer_type, LIS_temporary);
        // The faces are gathered anew for each given face, since the imprint of the one before may
        // have split some, and into a separate vector, so that work on a face cannot disturb the
        // chain.
        std::vector<FACE_s*> own;
        for_each_face(body, [&](FACE_s* f) { own.push_back(f); });
        for (FACE_s* f : own) {
            ISS_segment pieces{};
            if (f->surface != nullptr && face_boxes_clash(f, given) && faces_meet(f, given, &pieces))
                call_ifa(f, &pieces, tolerance, touched, given, body);
        }
        imprint_touched_faces(touched, new_edges, marker);
        // Frees `new_edges`, so it is not freed again here. Removed edges are taken out of `edges`
        // as well, in case the caller's list held them.
        remove_redundant_edges(new_edges, edges);
    }
    // Done once after all given faces, so that an edge which a later imprint removes is not
    // reported, and no mark is left on the body.
    collect_marked_edges(body, marker, edges);
    const int result = lists_new_edge(edges, before) ? 0 : 1;
    MOD_unshare_geometry(body, bodies, true);
    delete_new_construction_curves(body, highest);
    LIS_free(bodies);
    LIS_free(touched);
    return result;
}

int LOP__delete_imprint_regions(BODY_s* body, int n_faces, FACE_s* const* faces, int n_edges, EDGE_s* const* edges,
                                bool choice)
{
    LIST_s* face_list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* edge_list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 0; i < n_faces; ++i) LIS_append_pointer(face_list, faces[i]);
    for (int i = 0; i < n_edges; ++i) LIS_append_pointer(edge_list, edges[i]);
    LIST_s* selected = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* unselected = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* boundary = LIS_create(LIS_pointer_type, LIS_temporary);
    BOO_identify_regions_no_tool(selected, boundary, unselected, body, edge_list, face_list);
    LIST_s* keep = choice ? unselected : selected;
    // `choice` true deletes the selected regions and keeps the others; false does the reverse.
    // Both lists hold one entry per region, and each entry is itself a list of the entities in it.
    LIST_s* groups = choice ? selected : unselected;
    const int kept = LIS_length(keep);
    const int deleted = LIS_length(groups);
    // Regions are deleted only if at least one remains, so the body is not emptied by this call.
    // The answer is then 1 when more than one region was kept and the body's first region has a
    // second shell, otherwise 0.
    if (kept > 0 && deleted > 0) {
        for (int i = 1; i <= deleted; ++i)
            EUL_g_delete_entities(reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, i)), kept == 1 ? 1 : 0, 0);
        const REGION_s* first = body->region;
        return kept > 1 && first != nullptr && first->shell != nullptr && first->shell->next != nullptr ? 1 : 0;
    }
    // Nothing was deleted. The answer 2 means that the edges separate nothing and there is one
    // region in all; 3 covers no region, or several that all fell on the same side, such as 0 to
    // keep and 3 to delete.
    return kept + deleted == 1 ? 2 : 3;
}

void find_joinable_ends(int n, EDGE_s* const* edges, double tolerance, LIST_s* vertices)
{
    std::vector<EDGE_s*> marked;
    for (int i = 0; i < n; ++i) {
        EDGE_s* e = edges[i];
        // The mark also filters out an edge given twice, so `marked` holds each edge once and the
        // guard frees each mark once.
        if (e == nullptr || edge_marked(e)) continue;
        DS_attach_ephemeral(e, DS_alloc(4, 2, nullptr), tmp_marker_class);
        marked.push_back(e);
    }
    struct unmark_guard {
        std::vector<EDGE_s*>& edges;
        ~unmark_guard()
        {
            // The marks are temporary and must come off on every way out, an unwind included;
            // otherwise a later call would take these edges for ones already handled.
            for (EDGE_s* e : edges) DS_free_any_ephemeral(e, tmp_marker_class);
        }
    } guard{marked};

    auto marked_edges_at = [](const VERTEX_s* v, bool* any_open) {
        std::vector<EDGE_s*> out;
        for (HALFEDGE_s* h : halfedges_at(v)) {
            if (h->edge == nullptr) continue;
            if (edge_is_open(h->edge)) *any_open = true;
            if (edge_marked(h->edge) && std::find(out.begin(), out.end(), h->edge) == out.end())
                out.push_back(h->edge);
        }
        return out;
    };
    for (EDGE_s* e : marked) {
        const HALFEDGE_s* h = e->halfedge;
        for (VERTEX_s* v : {h->vertex, h->other != nullptr ? h->other->vertex : nullptr}) {
            if (v == nullptr || LIS_holds_pointer(vertices, v)) continue;
            bool open = false;
            // A free end is a vertex where exactly one of the given edges ends and no open edge
            // meets. A vertex already in the list is passed over, so it is entered once.
            if (marked_edges_at(v, &open).size() == 1 && !open) LIS_append_pointer(vertices, v);
        }
    }
    // Runs backward because entries are deleted by position on the way; the entries still to be
    // visited keep their places. Vertices the caller put into the list beforehand are tested too.
    for (int i = LIS_length(vertices); i >= 1; --i) {
        auto* v = reinterpret_cast<VERTEX_s*>(LIS_pointer_at(vertices, i));
        bool open = false;
        const std::vector<EDGE_s*> own = marked_edges_at(v, &open);
        bool stays = false;
        if (own.size() == 1 && v->point != nullptr) {
            EDGE_s* e = own[0];
            box b{};
            double diagonal = 0.0;
            if (BOX_topol_item(&b, N(e), 0) == 0 && !interval_is_null(b.x)) {
                const vector d{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
                diagonal = length_of(d);
            }
            // An edge whose box diagonal is smaller than the tolerance lies wholly within reach of
            // its own end. For so short an edge LOP__far_vx_marked_eds has a say; a longer edge
            // goes on directly to the search for a nearby edge.
            if (tolerance <= diagonal || !LOP__far_vx_marked_eds(e, v)) {
                std::vector<EDGE_s*> others;
                for (FACE_s* f : faces_round_vertex(v)) {
                    int loops = 0;
                    for (LOOP_s* l = f->loop; l != nullptr && ++loops <= walk_limit; l = l->next) {
                        int m = 0;
                        for (HALFEDGE_s* g = l->halfedge; g != nullptr && ++m <= walk_limit;) {
                            EDGE_s* x = g->edge;
                            // Edges that end at the vertex itself are at distance 0 and would make
                            // any vertex stay, so only the other edges of the faces round it are
                            // candidates.
                            if (x != nullptr && g->vertex != v && (g->other == nullptr || g->other->vertex != v) &&
                                std::find(others.begin(), others.end(), x) == others.end())
                                others.push_back(x);
                            g = g->forward;
                            if (g == l->halfedge) break;
                        }
                    }
                }
                for (EDGE_s* x : others) {
                    const closest_hit hit = search_from(N(x), v->point->pvec, NULL_DOUBLE);
                    // One edge nearer than the tolerance is enough for the vertex to stay as an
                    // end that can be joined; a distance equal to the tolerance does not count.
                    if (hit.found && hit.distance < tolerance) {
                        stays = true;
                        break;
                    }
                }
            }
        }
        if (!stays) LIS_delete_entries(vertices, i, 1);
    }
}

int LOP__imprint_plane(BODY_s* body, PLANE_s* plane, double tolerance, LIST_s* edges)
{
    const int highest = body->highest_node_id;
    const std::vector<node*> before = entries_of(edges);
    LIST_s* touched = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* new_edges = LIS_create(LIS_pointer_type, LIS_temporary);
    std::vector<FACE_s*> faces;
    // The faces are gathered before the first imprint, so faces split off during the call are not
    // intersected with the plane again.
    for_each_face(body, [&](FACE_s* f) { faces.push_back(f); });
    for (FACE_s* f : faces) {
        ISS_segment pieces{};
        // The box test is cheap and rules out faces the plane cannot reach before the surfaces are
        // intersected.
        if (f->surface != nullptr && face_box_meets_plane(f, plane) && face_meets_plane(f, plane, &pieces))
            call_ifa(f, &pieces, tolerance, touched, nullptr, body);
    }
    // No marker is used here: the new edges are written directly into `edges`. The removal below
    // must therefore come afterwards and be given the same list, so that it can strike out the
    // edges it destroys.
    imprint_touched_faces(touched, new_edges, nullptr, edges);
    remove_redundant_edges(new_edges, edges);
    delete_new_construction_curves(body, highest);
    LIS_free(touched);
    return lists_new_edge(edges, before) ? 0 : 1;
}
