// Model-space boxes of topological entities: assemblies, bodies, shells,
// faces, edges and regions, widened for tolerant edges and vertices. The
// boxes of assemblies, bodies, faces and edges are cached on the node with
// a tightness letter, so that a second request costs nothing.
//
// Invariants:
// - Caches are written only through `MOD_set_box` and `MOD_unset_box`,
//   which log the node for rollback first; every box stored here is stored
//   'T', and an entity's cache is cleared to '?' before its box is
//   computed, so a failed computation leaves '?' behind.
// - A cached 'T' box is returned unchanged; a face's 'L' box is a bound
//   the recomputed box is intersected with.
// - Within one request the status only grows; once it is 5 no box computed
//   later in that request is cached.
// - The kink tests are bounded (75 control points for edges, 99 knot spans
//   for faces) so that the costlier regional boxes serve only small,
//   sharply bent B-splines.
#include "kernel/geometry/box.h"

#include "kernel/construct/cns.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BOX";
constexpr const char* file_label = "BOX_TOPOL";

// A null pointer answers 1, so callers can compare a type without testing the pointer first, as is
// done with an edge's curve.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }
node* as_node(void* p) { return static_cast<node*>(p); }
// Looks at the low x bound alone, so it relies on a box being null as a whole or not at all.
bool is_null(const box& b) { return b.x.low == NULL_DOUBLE; }

// An entity without its own tolerance counts as half the session precision. Where a box is then
// grown by five times this value, it moves outwards by 2.5 times `RES_session_linear` on each
// side.
double tolerance_or_default(double tol) { return tol != NULL_DOUBLE ? tol : 0.5 * RES_session_linear(); }

// Keeps the worst status met so far: raising 3 to 1 leaves 3, raising 1 to 3 gives 3, and 5 is
// final.
void raise_status(int* status, int to)
{
    if (*status != 5 && *status < to) *status = to;
}

// A null box comes back as it is, since moving its `NULL_DOUBLE` bounds would turn it into
// something `is_null` no longer recognises.
box grown(box b, double by)
{
    if (is_null(b)) return b;
    b.x = {b.x.low - by, b.x.high + by};
    b.y = {b.y.low - by, b.y.high + by};
    b.z = {b.z.low - by, b.z.high + by};
    return b;
}

box point_box(vector p)
{
    box b = null_box;
    MAT_box_add_point(b, p);
    return b;
}

}  // namespace

// Compares each leg with the one before it through their dot product, so at least three points are
// needed. Legs (1,0,0) then (0,1,0) give d = 0, below 1 * 1 * `RES_angular`, hence a kink; legs
// (1,0,0) then (1,1,0) give d = 1 and pass on to the next pair.
bool BOX__control_polygon_has_kink(const vector* points, int n)
{
    if (n <= 2) return false;
    const double lin = RES_linear();
    const double ang = RES_angular();
    for (int i = 2; i < n; ++i) {
        const vector a = points[i] - points[i - 1];
        const vector b = points[i - 1] - points[i - 2];
        const double d = dot(a, b);
        // A clearly positive dot product means a turn of less than a right angle, so the two
        // square roots are spared.
        if (d >= 10.0 * lin) continue;
        const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
        // A leg no longer than the linear precision has no dependable direction and is not allowed
        // to signal a kink.
        if (la <= lin || lb <= lin) continue;
        if (d < la * lb * ang) return true;
    }
    return false;
}

