// SP-curves and geometry moved to a coincident surface. An SP-curve's
// control points are re-expressed in the parameters of a coincident
// surface of the same kind; a geometry node is replaced by a coincident one
// in the faces or edges on it, in the geometry built on it and,
// recursively, between their own dependents, and then deleted.
//
// Invariants:
// - Every node is logged for rollback before it is written.
// - A plane SP-curve's control points are all mapped before any is
//   written: a failing point unwinds ("Oh dear") with the curve unchanged.
//   Every other refusal returns false with nothing changed.
// - Walks over rings and dependents are bounded: a ring that breaks or
//   does not close, or dependents nested deeper than 64 levels, is the
//   corrupt-data failure.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"

namespace {

using mod_chains::owner_of;
using mod_chains::ring_of;

constexpr const char* module = "CNS";
constexpr const char* file_label = "CNS_SP_SUBSTITUTE_COI_SURF";
constexpr int max_depth = 64;
// `MOD_change_logger` sub-type: the geometry under the entity changed.
constexpr int geometry_changed = 1;

int type_of(const node* n) { return DS_node_type(n); }
node* as_node(void* p) { return static_cast<node*>(p); }
void logged(void* n) { DS_log_if_old(static_cast<node*>(n)); }

bool substitutable_kind(int t)
{
    return t == PLANE_nt || t == CYLINDER_nt || t == CONE_nt || t == SPHERE_nt || t == TORUS_nt;
}

// The axis of a cylinder, cone, sphere or torus.
vector axis_of(node* surface)
{
    switch (type_of(surface)) {
    case CYLINDER_nt: return reinterpret_cast<CYLINDER_s*>(surface)->axis;
    case CONE_nt: return reinterpret_cast<CONE_s*>(surface)->axis;
    case SPHERE_nt: return reinterpret_cast<SPHERE_s*>(surface)->axis;
    default: return reinterpret_cast<TORUS_s*>(surface)->axis;
    }
}

// The parameters on `to` of the point of `from` at (u, v): false when the
// evaluation or the parameterisation fails.
bool map_point(double* u_out, double* v_out, node* from, node* to, double u, double v)
{
    svec on_old{};
    if (QSU_svec_at_parms(&on_old, nullptr, 0, 0, u, v, from, false, false) != 0) return false;
    svec on_new{to, on_old.pvec, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&on_new) != 0 || on_new.u == NULL_DOUBLE || on_new.v == NULL_DOUBLE) return false;
    *u_out = on_new.u;
    *v_out = on_new.v;
    return true;
}

// Every control point of a plane SP-curve mapped into `mapped` first; the
// vertex array is logged and written only when all succeeded.
void map_plane_points(BSPLINE_VERTICES_s* array, int n, node* from, node* to)
{
    double* vertices = array->vertices;
    auto* mapped = static_cast<double*>(BGE_alloc(2 * n * static_cast<int>(sizeof(double))));
    DS_block_scope owned(mapped);
    for (int i = 0; i < n; ++i)
        if (!map_point(&mapped[2 * i], &mapped[2 * i + 1], from, to, vertices[2 * i], vertices[2 * i + 1]))
            ERR_report(module, file_label, "CNS_sp_substitute_coi_surf", ERR_severe, 0, "Oh dear");
    logged(array);
    for (int i = 0; i < 2 * n; ++i) vertices[i] = mapped[i];
}

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------

// Calls fn on each member of the ring through `first`, following `next`,
// once around; a ring that breaks or never returns is corrupt. A lone
// member (no `next`) is a ring of one: topology alone on its geometry is
// not linked to itself.
template <class T, class Next, class Fn>
void walk_ring(T* first, Next next, const char* routine, Fn&& fn)
{
    if (first == nullptr) return;
    T* slow = first;
    T* r = first;
    for (long steps = 1;; ++steps) {
        T* following = next(r);
        fn(r);
        r = following;
        if (r == first || (r == nullptr && steps == 1)) return;
        if (r == nullptr) MOD__report_cycle(routine, "ring is broken");
        if ((steps & 1) == 0) slow = next(slow);
        if (r == slow) MOD__report_cycle(routine, "ring does not close");
    }
}

