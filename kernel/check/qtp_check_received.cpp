// QTP_CHECK_RECEIVED: the checks a received body passes before it is
// faceted, so that invalid geometry is refused by name instead of being
// faceted into an unsound or wrong mesh.
//
// The pass runs, on each body, from the cheapest test to the dearest, and
// stops at the first fault (a caller that heals may take the measured gaps
// of exact edges instead: the pass then goes on to the end of the step
// that found them, so that the gaps of a step are gathered in one pass):
//   1. tolerances in proportion to the body (a vertex, edge or face whose
//      tolerance would swallow the whole body);
//   2. the blend data the faceter branches on (a radius that is no radius,
//      a blend type of no known kind);
//   3. the geometry checker on every face's surface and every edge's curve
//      (a tolerant edge: its fins' curves), self-intersection tests as the
//      session's switch asks; a B-spline over a knot range the modeller
//      does not resolve, whether the face's or edge's own geometry or one
//      it is built on (a sweep's section, a spun profile), is refused,
//      naming the bound;
//   4. surfaces that meet or fold over themselves where a face uses them:
//      the whole of a spindle torus, a spun surface whose normal flips
//      along its profile;
//   5. every edge on its own, its fin curves compared (an exact edge whose
//      curve misses its vertices is refused with the distance, to be
//      healed when a heal covers the gap; only when the gap cannot be
//      measured is it left to the faceter, which leaves the faces at it out
//      and says so; not one whose curve has no parameter there);
//   6. every face on its own: vertices on its surface, its edges (whole,
//      or at sampled points on swept, spun, offset and blend surfaces),
//      clashes of its edges, the order of edges at each vertex and the
//      loops;
//   7. each face on a B-surface against the body's other faces.
// It changes nothing that a face, edge or surface shows: the face check
// puts back the face's cached box and parameter marks, and temporary
// memory goes with the pass's frame. A failure of another module inside a
// check (a service that cannot decide), or a geometry check that could not
// test its geometry, leaves the body unjudged by that check: the pass never
// refuses a body because it could not test it.
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/check/mnd.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK_RECEIVED";

// Bound of the walks round loops and halfedge rings.
constexpr int ring_cap = 1 << 20;

// The blend types a rolling-ball blend surface may carry: offset,
// approximate and exact rolling ball, chamfer, variable radius, cliff edge.
constexpr char known_blend_types[] = "OPRCVE";

node* as_node(void* p) { return static_cast<node*>(p); }

int node_id_of(node* n)
{
    switch (DS_node_type(n)) {
    case FACE_nt: return reinterpret_cast<FACE_s*>(n)->node_id;
    case EDGE_nt: return reinterpret_cast<EDGE_s*>(n)->node_id;
    case VERTEX_nt: return reinterpret_cast<VERTEX_s*>(n)->node_id;
    default: return 0;
    }
}

const char* kind_of(node* n)
{
    switch (DS_node_type(n)) {
    case FACE_nt: return "face";
    case EDGE_nt: return "edge";
    case VERTEX_nt: return "vertex";
    case BODY_nt: return "body";
    default: return "entity";
    }
}

// The body's faces (region by region, shell by shell), edges (those of the
// faces' loops in loop order, then the wire edges of the shells) and the
// vertices of the faces' loops, each once.
struct body_walk {
    std::vector<FACE_s*> faces;
    std::vector<EDGE_s*> edges;
    std::vector<VERTEX_s*> vertices;
    // Per face, one and one for each loop and halfedge: its share of the
    // face checks' work.
    std::vector<double> face_weights;

    explicit body_walk(BODY_s* body)
    {
        std::unordered_set<const void*> seen;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    faces.push_back(f);
                    double& weight = face_weights.emplace_back(1.0);
                    for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                        weight += 1.0;
                        HALFEDGE_s* h = l->halfedge;
                        for (int n = 0; h != nullptr && n < ring_cap; ++n) {
                            weight += 1.0;
                            if (h->edge != nullptr && seen.insert(h->edge).second) edges.push_back(h->edge);
                            if (h->vertex != nullptr && seen.insert(h->vertex).second) vertices.push_back(h->vertex);
                            h = h->forward;
                            if (h == l->halfedge) break;
                        }
                    }
                }
                for (EDGE_s* e = s->edge; e != nullptr; e = e->next)
                    if (seen.insert(e).second) edges.push_back(e);
            }
    }
};

// The pass's state for one body: the first fault found, and whether a gap
// was taken by the caller's taker (the pass then ends with the step that
// took it, the body unjudged past it).
struct pass {
    QTP_received_fault* fault;
    const QTP_received_gap_taker* taker = nullptr;
    bool found = false;
    bool taken = false;

    // Offers the measured gap just refused to the taker: true when taken,
    // the fault then cleared for the pass to go on.
    bool offer()
    {
        if (taker == nullptr || !*taker || !(*taker)(*fault)) return false;
        taken = true;
        found = false;
        *fault = QTP_received_fault{};
        return true;
    }

    bool refuse(node* entity, node* geometry, int gch_fault, int status, const char* text, EDGE_s* edge = nullptr)
    {
        found = true;
        fault->edge_id = edge != nullptr ? edge->node_id : 0;
        fault->edge = edge;
        fault->entity = entity;
        fault->kind = kind_of(entity);
        fault->node_id = node_id_of(entity);
        fault->geometry = geometry;
        fault->geometry_type = geometry != nullptr ? DS_node_type(geometry) : 0;
        fault->gch_fault = gch_fault;
        fault->status = status;
        fault->text = text;
        return false;
    }
};

