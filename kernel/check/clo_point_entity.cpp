// CLO_POINT_ENTITY: the closest-point search over an entity set, and the
// list of results it keeps.
//
// The search runs the kinds in the order points, vertices, curves, edges,
// surfaces, faces, bodies, in passes -1 (a single entity) or 0 to 2, so
// that cheap entities lower the upper bound before expensive ones are
// measured. Invariants of the result list: records are in increasing
// order of distance (records within 1e-11 keep the newer first); `best` is
// at most the head's distance; a nearest-only search keeps one record; an
// all-solutions search keeps one record per solution, on the entity that
// covers the others (vertex over edge over face), and only local minima.
#include "kernel/check/clo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs a closest-point search from one query over a mixed entity set and maintains the list of
// results it fills. CLO_point_entity loops over passes and kinds, measure_entity sends each entity
// to its measuring function, and accepted candidates arrive through CLO_make_result and
// CLO_add_result. The list and its `best` distance are shared by all the measurements, and
// stop_test reads them to end the search early. In an all-solutions search a candidate is first
// tested as a local minimum and then merged with an equal record. Classification comes last, once
// the list is final. CLO_reset_results gives the list its starting state.
constexpr const char* module_name = "CLO";
constexpr const char* file_label = "CLO_POINT_ENTITY";

// The square root of the parameter slack 1.5987211554602254e-14.
constexpr double same_solution_floor = 1.2644054553268208e-07;

// Kind indices of the search, in the order it runs them.
enum { kind_points, kind_vertices, kind_curves, kind_edges, kind_surfaces, kind_faces, kind_bodies, n_kinds };

bool stop_test(int status, const CLO_options* options, const CLO_results* results)
{
    // Failure is tested first because it ends an all-solutions search as well; the later tests end
    // only a nearest-only search.
    if (status == CLO_status_failed) return true;
    if (options->all_solutions) return false;
    if (status == CLO_status_lower_bound) return true;
    // Once a solution lies within the linear precision, a nearest-only search has nothing useful
    // left to gain.
    return status == CLO_status_found && results->best <= RES_linear();
}

int kind_count(const CLO_entity_set* set, int kind)
{
    switch (kind) {
        case kind_points: return set->n_points;
        case kind_vertices: return set->n_vertices;
        case kind_curves: return set->n_curves;
        case kind_edges: return set->n_edges;
        case kind_surfaces: return set->n_surfaces;
        case kind_faces: return set->n_faces;
        case kind_bodies: return set->n_bodies;
        default: return 0;
    }
}

double distance_between(vector a, vector b)
{
    const vector d = CLO__difference(a, b);
    return std::sqrt(dot(d, d));
}

// A point or vertex: its solution when within the bounds.
int measure_point(CLO_results* results, CLO_options* options, CLO_solution* query, node* owner, vector point)
{
    const double d = distance_between(point, CLO__solution_pvec(query));
    const int bound = CLO__consider_dist_bounds(options, d);
    if (bound != CLO_measured) return bound;
    CLO_solution found{};
    // No sub-topology is given, so CLO_result_is_minimum accepts the solution without a direction
    // test.
    CLO_write_solution(&found, CLO_point_kind, &point, true, CLO_not_classified, owner, nullptr);
    CLO_result result{};
    CLO_make_result(&result, d, query, &found, options);
    CLO_add_result(results, &result, options);
    return CLO_measured;
}

int measure_entity(CLO_results* results, CLO_options* options, CLO_solution* query, CLO_entity_set* set, int kind,
                   int index, int pass)
{
    const bool any_pass = pass == -1;
    switch (kind) {
        case kind_points: {
            // Points and vertices are complete after one measurement, so they take part in pass 0
            // or in the single pass only; repeating them would add the same solutions again.
            if (!any_pass && pass != 0) return CLO_nothing_found;
            POINT_s* p = set->points[index];
            return measure_point(results, options, query, reinterpret_cast<node*>(p), p->pvec);
        }
        case kind_vertices: {
            if (!any_pass && pass != 0) return CLO_nothing_found;
            VERTEX_s* v = set->vertices[index];
            if (v->point == nullptr) return CLO_nothing_found;
            return measure_point(results, options, query, reinterpret_cast<node*>(v), v->point->pvec);
        }
        case kind_curves:
            // Curves, edges, surfaces and faces take part in passes 0 and 1. The pass number is
            // handed on, and the measuring function decides which share of the work belongs to it.
            if (!any_pass && pass > 1) return CLO_nothing_found;
            return CLO__point_curve(results, query, set->curves[index], options, pass);
        case kind_edges:
            if (!any_pass && pass > 1) return CLO_nothing_found;
            return CLO__point_edge(results, query, set->edges[index], options, pass);
        case kind_surfaces:
            if (!any_pass && pass > 1) return CLO_nothing_found;
            return CLO__point_surface(results, query, set->surfaces[index], options, pass);
        case kind_faces:
            if (!any_pass && pass > 1) return CLO_nothing_found;
            return CLO__point_face(results, query, set->faces[index], options, pass);
        // Bodies take part in each pass, because their vertices, faces and edges are swept in
        // passes 0, 1 and 2.
        case kind_bodies: return CLO__point_body(results, query, set->bodies[index], options, pass);
        default: return CLO_measure_failed;
    }
}