// Splices the ring through b into the ring through a, after a.
template <class T, class Next, class Previous>
void join_rings(T* a, T* b, Next next, Previous previous)
{
    if (a == nullptr || b == nullptr || a == b) return;
    T* a_next = next(a);
    T* b_previous = previous(b);
    for (T* n : {a, b, a_next, b_previous}) logged(n);
    next(a) = b;
    previous(b) = a;
    next(b_previous) = a_next;
    previous(a_next) = b_previous;
}

FACE_s*& next_face(FACE_s* f) { return f->next_on_surface; }
FACE_s*& previous_face(FACE_s* f) { return f->previous_on_surface; }
EDGE_s*& next_edge(EDGE_s* e) { return e->next_on_curve; }
EDGE_s*& previous_edge(EDGE_s* e) { return e->previous_on_curve; }
GEOMETRIC_OWNER_s*& next_record(GEOMETRIC_OWNER_s* r) { return r->next; }
GEOMETRIC_OWNER_s*& previous_record(GEOMETRIC_OWNER_s* r) { return r->previous; }

// ---------------------------------------------------------------------------
// Substitution
// ---------------------------------------------------------------------------

node* body_of_shell(SHELL_s* shell)
{
    if (shell == nullptr || shell->region == nullptr) return nullptr;
    return as_node(shell->region->body);
}

// The body that will own the old node: its owner when that is a body, else
// the body of the face or edge that owns it.
node* owning_body(node* old_node)
{
    node* owner = owner_of(old_node);
    switch (type_of(owner)) {
    case BODY_nt:
        return owner;
    case FACE_nt:
        return body_of_shell(reinterpret_cast<FACE_s*>(owner)->shell);
    case EDGE_nt: {
        node* holder = reinterpret_cast<EDGE_s*>(owner)->owner;
        if (type_of(holder) == SHELL_nt) return body_of_shell(reinterpret_cast<SHELL_s*>(holder));
        return holder;
    }
    default:
        return nullptr;
    }
}

void log_change(node* entity)
{
    if (entity != nullptr) MOD_change_logger(entity, geometry_changed);
}

void log_shell_change(SHELL_s* shell)
{
    if (shell == nullptr) return;
    log_change(as_node(shell));
    if (shell->region != nullptr) log_change(as_node(shell->region));
}

void move_faces(FACE_s* first, node* new_node, node* body)
{
    walk_ring(first, next_face, "CNS_substitute_coi_surface", [&](FACE_s* face) {
        logged(face);
        face->surface = new_node;
        log_change(as_node(face));
        int loops = 0;
        for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
            if (++loops > 1000000) MOD__report_cycle("CNS_substitute_coi_surface", "loop chain does not end");
            log_change(as_node(loop));
        }
        log_shell_change(face->front_shell);
        log_shell_change(face->shell);
        log_change(body);
    });
}

// The loop of a halfedge, its face and the face's shell on the halfedge's
// side: the front shell for a '+' halfedge, else the back one. False when
// the halfedge lies in no loop.
bool log_halfedge_change(HALFEDGE_s* h)
{
    if (h == nullptr || h->loop == nullptr) return false;
    log_change(as_node(h->loop));
    FACE_s* face = h->loop->face;
    if (face == nullptr) return true;
    log_change(as_node(face));
    log_shell_change(h->sense == '+' ? face->front_shell : face->shell);
    return true;
}