// The geometry checker's fault 1: the check could not test what it was
// asked to (a self-intersection search or a smoothness search that did not
// run), which says nothing about the geometry.
constexpr int gch_not_tested = 1;

// A check run under the trap; a failure of another module inside it, and a
// check that could not test its geometry, count as no finding (0).
int trapped(const char* routine, const std::function<bool(vector*)>& check)
{
    const int code = ERR_protect([&] { return GCH_run_check(module_name, routine, check, nullptr); },
                                 [](const ERR_record&) { return 0; });
    return code == gch_not_tested ? 0 : code;
}

// Step 1: a tolerance larger than the body's whole box.
bool tolerances_in_proportion(pass& p, BODY_s* body, const body_walk& walk)
{
    double largest = 0.0;
    node* widest = nullptr;
    const auto consider = [&](double tolerance, node* entity) {
        if (tolerance != NULL_DOUBLE && tolerance > largest) {
            largest = tolerance;
            widest = entity;
        }
    };
    for (FACE_s* f : walk.faces) consider(f->tolerance, as_node(f));
    for (EDGE_s* e : walk.edges) consider(e->tolerance, as_node(e));
    for (VERTEX_s* v : walk.vertices) consider(v->tolerance, as_node(v));
    if (widest == nullptr) return true;
    // Only a body that has tolerances is measured: by its vertices' points
    // when it has two or more, else by its box (which tolerances do not
    // widen when there are no vertices to carry them); a body too
    // degenerate to measure is left to the other checks.
    box b{};
    if (walk.vertices.size() >= 2) {
        b = {{NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};
        bool first = true;
        for (VERTEX_s* v : walk.vertices) {
            if (v->point == nullptr) continue;
            const vector q = v->point->pvec;
            if (first) b = {{q.x, q.x}, {q.y, q.y}, {q.z, q.z}};
            b.x = {std::fmin(b.x.low, q.x), std::fmax(b.x.high, q.x)};
            b.y = {std::fmin(b.y.low, q.y), std::fmax(b.y.high, q.y)};
            b.z = {std::fmin(b.z.low, q.z), std::fmax(b.z.high, q.z)};
            first = false;
        }
    } else {
        const int measured = ERR_protect([&] { return BOX_topol_item(&b, as_node(body), 0); },
                                         [](const ERR_record&) { return 1; });
        if (measured != 0) return true;
    }
    if (b.x.low == NULL_DOUBLE) return true;
    const double dx = b.x.high - b.x.low, dy = b.y.high - b.y.low, dz = b.z.high - b.z.low;
    const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (largest <= diagonal) return true;
    return p.refuse(widest, nullptr, 0, 0, "tolerance larger than the whole body");
}

// Step 2: a blend's radius and type.
bool blend_data_sound(pass& p, FACE_s* face)
{
    node* s = face->surface;
    if (s == nullptr || DS_node_type(s) != BLENDED_EDGE_nt) return true;
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(s);
    bool known = false;
    for (const char* t = known_blend_types; *t != '\0'; ++t) known = known || blend->blend_type == *t;
    if (!known) return p.refuse(as_node(face), s, 93, 0, nullptr);
    // A cliff-edge blend keeps a zero range on its cliff side by design.
    const bool rolling_ball = blend->blend_type != 'E' && blend->blend_type != 'C';
    if (rolling_ball && (!(std::fabs(blend->range[0]) > RES_linear()) || !(std::fabs(blend->range[1]) > RES_linear())))
        return p.refuse(as_node(face), s, 14, 0, nullptr);
    // The thumb weights play no part in evaluation: whatever they hold,
    // the blend is faceted as it evaluates. A weight that is not positive
    // and finite is noted.
    for (double w : blend->thumb_weight)
        if (!(w > 0.0) || !std::isfinite(w)) {
            ERR_report(module_name, file_label, "QTP_check_received_body", ERR_warning, 0,
                       "$=node: blend thumb weight $f not used", as_node(face), w);
            break;
        }
    return true;
}

// The checker's tests of a B-spline's knot spans and of its derivatives'
// lengths are absolute, fitted to knots that span about a unit: knots of a
// range far from that (0 to 1e5, or 0 to 1e-9) can make a small flat sheet
// or a straight curve look degenerate or its knots look coincident, though
// the range leaves the shape as it is. Such a B-surface or B-curve is
// checked as a temporary twin with each direction's knots mapped onto 0 to
// 1: the same net, shape and self-intersections, under a parameterisation
// the tests resolve.
constexpr double unit_range_low = 1e-3, unit_range_high = 1e3;

bool near_unit_range(const KNOT_SET_s* set, int n_knots)
{
    if (set == nullptr || n_knots < 2) return true;
    const double range = set->knots[n_knots - 1] - set->knots[0];
    return !(range > 0.0) || (range >= unit_range_low && range <= unit_range_high);
}

void map_onto_unit_range(KNOT_SET_s* set, int n_knots)
{
    double* k = set->knots;
    const double low = k[0], range = k[n_knots - 1] - k[0];
    for (int i = 0; i < n_knots; ++i) k[i] = (k[i] - low) / range;
    k[n_knots - 1] = 1.0;
}

node* unit_knot_twin_of(node* geometry)
{
    switch (DS_node_type(geometry)) {
    case B_SURFACE_nt: {
        const NURBS_SURF_s* n = reinterpret_cast<B_SURFACE_s*>(geometry)->nurbs;
        if (n == nullptr || (near_unit_range(n->u_knots, n->n_u_knots) && near_unit_range(n->v_knots, n->n_v_knots)))
            return geometry;
        auto* twin = reinterpret_cast<B_SURFACE_s*>(GDS_copy_with_dependents(geometry, DS_temporary));
        // The cached data holds the original's ranges: the twin makes its own.
        twin->data = nullptr;
        if (!near_unit_range(twin->nurbs->u_knots, twin->nurbs->n_u_knots))
            map_onto_unit_range(twin->nurbs->u_knots, twin->nurbs->n_u_knots);
        if (!near_unit_range(twin->nurbs->v_knots, twin->nurbs->n_v_knots))
            map_onto_unit_range(twin->nurbs->v_knots, twin->nurbs->n_v_knots);
        return as_node(twin);
    }
    case B_CURVE_nt: {
        const NURBS_CURVE_s* n = reinterpret_cast<B_CURVE_s*>(geometry)->nurbs;
        if (n == nullptr || near_unit_range(n->knots, n->n_knots)) return geometry;
        auto* twin = reinterpret_cast<B_CURVE_s*>(GDS_copy_with_dependents(geometry, DS_temporary));
        twin->data = nullptr;
        map_onto_unit_range(twin->nurbs->knots, twin->nurbs->n_knots);
        return as_node(twin);
    }
    default: return geometry;
    }
}

// The twin, or the geometry itself where none is needed or it cannot be
// made (in the pass's frame; temporary data is never held by the span
// cache).
node* unit_knot_twin(node* geometry)
{
    return ERR_protect([&] { return unit_knot_twin_of(geometry); }, [&](const ERR_record&) { return geometry; });
}

// Bound of the walk down the geometry a surface or curve is built on (the
// receive holds offset chains far shorter).
constexpr int dependent_depth_cap = 64;

// The checker asks every swept surface for a unit sweep, those under an
// offset or another surface built on them too; a sweep of any other
// length is the same surface. Where one lies under the checked geometry,
// a temporary twin of the geometry and all it is built on is checked, each
// sweep in it made unit (its direction kept; a sweep of no length is left
// for the checker to refuse).
double sweep_length(const SWEPT_SURF_s* swept)
{
    const vector w = swept->sweep;
    return std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
}

bool sweep_unit(const SWEPT_SURF_s* swept)
{
    const double length = sweep_length(swept);
    return !(length > RES_linear()) || !std::isfinite(length) || std::fabs(length - 1.0) <= 1e-12;
}

// Each geometry node once, the geometry itself included, to the walk's
// depth bound; stops when `visit` answers true.
bool any_built_on(node* geometry, const std::function<bool(node*)>& visit)
{
    std::unordered_set<const void*> seen;
    const std::function<bool(node*, int)> walk = [&](node* g, int depth) {
        if (g == nullptr || depth > dependent_depth_cap || !seen.insert(g).second) return false;
        if (visit(g)) return true;
        const int type = DS_node_type(g);
        const int n = GDS_n_dependents(g);
        for (int i = 1; i <= n; ++i)
            if (walk(GDS_read_nth_dependent(g, type, i), depth + 1)) return true;
        return false;
    };
    return walk(geometry, 0);
}

node* unit_sweep_twin_of(node* geometry)
{
    const auto non_unit = [](node* g) {
        return DS_node_type(g) == SWEPT_SURF_nt && !sweep_unit(reinterpret_cast<const SWEPT_SURF_s*>(g));
    };
    if (!any_built_on(geometry, non_unit)) return geometry;
    node* twin = GDS_copy_with_dependents(geometry, DS_temporary);
    any_built_on(twin, [&](node* g) {
        if (!non_unit(g)) return false;
        auto* swept = reinterpret_cast<SWEPT_SURF_s*>(g);
        const double length = sweep_length(swept);
        swept->sweep = {swept->sweep.x / length, swept->sweep.y / length, swept->sweep.z / length};
        swept->scale = NULL_DOUBLE;
        return false;
    });
    return twin;
}

// The twin, or the geometry itself where none is needed or it cannot be
// made.
node* unit_sweep_twin(node* geometry)
{
    return ERR_protect([&] { return unit_sweep_twin_of(geometry); }, [&](const ERR_record&) { return geometry; });
}

// The faceter walks a swept face along its section's parameter: a section
// whose knots span less than this (a sound curve under another
// parameterisation) leaves the face, and faces beside it, unfaceted, though
// the checker passes it. A spun profile is faceted over any knot range the
// modeller resolves.
constexpr double faceted_section_range_low = 1e-6;

constexpr const char* faceted_section_range_text =
    "a knot range below 1e-6, which the faceter does not resolve across a swept surface";

// A B-spline over knots the modeller does not resolve: the line names the
// bound (`BGE_usable_knot_range_low` and `_high`).
constexpr const char* knot_range_text = "a knot range outside 1e-9 to 1e5, which the modeller does not resolve";

bool knot_range_usable(node* geometry)
{
    switch (DS_node_type(geometry)) {
    case B_SURFACE_nt: return BGE_nurbs_surf_range_usable(reinterpret_cast<B_SURFACE_s*>(geometry)->nurbs);
    case B_CURVE_nt: return BGE_nurbs_curve_range_usable(reinterpret_cast<B_CURVE_s*>(geometry)->nurbs);
    default: return true;
    }
}

// What a dependent is to the geometry built on it, in a user's words.
const char* dependent_role(int owner_type, int n)
{
    switch (owner_type) {
    case SWEPT_SURF_nt: return "section";
    case SPUN_SURF_nt: return "profile";
    case OFFSET_SURF_nt: return "base surface";
    case TRIMMED_CURVE_nt: return "basis curve";
    case SP_CURVE_nt: return n == 1 ? "surface" : "parameter curve";
    case OFFSET_CURVE_nt: return n == 1 ? "surface" : "curve";
    case INTERSECTION_nt: return "surface";
    case BLENDED_EDGE_nt: return n <= 2 ? "support" : n == 3 ? "spine" : "boundary";
    case PIPE_nt: return "spine";
    default: return "defining geometry";
    }
}

// Step 3: the geometry checker on each surface and curve once.
struct geometry_checks {
    pass& p;
    int level;
    std::unordered_set<const void*> checked;
    // The geometry whose knot ranges have been looked at, dependents and all.
    std::unordered_set<const void*> ranged;

    // Whether every B-curve and B-surface the geometry is built on, itself
    // included (a swept surface's section, a spun surface's profile, the
    // surface under an offset, an SP-curve's surface and curve, a blend's
    // supports and spine, and so on down), spans a knot range the modeller
    // resolves; the first that does not is refused under the owner.
    bool knot_ranges_usable(node* owner, node* geometry)
    {
        struct found {
            node* b_spline = nullptr;
            int depth = 0;
            const char* role = nullptr;
        } first;
        const std::function<bool(node*, int, const char*)> walk = [&](node* g, int depth, const char* role) {
            if (g == nullptr || depth > dependent_depth_cap || !ranged.insert(g).second) return true;
            if (!knot_range_usable(g)) {
                first = {g, depth, role};
                return false;
            }
            const int type = DS_node_type(g);
            const int n = GDS_n_dependents(g);
            for (int i = 1; i <= n; ++i)
                if (!walk(GDS_read_nth_dependent(g, type, i), depth + 1, dependent_role(type, i))) return false;
            return true;
        };
        const bool usable = ERR_protect([&] { return walk(geometry, 0, nullptr); }, [](const ERR_record&) { return true; });
        if (usable) return true;
        // The basis of the receive's own bound of an edge's curve is the
        // curve the file holds: it is named as the edge's.
        const bool own = first.depth == 0 || (first.depth == 1 && DS_node_type(geometry) == TRIMMED_CURVE_nt);
        p.refuse(owner, geometry, 0, 0, knot_range_text);
        if (!own) {
            p.fault->under = first.b_spline;
            p.fault->under_role = first.role;
            p.fault->under_directly = first.depth == 1;
        }
        return false;
    }

    // A swept surface's B-curve section spans a knot range the faceter
    // resolves; one that does not is refused under the owner, naming it.
    bool section_faceted(node* owner, node* s)
    {
        if (DS_node_type(s) != SWEPT_SURF_nt) return true;
        node* section = reinterpret_cast<const SWEPT_SURF_s*>(s)->section;
        if (section == nullptr || DS_node_type(section) != B_CURVE_nt) return true;
        const NURBS_CURVE_s* n = reinterpret_cast<B_CURVE_s*>(section)->nurbs;
        if (n == nullptr || n->knots == nullptr || n->n_knots < 2) return true;
        const double range = n->knots->knots[n->n_knots - 1] - n->knots->knots[0];
        if (!(range < faceted_section_range_low)) return true;
        p.refuse(owner, s, 0, 0, faceted_section_range_text);
        p.fault->under = section;
        p.fault->under_role = "section";
        p.fault->under_directly = true;
        return false;
    }

    bool surface(node* owner, node* s)
    {
        if (s == nullptr || !checked.insert(s).second) return true;
        node* checked_form = s;
        if (DS_node_type(s) == SWEPT_SURF_nt) {
            // The sweep is any vector of some length: the surface is the
            // section moved along it. The checker asks for a unit sweep,
            // so a temporary twin with the sweep's direction is checked.
            const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(s);
            const vector w = swept->sweep;
            const double length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
            if (!(length > RES_linear()) || !std::isfinite(length))
                return p.refuse(owner, s, 0, 0, "a sweep of no length");
            checked_form = as_node(GDS_create_swept_surf(swept->section, {w.x / length, w.y / length, w.z / length},
                                                         swept->sense, DS_temporary));
        }
        if (!knot_ranges_usable(owner, s)) return false;
        if (!section_faceted(owner, s)) return false;
        checked_form = unit_sweep_twin(unit_knot_twin(checked_form));
        const int code =
            trapped("check_surface", [&](vector* at) { return GCH_check_surface(at, checked_form, level); });
        return code == 0 || p.refuse(owner, s, code, 0, nullptr);
    }

    bool curve(node* owner, node* c)
    {
        if (c == nullptr || !checked.insert(c).second) return true;
        if (!knot_ranges_usable(owner, c)) return false;
        node* checked_form = unit_sweep_twin(unit_knot_twin(c));
        const int code =
            trapped("check_curve", [&](vector* at) { return GCH_check_curve(at, checked_form, level); });
        return code == 0 || p.refuse(owner, c, code, 0, nullptr);
    }

    bool edge(EDGE_s* e)
    {
        if (e->tolerance == NULL_DOUBLE) return curve(as_node(e), e->curve);
        HALFEDGE_s* h = e->halfedge;
        for (int n = 0; h != nullptr && n < ring_cap; ++n) {
            if (h->loop != nullptr && !curve(as_node(e), h->curve)) return false;
            h = h->other;
            if (h == e->halfedge) break;
        }
        return true;
    }
};

// Step 4: a face that uses the whole of a torus whose tube passes through
// its axis (minor radius above the major) covers the surface where it
// meets itself.
bool whole_surface_not_self_intersecting(pass& p, FACE_s* face)
{
    if (face->loop != nullptr || face->surface == nullptr || DS_node_type(face->surface) != TORUS_nt) return true;
    const auto* torus = reinterpret_cast<const TORUS_s*>(face->surface);
    if (torus->major_radius > 0.0 && torus->minor_radius >= torus->major_radius - RES_linear())
        return p.refuse(as_node(face), face->surface, 129, 0, nullptr);
    return true;
}

// Step 4, spun surfaces: the surface's normal along its profile, the
// profile's tangent across the direction in which the profile turns,
// sampled over the profile's used range. On a sound spun surface it turns
// smoothly; where it flips from one sample to the next the surface folds
// back over itself (a profile crossing the axis, or turning about an axis
// across its own plane). Samples on the axis, where the normal is not
// defined, are passed over.
bool spun_surface_does_not_fold(pass& p, FACE_s* face)
{
    node* s = face->surface;
    if (s == nullptr || DS_node_type(s) != SPUN_SURF_nt) return true;
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(s);
    node* profile = spun->profile;
    if (profile == nullptr) return true;
    QCU_p_space_class space{};
    space.range = {NULL_DOUBLE, NULL_DOUBLE};
    QCU_classify_p_space(&space, profile);
    double low = spun->start_param != NULL_DOUBLE ? spun->start_param : space.range.low;
    double high = spun->end_param != NULL_DOUBLE ? spun->end_param : space.range.high;
    if (low == NULL_DOUBLE || high == NULL_DOUBLE || !std::isfinite(high - low)) return true;
    constexpr int samples = 64;
    const vector axis = spun->axis;
    vector previous{};
    bool have_previous = false;
    for (int k = 0; k <= samples; ++k) {
        const double t = low + (high - low) * k / samples;
        cvec at{};
        vector d[2]{};
        if (QCU_cvec_at_parm(&at, d, 1, t, profile) > 2) continue;
        const vector r{d[0].x - spun->base.x, d[0].y - spun->base.y, d[0].z - spun->base.z};
        const vector turn{axis.y * r.z - axis.z * r.y, axis.z * r.x - axis.x * r.z, axis.x * r.y - axis.y * r.x};
        if (std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z) <= RES_linear()) continue;
        const vector& tangent = d[1];
        const vector normal{tangent.y * turn.z - tangent.z * turn.y, tangent.z * turn.x - tangent.x * turn.z,
                            tangent.x * turn.y - tangent.y * turn.x};
        const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        if (!(length > 0.0)) continue;
        const vector unit{normal.x / length, normal.y / length, normal.z / length};
        if (have_previous && unit.x * previous.x + unit.y * previous.y + unit.z * previous.z < 0.0)
            return p.refuse(as_node(face), s, 115, 0, nullptr);
        previous = unit;
        have_previous = true;
    }
    return true;
}