// Measures every entity of one kind, updating the search status.
void process_specific_entity_type(int* count, int* status, CLO_results* results, CLO_options* options,
                                  CLO_solution* query, CLO_entity_set* set, int kind, int pass)
{
    if (kind < 0 || kind >= n_kinds) {
        ERR_report(module_name, file_label, "process_specific_entity_type", ERR_mild_internal, 0,
                   "Function not supported for supplied entity type");
        *count = 0;
        *status = CLO_status_failed;
        return;
    }
    *count = kind_count(set, kind);
    for (int i = 0; i < *count; ++i) {
        // The test is repeated before each entity, so a good result stops the rest of the kind.
        // The count still covers the whole kind, which the caller needs for its total.
        if (stop_test(*status, options, results)) return;
        switch (measure_entity(results, options, query, set, kind, i, pass)) {
            case CLO_measured:
                // An all-solutions search goes on after the lower bound was passed, so a later
                // ordinary solution must not overwrite that status.
                if (*status != CLO_status_lower_bound && *status != CLO_status_failed) *status = CLO_status_found;
                break;
            case CLO_nearer_than_lower: *status = CLO_status_lower_bound; break;
            case CLO_measure_failed: *status = CLO_status_failed; break;
            default: break;
        }
    }
}

CLO_result* new_record(const CLO_result* result)
{
    // The list owns this copy, and CLO_free_results releases it with DS_free, so the record must
    // come from the matching allocator.
    auto* copy = static_cast<CLO_result*>(DS_alloc(static_cast<int>(sizeof(CLO_result)), 2, nullptr));
    *copy = *result;
    // The copied link belongs to the source record and must not carry over.
    copy->next = nullptr;
    copy->reserved = 0;
    return copy;
}

// Sub-topology ranks: none 0, FACE 1, EDGE 2, VERTEX 3; other types -1.
int rank_of(node* sub)
{
    if (sub == nullptr) return 0;
    switch (DS_node_type(sub)) {
        case FACE_nt: return 1;
        case EDGE_nt: return 2;
        case VERTEX_nt: return 3;
        default: return -1;
    }
}

// Whether t turns back against d: d.t < 0 and (d.t)^2 above the squared
// angular precision.
bool turns_back(vector d, vector t)
{
    // A null direction means that the boundary could not be evaluated; the candidate is then kept
    // rather than rejected.
    if (vector_is_null(t)) return false;
    const double dt = dot(CLO__zero_tiny(d), CLO__zero_tiny(t));
    // With an angular precision of 1e-11, a product of -0.5 turns back, while -1e-12 has the
    // square 1e-24, below 1e-22, and counts as perpendicular.
    return dt < 0.0 && dt * dt > RES_angular_squared();
}

// The fin of the edge that lies in a loop of the face, or null.
HALFEDGE_s* fin_on_face(EDGE_s* edge, FACE_s* face)
{
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* h = first;
    // The ring normally ends on returning to its first fin; the guard bounds the walk if the links
    // never lead back there.
    for (int guard = 0; h != nullptr && guard < CLO__ring_limit; ++guard) {
        if (h->loop != nullptr && h->loop->face == face) return h;
        h = h->other;
        if (h == first) break;
    }
    return nullptr;
}

double edge_tolerance(const EDGE_s* edge)
{
    // An exact edge has no tolerance of its own, so half the session's linear precision stands in
    // for it.
    return edge->tolerance != NULL_DOUBLE ? edge->tolerance : 0.5 * RES_session_linear();
}