namespace {

// The Cartesian control points of a B-curve.
std::vector<vector> control_points(const B_CURVE_s* curve)
{
    // Each early return hands back an empty list, which the kink test answers with false, so the
    // edge then goes to the ordinary curve box.
    std::vector<vector> points;
    const NURBS_CURVE_s* n = curve->nurbs;
    if (n == nullptr || n->bspline_vertices == nullptr) return points;
    const int dim = n->vertex_dim;
    const int count = QCU_b_curve_n_vertices(curve);
    if (dim < 3 || count <= 0) return points;
    points.reserve(count);
    const double* v = n->bspline_vertices->vertices;
    for (int i = 0; i < count; ++i) {
        const double* p = v + i * dim;
        // In a rational curve the last coordinate of each vertex is its weight, and the others are
        // stored multiplied by it. With `dim` 4, the vertex (2, 4, 6, 2) becomes the point (1, 2,
        // 3). A zero weight is replaced by 1 to avoid the division.
        const double w = n->rational && dim > 3 && p[dim - 1] != 0.0 ? p[dim - 1] : 1.0;
        points.push_back({p[0] / w, p[1] / w, p[2] / w});
    }
    return points;
}

// Along each model axis the box reaches the sum of the half lengths, each scaled by the size of
// its axis component there. Axes (0.6, 0.8, 0) with half length 5 and (-0.8, 0.6, 0) with half
// length 10 reach 0.6 * 5 + 0.8 * 10 = 11 in x and 0.8 * 5 + 0.6 * 10 = 10 in y.
box box_of_nabx(const nabx& n)
{
    box b;
    interval* sides[3] = {&b.x, &b.y, &b.z};
    const double centre[3] = {n.centre.x, n.centre.y, n.centre.z};
    for (int i = 0; i < 3; ++i) {
        // The nabx holds half side lengths along its axes, here x, y, z.
        double reach = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double c[3] = {n.axis[k].x, n.axis[k].y, n.axis[k].z};
            // The absolute value matters: an axis pointing the negative way extends the box just
            // as far, and signed terms would cancel.
            reach += std::fabs(c[i]) * n.half_length[k];
        }
        *sides[i] = {centre[i] - reach, centre[i] + reach};
    }
    return b;
}

const vector model_axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

// Tries the cheapest way first: the cached box, then the two end points of a line, then a regional
// box for a small kinked B-curve, and last the general curve box. Widening for tolerances comes
// after the curve box, so it applies whichever of the last two produced it.
box box_topol_edge(EDGE_s* edge, int* status)
{
    HALFEDGE_s* h = edge->halfedge;
    VERTEX_s* first = h != nullptr ? h->vertex : nullptr;
    VERTEX_s* second = h != nullptr && h->other != nullptr ? h->other->vertex : nullptr;
    if (edge->edge_box_tightness == 'T') return edge->edge_box;

    box result = null_box;
    MOD_unset_box(as_node(edge));

    // A straight edge between two vertices is the box of its ends.
    if (first != nullptr && first->point != nullptr && second != nullptr && second->point != nullptr &&
        edge->tolerance == NULL_DOUBLE && type_of(edge->curve) == LINE_nt) {
        MAT_box_add_point(result, first->point->pvec);
        MAT_box_add_point(result, second->point->pvec);
        MOD_set_box(as_node(edge), result, 'T');
        return result;
    }

    bool sense = true;
    cvec* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    cvec* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    const bounded_curve piece = QTP_simplest_bcurve_of_edge(&sense, start, end, edge, true);
    // A missing vertex is accepted here, but a vertex without a point is not. Returning before the
    // box is stored leaves the cache cleared, and status 1 lets the calling face go on with its
    // other edges.
    if (piece.start == nullptr || (first != nullptr && first->point == nullptr) ||
        (second != nullptr && second->point == nullptr)) {
        raise_status(status, 1);
        return null_box;
    }

    bool boxed = false;
    node* curve = piece.start->curve;
    if (type_of(curve) == B_CURVE_nt && QCU_b_curve_n_vertices(reinterpret_cast<B_CURVE_s*>(curve)) < 75) {
        const std::vector<vector> points = control_points(reinterpret_cast<B_CURVE_s*>(curve));
        if (BOX__control_polygon_has_kink(points.data(), int(points.size()))) {
            // Copies are parameterised because the call takes its ends by non-const pointer; the
            // ends in `piece` stay untouched for the general box below.
            cvec s = *piece.start, e = *piece.end;
            interval range = QCU_parameterise_b_curve(&s, &e);
            // The interval is in parameter order: a piece of a curve of
            // sense '-' runs downwards, from its end to its start, and one
            // whose high end lies below its low end wraps over the seam of
            // a periodic curve. Swapping the ends would box the rest of the
            // curve instead.
            if (range.low != NULL_DOUBLE && range.high != NULL_DOUBLE) {
                nabx n{};
                if (QCU_reg_nabx_bcurve(&n, curve, range, model_axes[0], model_axes[1], model_axes[2]) == 0) {
                    result = box_of_nabx(n);
                    boxed = true;
                }
            }
        }
    }
    // Reached for other curve types, for B-curves with 75 or more control points or no kink, and
    // when the regional box could not be made.
    if (!boxed) {
        cvec s = *piece.start, e = *piece.end;
        QCU_box(&result, &s, &e, false);
    }

    // One tolerance on the edge or on either end is enough to widen all three parts, the ones
    // without a tolerance using the default.
    const bool tolerant = edge->tolerance != NULL_DOUBLE || (first != nullptr && first->tolerance != NULL_DOUBLE) ||
                          (second != nullptr && second->tolerance != NULL_DOUBLE);
    if (tolerant) {
        // An edge tolerance of 0.01 moves each side of the box outwards by 0.05.
        result = grown(result, 5.0 * tolerance_or_default(edge->tolerance));
        for (VERTEX_s* v : {first, second}) {
            // A closed edge has the same vertex at both ends, which needs adding only once.
            if (v == nullptr || (v == second && second == first)) continue;
            const box around = v->point != nullptr ? grown(point_box(v->point->pvec), 5.0 * tolerance_or_default(v->tolerance))
                                                   : null_box;
            MAT_box_unite(result, around);
        }
    }
    // The status belongs to the whole request, so it may already be 5 because of a face boxed
    // before this edge.
    if (*status != 5) MOD_set_box(as_node(edge), result, 'T');
    else MOD_unset_box(as_node(edge));
    return result;
}