const char* edge_status_text(int status)
{
    switch (status) {
    case 2: return "an end vertex without point, or misplaced geometry";
    case 3: return "a vertex does not lie at its curve's end";
    case 4: return "vertices in the wrong order along the curve";
    case 5: return "a ring edge whose curve is not closed";
    case 6: return "its two vertices touch";
    case 8: return "fin curves that do not coincide within the edge tolerance";
    case 9: return "a tolerant vertex on an exact untrimmed curve";
    case 10: return "geometry of the wrong kind";
    case 12: return "a fin curve off the edge's curve";
    case 13: return "a ring edge on an open curve";
    case 14: return "a fin curve off the edge's curve";
    case 15: return "a curve that cannot be parameterised at its vertex";
    default: return "the edge check failed";
    }
}

const char* face_status_text(int status)
{
    switch (status) {
    case 4: return "a vertex without point, misplaced geometry or a rubber loop";
    case 5: return "a vertex does not lie at its curve's end";
    case 6: return "a vertex off the surface";
    case 7: return "vertices in the wrong order along an edge";
    case 8: return "a ring edge whose curve is not closed";
    case 9: return "an edge off the surface";
    case 10: return "edges that cross or touch";
    case 11: return "vertices that touch";
    case 13: return "edges in the wrong order at a vertex";
    case 14: return "loops that cross, wind the wrong way or do not nest";
    case 16: return "a singular point of the surface inside the face";
    case 18: return "fin curves that do not coincide within the edge tolerance";
    default: return "the face check failed";
    }
}