// Parameterises the cvec with `RES_linear` at the length for the moment.
void parameterise_at_length(cvec* c, double length)
{
    // The scope object must live until the parameterisation has run, because the changed precision
    // applies only during its lifetime.
    RES_linear_scope scope(length);
    QCU_parameterise_cvec(c, 1);
}

}  // namespace

int CLO_max_pass(const CLO_entity_set* set)
{
    // A lone entity has no others to order it against, so one combined pass does everything. Three
    // points and an edge need passes 0 and 1, a body raises the last pass to 2, and points and
    // vertices alone need just pass 0.
    if (set->total == 1) return -1;
    if (set->n_bodies > 0) return 2;
    if (set->n_curves > 0 || set->n_edges > 0 || set->n_surfaces > 0 || set->n_faces > 0) return 1;
    return 0;
}

int CLO_point_entity(CLO_results* results, CLO_options* options, CLO_solution* query, CLO_entity_set* set)
{
    int status = CLO_status_nothing;
    const int last = CLO_max_pass(set);
    const int first = last == -1 ? -1 : 0;
    for (int pass = first; pass <= last; ++pass) {
        int done = 0;
        // The loop ends when the kinds visited account for the whole set. With two points and a
        // face the total is 3, which is reached at the faces, so bodies are not tried. Entities
        // that skip the pass are counted too.
        for (int kind = 0; kind < n_kinds && done < set->total; ++kind) {
            if (stop_test(status, options, results)) break;
            int count = 0;
            process_specific_entity_type(&count, &status, results, options, query, set, kind, pass);
            done += count;
        }
        // The break inside the kind loop leaves only that loop, so the stop test is repeated here
        // to end the passes.
        if (pass == -1 || stop_test(status, options, results)) break;
    }
    // Classifying after the search spares the work for candidates that were replaced on the way. A
    // search that ended at the lower bound or failed leaves its records unclassified.
    if (status == CLO_status_found)
        for (CLO_result* r = results->head; r != nullptr; r = r->next) CLO_classify_results(r);
    return status;
}

void CLO_make_result(CLO_result* result, double distance, const CLO_solution* query, const CLO_solution* entity,
                     const CLO_options* options)
{
    result->distance = distance;
    // The options decide which side the entity takes; `first` and `second` must follow the same
    // choice, since CLO_same_solution compares records side by side.
    result->first = options->entity_first ? *entity : *query;
    result->second = options->entity_first ? *query : *entity;
    result->next = nullptr;
    result->reserved = 0;
}

void CLO_add_result(CLO_results* results, const CLO_result* result, const CLO_options* options)
{
    if (options->all_solutions) {
        // Boundary solutions that are not local minima are dropped before the list is searched, so
        // they cannot displace a valid record.
        if (!CLO_result_is_minimum(result)) return;
        int index = 0;
        for (CLO_result* r = results->head; r != nullptr; r = r->next, ++index) {
            if (!CLO_same_solution(r, result, options)) continue;
            // The old record stays only if it alone is preferred. If the stored solution lies at a
            // vertex and the new one on an edge of the same owner, the vertex record stays; equal
            // ranks or no preference let the new one replace it.
            if (CLO_preferred_result(result, r) != r) CLO_replace_result(results, result, index);
            return;
        }
    } else if (results->head != nullptr) {
        // The single record is overwritten without comparing distances, so callers must check the
        // bounds first, as measure_point does.
        CLO_replace_result(results, result, 0);
        return;
    }
    CLO_insert_result(results, result);
}

void CLO_insert_result(CLO_results* results, const CLO_result* result)
{
    CLO_result* copy = new_record(result);
    CLO_insert_in_order(&results->head, copy);
    results->best = std::min(results->best, copy->distance);
}

void CLO_insert_in_order(CLO_result** head, CLO_result* result)
{
    // The margin makes the walk stop before records of nearly equal distance. Inserting 2.0 into
    // 1.0, 2.0, 3.0 passes 1.0 and lands in front of the old 2.0. Working on the link itself also
    // covers an empty list and a new head.
    const double margin = RES_angular();
    CLO_result** link = head;
    while (*link != nullptr && (*link)->distance < result->distance - margin) link = &(*link)->next;
    result->next = *link;
    *link = result;
}