void move_edges(EDGE_s* first, node* new_node, node* body)
{
    walk_ring(first, next_edge, "CNS_substitute_coi_surface", [&](EDGE_s* edge) {
        logged(edge);
        edge->curve = new_node;
        log_change(as_node(edge));
        HALFEDGE_s* h = edge->halfedge;
        const bool first_in_loop = log_halfedge_change(h);
        const bool other_in_loop = h != nullptr && h->other != h && log_halfedge_change(h->other);
        if (!first_in_loop && !other_in_loop && type_of(edge->owner) == SHELL_nt)
            log_shell_change(reinterpret_cast<SHELL_s*>(edge->owner));
        log_change(body);
    });
}

// The dependents of old now point at new in the geometry built on old; the
// two rings of records become one on new.
void move_geometric_owners(node* old_node, node* new_node)
{
    walk_ring(ring_of(old_node), next_record, "CNS_substitute_coi_surface", [&](GEOMETRIC_OWNER_s* r) {
        logged(r);
        r->shared_geometry = new_node;
        node* e = r->owner;
        if (e == nullptr) return;
        const int n = GDS_n_dependents(e);
        for (int i = 1; i <= n; ++i)
            if (GDS_read_nth_dependent(e, type_of(e), i) == old_node) {
                GDS_set_nth_dependent(e, type_of(e), i, new_node);
                break;
            }
    });
    GEOMETRIC_OWNER_s* moved = ring_of(old_node);
    if (moved == nullptr) return;
    if (ring_of(new_node) != nullptr) {
        join_rings(ring_of(new_node), moved, next_record, previous_record);
    } else {
        logged(new_node);
        ring_of(new_node) = moved;
    }
    logged(old_node);
    ring_of(old_node) = nullptr;
}

bool is_offset_surface(node* n)
{
    if (type_of(n) == OFFSET_SURF_nt) return true;
    if (type_of(n) != PE_SURF_nt) return false;
    const auto* pe = reinterpret_cast<PE_SURF_s*>(n);
    return pe->type == 'I' && type_of(pe->data) == INT_PE_DATA_nt &&
           reinterpret_cast<INT_PE_DATA_s*>(pe->data)->geom_type == 2;
}

void move_to_boundary_chain(node* geometry, node* part, int depth)
{
    if (depth > max_depth) MOD__report_cycle("CNS_move_to_boundary_chain", "dependents nest too deep");
    if (geometry == nullptr || type_of(part) != BODY_nt) return;
    // Only surfaces and curves have boundary chains: a point held on the
    // part's point chain stays there.
    const bool surface_class = mod_chains::is_surface(type_of(geometry));
    if (!surface_class && !mod_chains::is_curve(type_of(geometry))) return;
    if (!MOD_part_has_geometry(part, geometry)) return;
    auto* body = reinterpret_cast<BODY_s*>(part);
    node** plain = surface_class ? &body->surface : &body->curve;
    node** boundary = surface_class ? &body->boundary_surface : &body->boundary_curve;
    mod_chains::unlink_geometry(part, plain, geometry);
    mod_chains::push_geometry(part, boundary, geometry);
    const int n = GDS_n_dependents(geometry);
    for (int i = 1; i <= n; ++i)
        move_to_boundary_chain(GDS_read_nth_dependent(geometry, type_of(geometry), i), part, depth + 1);
}