// Whether the face check's comparison of a whole edge with the face's
// surface can be trusted to find the edge off it: on the analytic surfaces
// and B-surfaces. On swept, spun, offset and blend surfaces its march
// finds sound edges (a swept D-section's straight sides, a rolling-ball
// blend's boundary circles) off their faces, so there it is left out and
// the edges are sampled instead (`edges_sampled_on_surface`).
bool edges_on_surface_decidable(node* surface)
{
    switch (surface != nullptr ? DS_node_type(surface) : 0) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case B_SURFACE_nt: return true;
    default: return false;
    }
}

// Whether the point lies on the surface within the tolerance, by the test
// the face check puts a vertex to (a blend, whose coincidence test may not
// find a point on it, by the point its parameters give).
bool point_on_surface(vector point, node* surface, double tolerance)
{
    svec foot{};
    if (COI_pvec_surface_apprx(&foot, point, surface, tolerance, false)) return true;
    if (DS_node_type(surface) != BLENDED_EDGE_nt) return false;
    svec at{};
    at.surface = surface;
    at.pvec = point;
    at.u = at.v = NULL_DOUBLE;
    return QSU_parameterise_svec(&at) == 0 && QTP__points_within(at.pvec, point, tolerance);
}

// Whether the fin's curve, sampled at a few inner parameters, leaves the
// surface by more than the edge's tolerance (half the session precision
// for an exact edge). Only a sample found off the surface is a finding: a
// fin whose curve or range cannot be had and a point that cannot be
// evaluated decide nothing.
bool fin_sampled_off_surface(HALFEDGE_s* h, node* surface)
{
    constexpr int samples = 8;
    QTP__owned_tbc fin;
    fin.of_halfedge(h);
    if (!fin.valid) return false;
    cvec start{fin.curve.start->curve, fin.curve.start->pvec, fin.curve.start->t};
    cvec end{fin.curve.end->curve, fin.curve.end->pvec, fin.curve.end->t};
    const interval range = QCU_parameterise_b_curve(&start, &end);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE || !std::isfinite(range.high - range.low)) return false;
    const double tolerance = 0.5 * RES_session_linear() + QTP__effective_tolerance(h->edge->tolerance);
    for (int k = 1; k < samples; ++k) {
        cvec at{};
        const double t = range.low + (range.high - range.low) * k / samples;
        const int evaluated = QCU_cvec_at_parm(&at, nullptr, 0, t, start.curve);
        if ((evaluated == 0 || evaluated == 1) && !point_on_surface(at.pvec, surface, tolerance)) return true;
    }
    return false;
}