void CLO_replace_result(CLO_results* results, const CLO_result* result, int index)
{
    CLO_result* r = results->head;
    for (int i = 0; r != nullptr && i < index; ++i) r = r->next;
    // An index past the end changes nothing.
    if (r == nullptr) return;
    // Only the contents change; the link is kept, so the record stays at its place in the list.
    r->first = result->first;
    r->second = result->second;
    r->distance = result->distance;
    // The overwritten record may have been the nearest, so `best` is found again by a full scan
    // and may rise as well as fall.
    const CLO_result* nearest = CLO_nearest_result(results);
    if (nearest != nullptr) results->best = nearest->distance;
}

void CLO_free_results(CLO_result* head)
{
    for (CLO_result* r = head; r != nullptr;) {
        // The link must be read before the record is freed.
        CLO_result* next = r->next;
        DS_free(r);
        r = next;
    }
}

void CLO_reset_results(CLO_results* results)
{
    // The old list is freed here, so `head` must already be null or a valid list when this is
    // called, even for the first time.
    CLO_free_results(results->head);
    // Ten times the modelling size: every model distance lies below it,
    // whatever the session precision (10000 at the default one).
    results->best = RES_ten_size();
    results->head = nullptr;
    results->reserved = 0;
}

CLO_result* CLO_nearest_result(const CLO_results* results)
{
    CLO_result* nearest = nullptr;
    // The whole list is scanned because the order holds only to within a margin and the head need
    // not be strictly nearest. Ties keep the earlier record, and an empty list gives null.
    for (CLO_result* r = results->head; r != nullptr; r = r->next)
        if (nearest == nullptr || r->distance < nearest->distance) nearest = r;
    return nearest;
}

int CLO_count_results(const CLO_results* results)
{
    int n = 0;
    for (const CLO_result* r = results->head; r != nullptr; r = r->next) ++n;
    return n;
}

bool CLO_same_solution(const CLO_result* a, const CLO_result* b, const CLO_options* options)
{
    double tol = same_solution_floor;
    // The caller's tolerance can only widen the floor: 1e-5 is used as it is, while 1e-9 leaves
    // about 1.26e-7. Null options also leave the floor.
    if (options != nullptr && options->tolerance != NULL_DOUBLE) tol = std::max(tol, options->tolerance);
    if (std::fabs(a->distance - b->distance) > tol) return false;
    // Owners must match on both sides, so coincident solutions on two different entities remain
    // separate records.
    if (a->first.owner != b->first.owner || a->second.owner != b->second.owner) return false;
    return CLO__points_coincide(CLO__solution_pvec(&a->first), CLO__solution_pvec(&b->first), tol) &&
           CLO__points_coincide(CLO__solution_pvec(&a->second), CLO__solution_pvec(&b->second), tol);
}

bool CLO_sub_topology_covers(node* x, node* y)
{
    const int rx = rank_of(x), ry = rank_of(y);
    // A type without a rank neither covers nor is covered. Equal ranks cover each other, so two
    // solutions without sub-topology count as a match.
    if (rx < 0 || ry < 0) return false;
    return rx >= ry;
}

const CLO_result* CLO_preferred_result(const CLO_result* a, const CLO_result* b)
{
    auto covers = [](const CLO_result* x, const CLO_result* y) {
        return CLO_sub_topology_covers(x->first.sub_topology, y->first.sub_topology) &&
               CLO_sub_topology_covers(x->second.sub_topology, y->second.sub_topology);
    };
    // Both sides must be covered at once. Vertex and none against edge and face gives 3 over 2 but
    // 0 under 1, so neither wins and the result is null. On a tie the first argument wins, which
    // makes the argument order matter to callers.
    if (covers(a, b)) return a;
    if (covers(b, a)) return b;
    return nullptr;
}

bool CLO_result_is_minimum(const CLO_result* result)
{
    // Near contact the direction between the two points is too short to be reliable, so the
    // solution is accepted without the boundary tests.
    if (result->distance <= RES_linear()) return true;
    if (result->first.sub_topology != nullptr && !CLO_minimum_at_sub_topology(&result->first, &result->second))
        return false;
    if (result->second.sub_topology != nullptr && !CLO_minimum_at_sub_topology(&result->second, &result->first))
        return false;
    return true;
}