// Entities without a tolerance count with the default, so a face with ordinary edges answers half
// the session precision, and a face without loops answers 0. A chain that runs past the guard ends
// the search with the largest value found so far.
double maximum_boundary_tolerance(FACE_s* face)
{
    double largest = 0.0;
    int guard = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        HALFEDGE_s* h = loop->halfedge;
        HALFEDGE_s* first = h;
        while (h != nullptr) {
            if (++guard > 1000000) return largest;
            if (h->edge != nullptr) largest = std::max(largest, tolerance_or_default(h->edge->tolerance));
            if (h->vertex != nullptr) largest = std::max(largest, tolerance_or_default(h->vertex->tolerance));
            h = h->forward;
            if (h == first) break;
        }
    }
    return largest;
}

box widened_by_boundary_tolerance(box b, FACE_s* face)
{
    const double t = maximum_boundary_tolerance(face);
    // The default of half the session precision stays below this limit, so only a face with a
    // really tolerant edge or vertex is widened. The growth is the tolerance itself, not five
    // times it as for an edge's box.
    return t > RES_session_linear() ? grown(b, t) : b;
}

// Samples two control polygons through the middle of the net instead of testing every row. With 5
// vertices in u and 4 in v, it takes the four points at u index 2, then the five at v index 2. A
// direction with two vertices or fewer cannot bend and is skipped.
bool b_surface_has_kink(B_SURFACE_s* surface)
{
    const int nu = QSU_b_surf_n_u_vertices(surface), nv = QSU_b_surf_n_v_vertices(surface);
    std::vector<vector> points;
    if (nv > 2) {
        const int m = nu / 2;
        points.resize(nv);
        for (int j = 0; j < nv; ++j) QSU_b_surf_vertex(&points[j], surface, m, j);
        if (BOX__control_polygon_has_kink(points.data(), nv)) return true;
    }
    if (nu > 2) {
        const int m = nv / 2;
        points.resize(nu);
        for (int i = 0; i < nu; ++i) QSU_b_surf_vertex(&points[i], surface, i, m);
        if (BOX__control_polygon_has_kink(points.data(), nu)) return true;
    }
    return false;
}