// Each edge of the face found off its surface by its samples, in the order
// of the face's loops, after `after` when that is not null, until `visit`
// answers false; a sampling that fails decides nothing.
void visit_edges_sampled_off_surface(FACE_s* face, const EDGE_s* after, const std::function<bool(EDGE_s*)>& visit)
{
    node* surface = face->surface;
    if (surface == nullptr) return;
    bool passed = after == nullptr;
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        for (int n = 0; h != nullptr && n < ring_cap; ++n) {
            if (!passed) {
                passed = h->edge == after;
            } else if (h->edge != nullptr && ERR_protect([&] { return fin_sampled_off_surface(h, surface); },
                                                         [](const ERR_record&) { return false; })) {
                if (!visit(h->edge)) return;
            }
            h = h->forward;
            if (h == l->halfedge) break;
        }
    }
}

// The first edge of the face found off its surface by its samples, or null.
EDGE_s* edge_sampled_off_surface(FACE_s* face)
{
    EDGE_s* first = nullptr;
    visit_edges_sampled_off_surface(face, nullptr, [&](EDGE_s* e) {
        first = e;
        return false;
    });
    return first;
}

// A gap measured as the largest of the distances between pairs of points,
// and how much of it may be rounding: the points' coordinates are each
// rounded as read and again as a foot on a curve or surface is found, by
// a unit in their last place each, so a gap written as exactly the bound
// measures a little over or under it with where the part lies. The
// rounding is taken as a few such units of the largest coordinate met.
struct measured_gap {
    double gap = -1.0;
    double rounding = 0.0;