bool CLO_minimum_at_sub_topology(const CLO_solution* solution, const CLO_solution* other)
{
    node* owner = solution->owner;
    node* sub = solution->sub_topology;
    if (owner == nullptr || sub == nullptr) return true;
    const vector s = CLO__solution_pvec(solution);
    // The unit direction from the solution to the other point is compared with directions leading
    // out of the entity. If it turns back, moving into the entity would bring the points closer.
    // For an edge from (0,0,0) to (1,0,0) and its end vertex, the point (0.5,1,0) gives about
    // -0.447 and is rejected, while (2,1,0) is kept.
    const vector d = MAT_normalise(CLO__difference(CLO__solution_pvec(other), s));
    const int owner_type = DS_node_type(owner);
    const int sub_type = DS_node_type(sub);
    if (owner_type == FACE_nt && sub_type == EDGE_nt) {
        const vector out =
            CLO_face_outward_at_edge(reinterpret_cast<FACE_s*>(owner), reinterpret_cast<EDGE_s*>(sub), s);
        return !turns_back(d, out);
    }
    if (owner_type == FACE_nt && sub_type == VERTEX_nt) {
        auto* face = reinterpret_cast<FACE_s*>(owner);
        auto* vertex = reinterpret_cast<VERTEX_s*>(sub);
        int guard = 0;
        for (HALFEDGE_s* fin = vertex->halfedge; fin != nullptr && guard < CLO__ring_limit;
             fin = fin->next_at_vx, ++guard) {
            EDGE_s* edge = fin->edge;
            // Other edges may meet at the vertex without bounding this face, and they say nothing
            // about directions within it.
            if (edge == nullptr || fin_on_face(edge, face) == nullptr) continue;
            // One edge along which the distance shrinks is enough to disprove the minimum.
            if (turns_back(d, CLO_edge_outward_at_vertex(edge, vertex))) return false;
        }
        return true;
    }
    if (owner_type == EDGE_nt && sub_type == VERTEX_nt)
        return !turns_back(d, CLO_edge_outward_at_vertex(reinterpret_cast<EDGE_s*>(owner),
                                                          reinterpret_cast<VERTEX_s*>(sub)));
    // For other pairs, such as a body with an edge, no test is made and the solution is kept.
    return true;
}

vector CLO_face_outward_at_edge(FACE_s* face, EDGE_s* edge, vector point)
{
    HALFEDGE_s* fin = fin_on_face(edge, face);
    if (fin == nullptr || face->surface == nullptr) return null_vector;
    bool along = true;
    cvec start{}, end{};
    QTP_bcurve_of_halfedge(&along, &start, &end, fin, true);
    if (start.curve == nullptr) return null_vector;
    const double tol = edge_tolerance(edge);
    cvec on_curve{};
    svec on_surface{};
    // A point that cannot be placed on the curve or surface within the tolerance yields a null
    // direction, which turns_back treats as no objection.
    if (!COI_pvec_cvecs_apprx(&on_curve, point, &start, &end, tol)) return null_vector;
    if (!COI_pvec_surface_apprx(&on_surface, point, face->surface, tol, true)) return null_vector;
    vector t{}, n{};
    if (QCU_tangent(&t, &on_curve) != 0 || vector_is_null(t)) return null_vector;
    if (QSU_normal(&n, &on_surface, true) > 1 || vector_is_null(n)) return null_vector;
    // The tangent must follow the fin and the normal must follow the face before the cross
    // product, since either sign wrong would turn outward into inward.
    if (!along) t = -t;
    if (face->sense == '-') n = -n;
    // This takes the face to lie to the left of its fin seen against the normal: a tangent along x
    // and a normal along z give -y, away from a face on the +y side.
    const vector out = cross(t, n);
    if (dot(out, out) == 0.0) return null_vector;
    return MAT_normalise(out);
}

vector CLO_edge_outward_at_vertex(EDGE_s* edge, VERTEX_s* vertex)
{
    if (edge == nullptr || edge->halfedge == nullptr) return null_vector;
    bool with_edge = true;
    cvec start{}, end{};
    QTP_bcurve_of_edge(&with_edge, &start, &end, edge, true);
    if (start.curve == nullptr) return null_vector;
    const bool at_first_fin = edge->halfedge->vertex == vertex;
    vector t{};
    // If the vertex belongs to the first fin and the curve runs with the edge, or neither holds,
    // the vertex is at the curve's end, where the tangent already leads outward. Otherwise it is
    // at the start, and the tangent has to be reversed.
    if (at_first_fin == with_edge) {
        if (QCU_tangent(&t, &end) != 0 || vector_is_null(t)) return null_vector;
        return MAT_normalise(t);
    }
    if (QCU_tangent(&t, &start) != 0 || vector_is_null(t)) return null_vector;
    return MAT_normalise(-t);
}