node* substitute(node* old_node, node* new_node, int depth)
{
    if (depth > max_depth) MOD__report_cycle("CNS_substitute_coi_surface", "dependents nest too deep");
    node* body = owning_body(old_node);
    node* old_owner = owner_of(old_node);
    node* new_owner = owner_of(new_node);
    bool rings_joined = false;
    if (type_of(old_owner) == FACE_nt) {
        auto* first = reinterpret_cast<FACE_s*>(old_owner);
        move_faces(first, new_node, body);
        if (type_of(new_owner) == FACE_nt) {
            join_rings(reinterpret_cast<FACE_s*>(new_owner), first, next_face, previous_face);
            rings_joined = true;
        }
    } else if (type_of(old_owner) == EDGE_nt) {
        auto* first = reinterpret_cast<EDGE_s*>(old_owner);
        move_edges(first, new_node, body);
        if (type_of(new_owner) == EDGE_nt) {
            join_rings(reinterpret_cast<EDGE_s*>(new_owner), first, next_edge, previous_edge);
            rings_joined = true;
        }
    }
    if (!rings_joined && type_of(new_owner) == BODY_nt) {
        logged(new_node);
        owner_of(new_node) = old_owner;
    }
    logged(old_node);
    owner_of(old_node) = body;

    move_geometric_owners(old_node, new_node);
    if (body != nullptr && !MOD_part_has_geometry(body, old_node)) CNS_move_to_boundary_chain(new_node, body);

    const int n = GDS_n_dependents(old_node);
    for (int i = 1; i <= n; ++i) {
        node* f = GDS_read_nth_dependent(old_node, type_of(old_node), i);
        node* g = GDS_read_nth_dependent(new_node, type_of(new_node), i);
        if (f == nullptr || g == nullptr || f == g) continue;
        MOD_detach_geometric_owner(f, old_node);
        const bool allowed = CNS_coi_substitute_allowed(f, g);
        MOD_attach_geometric_owner(f, old_node);
        if (allowed) substitute(f, g, depth + 1);
    }
    return MOD_delete_geom_and_get_next(old_node);
}

}  // namespace

bool CNS_sp_substitute_coi_surf(SP_CURVE_s* sp, node* new_surface)
{
    node* old_surface = sp->surface;
    const int kind = type_of(old_surface);
    if (kind != type_of(new_surface) || !substitutable_kind(kind)) return false;
    NURBS_CURVE_s* nurbs = sp->b_curve != nullptr ? sp->b_curve->nurbs : nullptr;
    if (nurbs == nullptr || nurbs->vertex_dim != 2 || nurbs->rational) return false;
    double* vertices = nurbs->bspline_vertices->vertices;
    const int n = nurbs->n_vertices;

    if (kind == PLANE_nt) {
        map_plane_points(nurbs->bspline_vertices, n, old_surface, new_surface);
    } else {
        const vector a_old = axis_of(old_surface);
        const vector a_new = axis_of(new_surface);
        if (kind == SPHERE_nt) {
            const vector c = MAT_snap_small_components(cross(a_old, a_new));
            if (dot(c, c) > RES_angular_squared()) return false;
        }
        if (n < 1) return false;
        const double uf = vertices[0];
        const double vf = vertices[1];
        double uf_new = 0.0;
        double vf_new = 0.0;
        if (!map_point(&uf_new, &vf_new, old_surface, new_surface, uf, vf)) return false;
        const double e = dot(a_old, a_new) > 0.0 ? 1.0 : -1.0;
        logged(nurbs->bspline_vertices);
        for (int i = 0; i < n; ++i) {
            vertices[2 * i] = uf_new + e * (vertices[2 * i] - uf);
            vertices[2 * i + 1] = vf_new + e * (vertices[2 * i + 1] - vf);
        }
    }
    logged(sp);
    sp->surface = new_surface;
    GDS_change(as_node(sp), GDS_change_rebuilt);
    return true;
}

node* CNS_substitute_coi_surface(node* old_node, node* new_node) { return substitute(old_node, new_node, 0); }

bool CNS_coi_substitute_allowed(node* a, node* b)
{
    if (is_offset_surface(b)) return true;
    return !(CNS_has_offset_owner(a) && CNS_has_offset_owner(b));
}

bool CNS_is_offset_surface(node* s1, node*) { return is_offset_surface(s1); }

bool CNS_has_offset_owner(node* geometry)
{
    bool found = false;
    walk_ring(ring_of(geometry), next_record, "CNS_has_offset_owner", [&](GEOMETRIC_OWNER_s* r) {
        if (is_offset_surface(r->owner)) found = true;
    });
    return found;
}

void CNS_move_to_boundary_chain(node* geometry, node* part) { move_to_boundary_chain(geometry, part, 0); }