    void take(vector point, vector other)
    {
        constexpr double units_in_last_place = 8.0;
        const vector d = point - other;
        gap = std::max(gap, std::sqrt(dot(d, d)));
        double largest = 0.0;
        for (const vector& v : {point, other})
            largest = std::max({largest, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
        if (!std::isfinite(largest)) return;
        const double unit = std::nextafter(largest, HUGE_VAL) - largest;
        rounding = std::max(rounding, units_in_last_place * unit);
    }
};

// The largest distance from the surface of the points of the edge's fins
// in the face, sampled at inner parameters more finely than the test that
// found the edge off; negative when no point could be measured.
measured_gap edge_gap_from_surface(EDGE_s* edge, FACE_s* face)
{
    constexpr int samples = 32;
    node* surface = face->surface;
    measured_gap gap;
    const auto sample = [&](HALFEDGE_s* fin_of_face) {
        QTP__owned_tbc fin;
        fin.of_halfedge(fin_of_face);
        if (!fin.valid) return;
        cvec start{fin.curve.start->curve, fin.curve.start->pvec, fin.curve.start->t};
        cvec end{fin.curve.end->curve, fin.curve.end->pvec, fin.curve.end->t};
        const interval range = QCU_parameterise_b_curve(&start, &end);
        if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE || !std::isfinite(range.high - range.low)) return;
        for (int k = 1; k < samples; ++k) {
            cvec at{};
            const double t = range.low + (range.high - range.low) * k / samples;
            const int evaluated = QCU_cvec_at_parm(&at, nullptr, 0, t, start.curve);
            svec foot{};
            if ((evaluated != 0 && evaluated != 1) || !MND__point_on_surface(&foot, at.pvec, surface)) continue;
            gap.take(at.pvec, foot.pvec);
        }
    };
    HALFEDGE_s* h = edge->halfedge;
    for (int n = 0; h != nullptr && n < ring_cap; ++n) {
        if (h->loop != nullptr && h->loop->face == face) sample(h);
        h = h->other;
        if (h == edge->halfedge) break;
    }
    return gap;
}

// How far the exact edge's vertices lie from where its curve has them: from
// the curve's bounded ends when it is trimmed, else from their feet on it;
// the larger, negative when neither could be measured.
measured_gap vertex_gap_from_curve(EDGE_s* edge)
{
    // The edge runs from its first halfedge's other's vertex to its first
    // halfedge's.
    HALFEDGE_s* const h = edge->halfedge;
    VERTEX_s* const ends[2] = {h != nullptr && h->other != nullptr ? h->other->vertex : nullptr,
                               h != nullptr ? h->vertex : nullptr};
    measured_gap gap;
    const auto consider = [&](vector point, vector on_curve) { gap.take(point, on_curve); };
    if (edge->curve != nullptr && DS_node_type(edge->curve) == TRIMMED_CURVE_nt) {
        bool sense = true;
        const bounded_curve bc = QTP_bcurve_of_edge(&sense, nullptr, nullptr, edge, true);
        if (bc.start == nullptr || bc.end == nullptr) return gap;
        for (int k = 0; k < 2; ++k)
            if (ends[k] != nullptr && ends[k]->point != nullptr)
                consider(ends[k]->point->pvec, ((k == 0) == sense ? bc.start : bc.end)->pvec);
        return gap;
    }
    for (VERTEX_s* v : ends) {
        cvec foot{};
        if (v != nullptr && v->point != nullptr && MND__point_on_curve(&foot, v->point->pvec, edge->curve))
            consider(v->point->pvec, foot.pvec);
    }
    return gap;
}

// An exact edge whose curve misses its vertices by a distance that cannot be
// measured: the faceter finds such an edge itself, leaves the faces at it
// out and tells the host which, so the file is not refused for it, and those
// faces are not checked.

node* curve_of(EDGE_s* e)
{
    if (e->curve != nullptr || e->halfedge == nullptr) return e->curve;
    return e->halfedge->curve;
}

QTP_received_check_hook check_hook = nullptr;
void* check_hook_context = nullptr;

// Tells the check hook, if any, of the edges and faces checked so far.
class check_progress {
public:
    explicit check_progress(const body_walk& walk)
    {
        if (check_hook == nullptr) return;
        total_ = static_cast<double>(walk.edges.size());
        for (const double w : walk.face_weights) total_ += w;
    }
    ~check_progress()
    {
        if (check_hook != nullptr) check_hook(1.0, check_hook_context);
    }
    check_progress(const check_progress&) = delete;
    check_progress& operator=(const check_progress&) = delete;