void CLO_classify_results(CLO_result* result)
{
    // Each side is classified against the position of the other, so both positions must be filled
    // in beforehand.
    CLO_classify_solution(&result->first, CLO__solution_pvec(&result->second));
    CLO_classify_solution(&result->second, CLO__solution_pvec(&result->first));
}

void CLO_solution_from_dis_data(CLO_solution* solution, const dis_data* record, int side, vector point, node* owner,
                                node* sub_topology)
{
    (void)point;
    const int side_kind = DIS_entity_data_side_kind(record, side);
    const bool isolated = DIS_entity_data_side_is_isolated(record, side);
    const int owner_type = owner != nullptr ? DS_node_type(owner) : -1;
    const int sub_type = sub_topology != nullptr ? DS_node_type(sub_topology) : -1;
    auto vertex_point = [](node* v) {
        const POINT_s* p = reinterpret_cast<const VERTEX_s*>(v)->point;
        return p != nullptr ? p->pvec : null_vector;
    };
    // For a body or shell, a surface hit that lies on a vertex or edge is rewritten as a point or
    // curve solution, so the record describes the lower-dimensional entity instead of the surface.
    if ((owner_type == BODY_nt || owner_type == SHELL_nt) && side_kind == DIS_surface_side) {
        if (sub_type == VERTEX_nt) {
            const vector at = vertex_point(sub_topology);
            CLO_write_solution(solution, CLO_point_kind, &at, isolated, CLO_not_inside, owner, sub_topology);
            return;
        }
        if (sub_type == EDGE_nt) {
            auto* edge = reinterpret_cast<EDGE_s*>(sub_topology);
            bool sense = true;
            vector at{};
            DIS_entity_data_side_pvec(&at, record, side);
            cvec on{QTP_unbounded_curve_of_edge(&sense, edge), at, NULL_DOUBLE};
            if (on.curve != nullptr) {
                const double tol = edge_tolerance(edge);
                parameterise_at_length(&on, tol);
                // The second try doubles the tolerance for a position that lies slightly too far
                // from the curve.
                if (on.t == NULL_DOUBLE) parameterise_at_length(&on, 2.0 * tol);
                if (on.t != NULL_DOUBLE) {
                    const cvec found = on;
                    // Evaluating at the found parameter moves the position onto the curve itself.
                    // The curve and parameter are then put back from the saved copy, and a failed
                    // evaluation restores the whole copy.
                    if (QCU_cvec_at_parm(&on, nullptr, 0, found.t, found.curve) <= 2) {
                        on.curve = found.curve;
                        on.t = found.t;
                    } else {
                        on = found;
                    }
                }
            }
            // The solution is written even when no parameter was found; its parameter is then
            // still NULL_DOUBLE and its position is the measured one.
            CLO_write_solution(solution, CLO_curve_kind, &on, isolated, CLO_not_inside, owner, sub_topology);
            return;
        }
    }
    // Loops join bodies and shells here, because a curve hit at a vertex is likewise reported at
    // the vertex's own point.
    if ((owner_type == BODY_nt || owner_type == SHELL_nt || owner_type == LOOP_nt) && side_kind == DIS_curve_side &&
        sub_type == VERTEX_nt) {
        const vector at = vertex_point(sub_topology);
        CLO_write_solution(solution, CLO_point_kind, &at, isolated, CLO_not_inside, owner, sub_topology);
        return;
    }
    // The remaining cases keep the kind of the measured side, with the curve or surface position
    // taken from the record.
    switch (side_kind) {
        case DIS_curve_side:
            CLO_write_solution(solution, CLO_curve_kind, DIS_entity_data_side(record, side), isolated, CLO_not_inside,
                               owner, sub_topology);
            return;
        case DIS_surface_side:
            CLO_write_solution(solution, CLO_surface_kind, DIS_entity_data_side_svec(record, side), isolated,
                               CLO_not_inside, owner, sub_topology);
            return;
        default: {
            vector at{};
            DIS_entity_data_side_pvec(&at, record, side);
            CLO_write_solution(solution, CLO_point_kind, &at, isolated, CLO_not_inside, owner, sub_topology);
        }
    }
}