// Only a warning, because the caller leaves `boundary_pass` set and the face is then boxed from
// its edges.
void report_regional_failure(node* surface)
{
    ERR_report(module_name, file_label, "box_face", ERR_warning, 0,
               "Couldn't box face on : $node using regional method", surface);
}

box box_face(FACE_s* face, int* status)
{
    if (face->face_box_tightness == 'T') return face->face_box;
    // The loose bound must be copied before the cache is cleared on the way to the new box.
    const box loose = face->face_box_tightness == 'L' ? face->face_box : null_box;
    box result = null_box;
    MOD_unset_box(as_node(face));
    // `boundary_pass` asks for the boxes of the edges and isolated vertices; `complete` asks for
    // the face's extremes on top of them. A branch that boxes the surface region itself clears
    // both, while a failed regional attempt leaves both set.
    bool complete = true;
    bool boundary_pass = true;
    node* surface = face->surface;

    if (surface == nullptr) {
        complete = false;
        if (*status == 0) *status = 1;
    } else {
        const int kind = type_of(surface);
        const bool kink = kind == B_SURFACE_nt && b_surface_has_kink(reinterpret_cast<B_SURFACE_s*>(surface));
        const int ruled = QSU_surface_is_ruled(surface);
        if (ruled == 0) {
            complete = false;
        } else if (kind == B_SURFACE_nt && kink) {
            auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
            // Knot counts of 10 and 12 give 9 * 11 = 99 spans and are accepted; 11 and 11 give
            // 100, and the face is boxed from its boundary and extremes without a warning.
            const int spans = (QSU_b_surf_n_u_knots(b) - 1) * (QSU_b_surf_n_v_knots(b) - 1);
            if (spans <= 99) {
                interval u = null_interval, v = null_interval;
                nabx n{};
                // The axes are set before the call because, unlike the curve builder, this one is
                // not passed them as arguments.
                n.axis[0] = model_axes[0];
                n.axis[1] = model_axes[1];
                n.axis[2] = model_axes[2];
                if (QTP_parameter_box(&u, &v, as_node(face), 1, nullptr) == 1 &&
                    QSU_reg_nabx_bsurf(&n, surface, u, v) == 0) {
                    result = widened_by_boundary_tolerance(box_of_nabx(n), face);
                    complete = false;
                    boundary_pass = false;
                } else {
                    report_regional_failure(surface);
                }
            }
        } else if (kind == B_SURFACE_nt || kind == SPUN_SURF_nt || kind == PE_SURF_nt) {
            interval u = null_interval, v = null_interval;
            box region = null_box;
            if (QTP_parameter_box(&u, &v, as_node(face), 1, nullptr) == 1 &&
                QSU_reg_box(&region, nullptr, surface, u, v, 0) == 0) {
                result = widened_by_boundary_tolerance(region, face);
                complete = false;
                boundary_pass = false;
            } else {
                report_regional_failure(surface);
            }
        } else if (QTP_face_whole_surface(face)) {
            if (QSU_box(&result, surface) == 2) {
                ERR_report(module_name, file_label, "box_face", ERR_warning, 0, "Couldn't box surface : $node ",
                           surface);
                // Status 5 goes with the size box, which keeps it out of the cache and lets a
                // request for this face alone still receive it.
                result = RES_size_box();
                *status = 5;
            }
            complete = false;
            boundary_pass = false;
        }
    }

    if (boundary_pass) {
        int guard = 0;
        for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
            HALFEDGE_s* first = loop->halfedge;
            HALFEDGE_s* h = first;
            while (h != nullptr) {
                if (++guard > 1000000) break;
                // A halfedge without an edge stands for an isolated vertex, so the vertex's point
                // is boxed instead. It is grown only if it has a tolerance of its own; no default
                // applies here.
                if (h->edge != nullptr) {
                    MAT_box_unite(result, box_topol_edge(h->edge, status));
                } else if (h->vertex == nullptr || h->vertex->point == nullptr) {
                    raise_status(status, 3);
                } else {
                    box around = point_box(h->vertex->point->pvec);
                    if (h->vertex->tolerance != NULL_DOUBLE) around = grown(around, 5.0 * h->vertex->tolerance);
                    MAT_box_unite(result, around);
                }
                h = h->forward;
                if (h == first) break;
            }
        }
        // From status 3 on, the box is given up and the cache stays cleared.
        if (*status >= 3) return null_box;
    }

    box both = null_box;
    // A loose box can only trim the result: x from 0 to 10 against a loose 2 to 12 becomes 2 to
    // 10. When the intersection answers false, the computed box is kept.
    if (!is_null(loose) && MAT_box_intersect(both, result, loose)) result = both;
    // Edges alone can miss a bulge: a hemisphere of radius 1 bounded by its circle at z = 0 has a
    // flat boundary box, although the face reaches z = 1. The scope releases the temporaries of
    // this search.
    if (complete) {
        const DS_temp_scope frame;
        QSU_face_box_by_extremes(&result, face, &loose);
    }
    // Nothing bounded the face: it has a surface but no loops, and no branch above found a box.
    if (is_null(result) && face->loop == nullptr && surface != nullptr && *status == 0) *status = 5;
    if (*status <= 2) MOD_set_box(as_node(face), result, 'T');
    else MOD_unset_box(as_node(face));
    return result;
}