    void done(double units)
    {
        if (check_hook == nullptr || !(total_ > 0.0)) return;
        done_ += units;
        const double fraction = std::min(done_ / total_, 1.0);
        if (fraction - told_ < 1e-3) return;
        told_ = fraction;
        check_hook(fraction, check_hook_context);
    }

private:
    double total_ = 0.0;
    double done_ = 0.0;
    double told_ = 0.0;
};

bool check_body(pass& p, BODY_s* body)
{
    const body_walk walk(body);
    check_progress progress(walk);
    if (!tolerances_in_proportion(p, body, walk)) return false;
    for (FACE_s* f : walk.faces)
        if (!blend_data_sound(p, f)) return false;
    const ROLL_DATA_s* options = DS_roll_data();
    geometry_checks geometry{p, options != nullptr && options->self_int_check_on ? 1 : 0, {}, {}};
    for (FACE_s* f : walk.faces)
        if (!geometry.surface(as_node(f), f->surface)) return false;
    for (EDGE_s* e : walk.edges)
        if (!geometry.edge(e)) return false;
    for (FACE_s* f : walk.faces)
        if (!whole_surface_not_self_intersecting(p, f) || !spun_surface_does_not_fold(p, f)) return false;
    std::unordered_set<const FACE_s*> left_out;
    for (EDGE_s* e : walk.edges) {
        const int status = QTP_received_edge_status(e);
        progress.done(1.0);
        if (status == 1 || status == 0) continue;
        if (QTP_received_edge_left_to_the_faceter(e, status)) {
            // A measured gap is told with the edge and the distance: within
            // the bound of a heal, to be healed; wider, to refuse the part.
            // One that cannot be measured is left to the faceter.
            const measured_gap gap =
                ERR_protect([&] { return vertex_gap_from_curve(e); }, [](const ERR_record&) { return measured_gap{}; });
            if (gap.gap >= 0.0) {
                p.refuse(as_node(e), curve_of(e), 0, status, edge_status_text(status));
                p.fault->edge = e;
                p.fault->gap = gap.gap;
                p.fault->gap_rounding = gap.rounding;
                if (p.offer()) continue;
                return false;
            }
            HALFEDGE_s* h = e->halfedge;
            for (int n = 0; h != nullptr && n < ring_cap; ++n) {
                if (h->loop != nullptr) left_out.insert(h->loop->face);
                h = h->other;
                if (h == e->halfedge) break;
            }
            continue;
        }
        return p.refuse(as_node(e), curve_of(e), 0, status, edge_status_text(status));
    }
    // The faces at a taken edge are judged once it is healed.
    if (p.taken) return false;
    for (std::size_t k = 0; k < walk.faces.size(); ++k) {
        FACE_s* f = walk.faces[k];
        progress.done(walk.face_weights[k]);
        if (left_out.count(f) != 0) continue;
        const QTP_check_tests tests{1, 0, 1, 1, 0, edges_on_surface_decidable(f->surface) ? uint8_t{0} : uint8_t{1}};
        const int status = ERR_protect([&] { return QTP_check_face(nullptr, f, false, tests, nullptr); },
                                       [](const ERR_record&) { return 1; });
        if (status == 2 || status == 3 || status == 0) continue;
        // Where the face check left the edges out, their samples decide;
        // they decide first, for the loops' tests read the edges as lying
        // on the surface (an offset face whose edges lie beside it is
        // found with loops that cross). An edge found off is named.
        const bool sampled = !edges_on_surface_decidable(f->surface);
        EDGE_s* off = sampled || status == 9 ? edge_sampled_off_surface(f) : nullptr;
        // A singular point of the surface inside the face (a cone's apex, a
        // spun face's pole) is a point the faceter meshes round; it is no
        // fault here, but the face's edges are still sampled against it.
        const int finding = sampled && off != nullptr ? 9 : status == 16 ? 1 : status;
        if (finding == 1) continue;
        const auto refuse_off = [&](EDGE_s* edge) {
            p.refuse(as_node(f), f->surface, 0, finding, face_status_text(finding), edge);
            if (edge == nullptr) return;
            const measured_gap gap = ERR_protect([&] { return edge_gap_from_surface(edge, f); },
                                                 [](const ERR_record&) { return measured_gap{}; });
            p.fault->gap = gap.gap;
            p.fault->gap_rounding = gap.rounding;
        };
        refuse_off(finding == 9 ? off : nullptr);
        if (finding != 9 || off == nullptr || !p.offer()) return false;
        // The first edge off was taken: the face's other edges off are
        // offered too, the first refused ending the pass.
        bool refused = false;
        visit_edges_sampled_off_surface(f, off, [&](EDGE_s* edge) {
            refuse_off(edge);
            refused = !p.offer();
            return !refused;
        });
        if (refused) return false;
    }
    // The faces against each other are judged once the taken edges are
    // healed.
    if (p.taken) return false;
    // A free-form face may run through the body's other faces while its
    // edges stay where they are (a net whose inner points are pulled far
    // out): each face on a B-surface is tried against every other face.
    const auto on_b_surface = [](const FACE_s* f) {
        return f->surface != nullptr && DS_node_type(f->surface) == B_SURFACE_nt;
    };
    // Each face's tangent cones are bounded once for all its pairs.
    const QSU_tangent_cone_scope cones;
    for (std::size_t i = 0; i < walk.faces.size(); ++i) {
        FACE_s* f = walk.faces[i];
        if (!on_b_surface(f)) continue;
        for (std::size_t j = 0; j < walk.faces.size(); ++j) {
            FACE_s* g = walk.faces[j];
            // A pair of faces both on B-surfaces is tried once.
            if (j == i || (on_b_surface(g) && j < i)) continue;
            const int status = ERR_protect([&] { return QTP_check_face_face(nullptr, f, g, false, false); },
                                           [](const ERR_record&) { return 1; });
            if (status == 4) return p.refuse(as_node(f), f->surface, 0, status, "the face runs through another face");
            if (status == 7) return p.refuse(as_node(f), f->surface, 0, status, "edges that touch another face's");
        }
    }
    return true;
}

}  // namespace

void QTP_set_received_check_hook(QTP_received_check_hook hook, void* context)
{
    check_hook = hook;
    check_hook_context = hook != nullptr ? context : nullptr;
}

bool QTP_check_received_body(BODY_s* body, QTP_received_fault* fault)
{
    return QTP_check_received_body(body, fault, QTP_received_gap_taker{});
}

bool QTP_check_received_body(BODY_s* body, QTP_received_fault* fault, const QTP_received_gap_taker& take)
{
    QTP_received_fault scratch{};
    pass p{fault != nullptr ? fault : &scratch, &take};
    *p.fault = QTP_received_fault{};
    if (body == nullptr || DS_node_type(body) != BODY_nt) return true;
    const DS_temp_scope frame;
    // A curve that is another of the body's curves moved elsewhere takes
    // that curve's verdict on self-intersection.
    const GCH_curve_verdict_scope verdicts;
    check_body(p, body);
    return !p.found && !p.taken;
}

bool QTP_received_gap_within_bound(const QTP_received_fault& fault)
{
    return fault.gap >= 0.0 && fault.gap <= QTP_received_healable_gap + fault.gap_rounding;
}

// An exact edge whose curve misses its vertices: the faceter finds such an
// edge itself, leaves the faces at it out and tells the host which, so the
// file is not refused for it, and those faces are not checked.
bool QTP_received_edge_left_to_the_faceter(const EDGE_s* e, int status)
{
    return status == 3 && e->tolerance == NULL_DOUBLE;
}

int QTP_received_edge_status(EDGE_s* e)
{
    return ERR_protect([&] { return QTP_check_edge(e, false, true, nullptr); }, [](const ERR_record&) { return 1; });
}