// Nothing is cached for the shell itself; repeated requests gain from the boxes cached on its
// faces and edges.
box box_shell(SHELL_s* shell, int* status)
{
    box result = null_box;
    const REGION_s* region = shell->region;
    const BODY_s* body = region != nullptr ? region->body : nullptr;
    if (body != nullptr && (body->body_type == 2 || body->body_type == 6)) {
        // A shell with a vertex is just that point, and its edges are not looked at.
        if (shell->vertex != nullptr) {
            if (shell->vertex->point != nullptr) MAT_box_add_point(result, shell->vertex->point->pvec);
        } else {
            int guard = 0;
            for (EDGE_s* e = shell->edge; e != nullptr && ++guard < 10000000; e = e->next)
                MAT_box_unite(result, box_topol_edge(e, status));
        }
    }
    int guard = 0;
    for (FACE_s* f = shell->front_face; f != nullptr && ++guard < 10000000; f = f->next_front)
        MAT_box_unite(result, box_face(f, status));
    guard = 0;
    for (FACE_s* f = shell->face; f != nullptr && ++guard < 10000000; f = f->next) {
        // A face with both sides in this shell was already boxed by the walk over the front faces.
        if (f->shell == f->front_shell) continue;
        MAT_box_unite(result, box_face(f, status));
    }
    return result;
}

box box_region(REGION_s* region, int* status)
{
    // The first region in the body's list is reported, but it is still boxed like the others.
    if (region->body != nullptr && region->body->region == region)
        ERR_report(module_name, file_label, "box_region", ERR_warning, 0, "Boxing outer region of body");
    box result = null_box;
    int guard = 0;
    for (SHELL_s* s = region->shell; s != nullptr && ++guard < 10000000; s = s->next)
        MAT_box_unite(result, box_shell(s, status));
    return result;
}

box box_body(BODY_s* body, int* status)
{
    if (body->body_box_tightness == 'T') {
        // A body stored with a null box must answer status 2 on later requests too, as it did when
        // the box was computed.
        if (is_null(body->body_box)) raise_status(status, 2);
        return body->body_box;
    }
    box result = null_box;
    MOD_unset_box(as_node(body));
    if (body->body_type == 2 || body->body_type == 6) {
        // One guard counts regions, shells and edges together, so it bounds the whole nested walk
        // and not each chain separately.
        int guard = 0;
        for (REGION_s* r = body->region; r != nullptr && ++guard < 10000000; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr && ++guard < 10000000; s = s->next) {
                if (s->vertex != nullptr) {
                    if (s->vertex->point != nullptr) MAT_box_add_point(result, s->vertex->point->pvec);
                } else {
                    for (EDGE_s* e = s->edge; e != nullptr && ++guard < 10000000; e = e->next)
                        MAT_box_unite(result, box_topol_edge(e, status));
                }
            }
    }
    int guard = 0;
    // Only the `face` chains are followed here, whereas `box_shell` also walks `front_face` for a
    // shell on its own.
    for (REGION_s* r = body->region; r != nullptr && ++guard < 10000000; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && ++guard < 10000000; s = s->next)
            for (FACE_s* f = s->face; f != nullptr && ++guard < 10000000; f = f->next) {
                const box b = box_face(f, status);
                // One failed face fails the body at once; the body's cache was cleared above and
                // stays so.
                if (*status >= 3) return null_box;
                MAT_box_unite(result, b);
            }
    if ((body->region == nullptr || body->region->shell == nullptr) && is_null(result)) raise_status(status, 2);
    if (*status <= 2) MOD_set_box(as_node(body), result, 'T');
    else MOD_unset_box(as_node(body));
    return result;
}

// Carries the running box, the body count and the status between calls of `box_instanced_body`,
// which receives it through its untyped `data` pointer.
struct assembly_walk {
    int bodies = 0;
    box accumulated = null_box;
    int status = 0;
};

int box_instanced_body(BODY_s* body, TRANSFORM_s* transform, void* data)
{
    auto* walk = static_cast<assembly_walk*>(data);
    ++walk->bodies;
    // A body instanced several times is computed once and then read from its cache. `b` is a copy,
    // so the transform below moves this instance only and not the cached box.
    box b = box_body(body, &walk->status);
    if (walk->status > 2) return 3;  // stops the walk: the assembly fails
    // A null box is not transformed, since its bounds are markers and not coordinates.
    if (transform != nullptr && !is_null(b)) GTR_transform_box(b, transform);
    MAT_box_unite(walk->accumulated, b);
    return 0;
}

box box_assembly(ASSEMBLY_s* assembly, int* status)
{
    MOD_unset_box(as_node(assembly));
    assembly_walk walk;
    const int stopped = MOD_apply_to_instanced_bodies(as_node(assembly), 0, box_instanced_body, &walk);
    // Any body failure becomes status 5 for the assembly, whatever the body's own status was.
    // Statuses 1 and 2 pass through, so an assembly with one empty body still gets the box of the
    // others.
    if (stopped != 0 || walk.status > 2) {
        *status = 5;
        return null_box;
    }
    // The count, not a null box, tells an assembly without bodies from one whose bodies are all
    // empty.
    if (walk.bodies == 0) {
        *status = 4;
        return null_box;
    }
    *status = walk.status;
    MOD_set_box(as_node(assembly), walk.accumulated, 'T');
    return walk.accumulated;
}

}  // namespace

int BOX_topol_item(box* out, node* entity, int force_recalc)
{
    if (force_recalc != 0)
        ERR_report(module_name, file_label, "BOX_topol_item", ERR_mild_interface, 0, "Force_recalc not supported - ignored");
    *out = null_box;
    // A single status is shared by everything boxed in this request, down to the last edge.
    int status = 0;
    switch (type_of(entity)) {
    case ASSEMBLY_nt: *out = box_assembly(reinterpret_cast<ASSEMBLY_s*>(entity), &status); break;
    case BODY_nt: *out = box_body(reinterpret_cast<BODY_s*>(entity), &status); break;
    case SHELL_nt: *out = box_shell(reinterpret_cast<SHELL_s*>(entity), &status); break;
    case FACE_nt: *out = box_face(reinterpret_cast<FACE_s*>(entity), &status); break;
    case EDGE_nt: *out = box_topol_edge(reinterpret_cast<EDGE_s*>(entity), &status); break;
    case REGION_nt: *out = box_region(reinterpret_cast<REGION_s*>(entity), &status); break;
    default: return 5;
    }
    // Statuses 1 and 2 keep whatever box was found; from 3 on the caller gets a null box.
    if (status > 2) {
        // A face whose surface cannot be boxed hands the size box back.
        if (!(status == 5 && type_of(entity) == FACE_nt)) *out = null_box;
    }
    return status;
}
