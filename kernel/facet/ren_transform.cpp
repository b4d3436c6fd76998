// REN_TRANSFORM: transforms of bodies, assemblies, instances, geometry lists
// and bounded curves, and the equality test of two transforms.
//
// Invariants:
// - A transform whose flags are all clear, or that moves nothing, changes
//   nothing.
// - A geometry graph is walked once under one traversal mark, so geometry
//   shared by several nodes is transformed once; every mark set is cleared
//   again on every way out, an unwind included.
// - Permanent geometry is recorded with the transform logger before it
//   changes, and every node is logged for rollback before its first change.
// - After a reflection the faces of a body still point out of it: their
//   loops are reversed, and a surface whose normal came out reversed by the
//   map has its sense flipped.
// - The markers that the privacy test of a geometry list attaches are taken
//   off again on every way out.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"

#include <algorithm>
#include <vector>

namespace {

using mod_chains::geometry_kind;
using mod_chains::kind_of;
using mod_chains::next_of;

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_TRANSFORM";
constexpr int all_flags = GTR_translation_bit | GTR_rotation_bit | GTR_scale_bit | GTR_reflection_bit | GTR_general_bit;
constexpr int private_marker_eph = 58;
constexpr int geometry_changed = 4;
constexpr int transformed_result = 2;
constexpr int walk_depth_limit = 64;
constexpr long chain_limit = 100000000;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// 0 when the flags are all clear, 1 when the transform moves nothing, -1
// when there is work to do.
int nothing_to_do(const TRANSFORM_s* transform)
{
    if ((transform->flag & all_flags) == 0) return 0;
    if (MAT_transform_is_identity(transform)) return 1;
    return -1;
}

void corrupt_chain(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Chain of the model does not end");
}

// Transforms one node of geometry, its dependents left to the walk.
void transform_node(node* g, TRANSFORM_s* transform)
{
    if (DS_node_permanence(g) == DS_permanent) MOD_transform_logger(g, transform);
    switch (kind_of(g)) {
    case geometry_kind::curve: GTR_transform_curve(g, transform, DS_node_permanence(g), false); break;
    case geometry_kind::surface: GTR_transform_surface(g, transform, DS_node_permanence(g), false); break;
    case geometry_kind::point: GTR_transform_point_node(reinterpret_cast<POINT_s*>(g), transform); break;
    case geometry_kind::transform:
        DS_log_if_old(g);
        GTR_compose_transforms(reinterpret_cast<TRANSFORM_s*>(g), transform);
        break;
    default: break;
    }
}

// One walk of geometry graphs under a claimed traversal mark: each node is
// transformed after its dependents, once.
class geometry_walk {
public:
    explicit geometry_walk(TRANSFORM_s* transform) : transform_(transform)
    {
        if (!scope_.claimed())
            ERR_report(module_name, file_label, "REN_transform", ERR_severe, 0, "traverse marks unavailable!");
    }
    virtual ~geometry_walk()
    {
        for (node* n : visited_) DS_traverse_unset(n, scope_.bit());
        scope_.end();
    }
    geometry_walk(const geometry_walk&) = delete;
    geometry_walk& operator=(const geometry_walk&) = delete;

    void transform(node* g) { visit(g, 0); }
    bool seen(const node* g) const { return DS_traverse_is_set(g, scope_.bit()); }

private:
    void visit(node* g, int depth)
    {
        if (g == nullptr || DS_traverse_is_set(g, scope_.bit())) return;
        if (depth > walk_depth_limit) corrupt_chain("REN_transform");
        DS_traverse_set(g, scope_.bit());
        visited_.push_back(g);
        mod_chains::for_each_dependent(g, [&](node* d) { visit(d, depth + 1); });
        before_change(g);
        transform_node(g, transform_);
    }
    virtual void before_change(node*) {}

protected:
    TRANSFORM_s* transform_;

private:
    DS_traverse_scope scope_;
    std::vector<node*> visited_;
};

// Calls fn on each node of a geometry chain; the next node is read first.
template <class Fn>
void for_each_in_chain(node* head, Fn&& fn)
{
    long steps = 0;
    for (node* g = head; g != nullptr;) {
        if (++steps > chain_limit) corrupt_chain("REN_transform");
        node* next = next_of(g);
        fn(g);
        g = next;
    }
}

// The geometry of a part: SP-curves, surfaces, other curves, points, each
// from the boundary chain then the construction chain.
void transform_part_geometry(geometry_walk& walk, node* boundary_surface, node* boundary_curve, node* boundary_point,
                             node* surface, node* curve, node* point)
{
    const auto sp_curves = [&](node* g) {
        if (DS_node_type(g) == SP_CURVE_nt) walk.transform(g);
    };
    const auto other_curves = [&](node* g) {
        if (DS_node_type(g) != SP_CURVE_nt) walk.transform(g);
    };
    const auto any = [&](node* g) { walk.transform(g); };
    for_each_in_chain(boundary_curve, sp_curves);
    for_each_in_chain(curve, sp_curves);
    for_each_in_chain(boundary_surface, any);
    for_each_in_chain(surface, any);
    for_each_in_chain(boundary_curve, other_curves);
    for_each_in_chain(curve, other_curves);
    for_each_in_chain(boundary_point, any);
    for_each_in_chain(point, any);
}

// Visitors of a body's topology.
template <class Fn>
void for_each_face(BODY_s* body, Fn&& fn)
{
    long steps = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                if (++steps > chain_limit) corrupt_chain("REN_transform_body");
                fn(f);
            }
}

template <class Fn>
void for_each_edge(BODY_s* body, Fn&& fn)
{
    long steps = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (++steps > chain_limit) corrupt_chain("REN_transform_body");
        fn(e);
    }
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) {
                if (++steps > chain_limit) corrupt_chain("REN_transform_body");
                fn(e);
            }
}

void record_change(void* n)
{
    if (n != nullptr) MOD_change_logger(static_cast<node*>(n), geometry_changed);
}

void record_shell(SHELL_s* shell)
{
    if (shell == nullptr) return;
    record_change(shell);
    record_change(shell->region);
}

// The stretch of lengths under the transform: its scale, times the largest
// stretch of its matrix when it is general affine.
double length_scale(TRANSFORM_s* transform)
{
    double scale = (transform->flag & GTR_scale_bit) != 0 ? transform->scale : 1.0;
    if ((transform->flag & GTR_general_bit) != 0) {
        // The cached stretch includes the scale.
        const double stretch = MAT_max_transform_scale(transform);
        if (stretch != NULL_DOUBLE) scale = stretch;
    }
    return scale;
}

// The scaled tolerance, or the old one when it is null or the scaled value
// would fall below `RES_linear`.
double scaled_tolerance(double tolerance, double scale)
{
    if (tolerance == NULL_DOUBLE) return tolerance;
    const double scaled = tolerance * scale;
    return scaled < RES_linear() ? tolerance : scaled;
}

void scale_tolerances(BODY_s* body, double scale)
{
    for_each_face(body, [&](FACE_s* f) {
        if (f->surface == nullptr) return;
        const double t = scaled_tolerance(f->tolerance, scale);
        if (t == f->tolerance) return;
        DS_log_if_old(as_node(f));
        f->tolerance = t;
        record_change(f);
        record_shell(f->shell);
        record_shell(f->front_shell);
        if (f->shell != nullptr && f->shell->region != nullptr) record_change(f->shell->region->body);
    });
    for_each_edge(body, [&](EDGE_s* e) {
        const double t = scaled_tolerance(e->tolerance, scale);
        if (t == e->tolerance) return;
        DS_log_if_old(as_node(e));
        e->tolerance = t;
    });
    long steps = 0;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) {
        if (++steps > chain_limit) corrupt_chain("REN_transform_body");
        const double t = scaled_tolerance(v->tolerance, scale);
        if (t != v->tolerance) MOD_set_vertex_tol(v, t);
    }
}

void record_transformed_topology(BODY_s* body, TRANSFORM_s* transform)
{
    for_each_face(body, [&](FACE_s* f) {
        MOD_transform_logger(as_node(f), transform);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) MOD_transform_logger(as_node(l), transform);
    });
    for_each_edge(body, [&](EDGE_s* e) { MOD_transform_logger(as_node(e), transform); });
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) MOD_transform_logger(as_node(v), transform);
    for (REGION_s* r = body->region; r != nullptr; r = r->next) {
        MOD_transform_logger(as_node(r), transform);
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) MOD_transform_logger(as_node(s), transform);
    }
}

// A point of a surface with its outward direction, taken before a
// reflection and mapped by it, to tell afterwards whether the map reversed
// the surface's normal.
struct surface_probe {
    node* surface;
    vector point;
    vector normal;
};

std::vector<surface_probe> probe_surfaces(BODY_s* body, TRANSFORM_s* transform)
{
    std::vector<surface_probe> probes;
    for_each_face(body, [&](FACE_s* f) {
        node* s = f->surface;
        if (s == nullptr) return;
        for (const surface_probe& p : probes)
            if (p.surface == s) return;
        svec at{};
        vector normal{};
        if (QSU_any_svec(&at, s) != 0 || QSU_normal(&normal, &at, true) != 0) {
            probes.push_back({s, null_vector, null_vector});
            return;
        }
        vector point = at.pvec;
        MAT_transform_point(point, transform);
        MAT_transform_direction(normal, transform);
        probes.push_back({s, point, normal});
    });
    return probes;
}

// Flips the sense of each probed surface whose normal the map reversed.
void flip_reversed_surfaces(const std::vector<surface_probe>& probes)
{
    for (const surface_probe& p : probes) {
        if (vector_is_null(p.point)) continue;
        svec at{};
        vector normal{};
        if (!COI_pvec_surface(&at, p.point, p.surface) || QSU_normal(&normal, &at, true) != 0) continue;
        if (dot(normal, p.normal) < 0) GDS_flip_sense(p.surface);
    }
}

// Composes an instance's transform with the new one, or gives the instance
// a copy of it.
int transform_sub_instance(node* n, void* data)
{
    auto* instance = reinterpret_cast<INSTANCE_s*>(n);
    auto* transform = static_cast<TRANSFORM_s*>(data);
    if (instance->transform != nullptr) {
        if (DS_node_permanence(as_node(instance->transform)) == DS_permanent)
            MOD_transform_logger(as_node(instance->transform), transform);
        DS_log_if_old(as_node(instance->transform));
        GTR_compose_transforms(instance->transform, transform);
    } else {
        node* copy = DS_copy_node(as_node(transform), DS_node_permanence(n));
        reinterpret_cast<TRANSFORM_s*>(copy)->owner = nullptr;
        reinterpret_cast<TRANSFORM_s*>(copy)->next = nullptr;
        reinterpret_cast<TRANSFORM_s*>(copy)->previous = nullptr;
        MOD_attach_geometry(n, copy, 2);
    }
    MOD_transform_logger(n, transform);
    return 0;
}

// The body that owns a geometry node's owner, or the owner itself when it is
// a part or an instance.
node* owning_part(node* g)
{
    node* owner = mod_chains::holder_of(g);
    switch (DS_node_type(owner)) {
    case FACE_nt:
    case EDGE_nt:
    case HALFEDGE_nt:
    case VERTEX_nt: return as_node(MOD_body_of_topol(owner));
    default: return owner;
    }
}

// Records what owns a changed permanent geometry node.
void record_owner(node* g, TRANSFORM_s* transform)
{
    node* owner = mod_chains::holder_of(g);
    long steps = 0;
    switch (DS_node_type(owner)) {
    case INSTANCE_nt: MOD_transform_logger(owner, transform); break;
    case FACE_nt:
        for (FACE_s* f = reinterpret_cast<FACE_s*>(owner); f != nullptr; f = f->next_on_surface) {
            if (++steps > chain_limit) corrupt_chain("REN_transform_geometry_list");
            MOD_transform_logger(as_node(f), transform);
            record_shell(f->shell);
            record_shell(f->front_shell);
        }
        break;
    case EDGE_nt:
        for (EDGE_s* e = reinterpret_cast<EDGE_s*>(owner); e != nullptr; e = e->next_on_curve) {
            if (++steps > chain_limit) corrupt_chain("REN_transform_geometry_list");
            MOD_transform_logger(as_node(e), transform);
            // The halfedges of an edge form a ring through `other`; a
            // general body's edge can carry more than two.
            bool in_face = false;
            HALFEDGE_s* h = e->halfedge;
            long around = 0;
            while (h != nullptr) {
                if (++around > chain_limit) corrupt_chain("REN_transform_geometry_list");
                if (h->loop != nullptr && h->loop->face != nullptr) {
                    in_face = true;
                    record_shell(h->sense == '+' ? h->loop->face->front_shell : h->loop->face->shell);
                }
                h = h->other;
                if (h == e->halfedge) break;
            }
            if (!in_face && DS_node_type(e->owner) == SHELL_nt) record_shell(reinterpret_cast<SHELL_s*>(e->owner));
        }
        break;
    case HALFEDGE_nt: {
        auto* h = reinterpret_cast<HALFEDGE_s*>(owner);
        if (h->edge != nullptr && h->edge->halfedge == h) MOD_transform_logger(as_node(h->edge), transform);
        if (h->loop != nullptr && h->loop->face != nullptr) {
            record_shell(h->loop->face->shell);
            record_shell(h->loop->face->front_shell);
        }
        break;
    }
    case VERTEX_nt: {
        auto* v = reinterpret_cast<VERTEX_s*>(owner);
        MOD_transform_logger(owner, transform);
        if (v->halfedge == nullptr && DS_node_type(v->owner) == SHELL_nt) {
            record_shell(reinterpret_cast<SHELL_s*>(v->owner));
            break;
        }
        for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx) {
            if (++steps > chain_limit) corrupt_chain("REN_transform_geometry_list");
            if (h->loop == nullptr || h->loop->face == nullptr) continue;
            record_shell(h->loop->face->shell);
            record_shell(h->loop->face->front_shell);
        }
        break;
    }
    default: break;
    }
}

class recording_walk : public geometry_walk {
public:
    using geometry_walk::geometry_walk;

private:
    void before_change(node* g) override
    {
        if (DS_node_permanence(g) == DS_permanent) record_owner(g, transform_);
    }
};

// Class-58 markers on every node reachable from the list's geometry, taken
// off again when the scope ends.
class privacy_markers {
public:
    ~privacy_markers()
    {
        for (void* m : markers_) {
            DS_detach_ephemeral(m);
            DS_free(m);
        }
    }
    void mark(node* g, int depth)
    {
        if (g == nullptr || DS_find_ephemeral(g, private_marker_eph) != nullptr) return;
        if (depth > walk_depth_limit) corrupt_chain("REN_geometry_list_is_private");
        void* m = DS_alloc(8, 2, nullptr);
        DS_attach_ephemeral(g, m, private_marker_eph);
        markers_.push_back(m);
        marked_.push_back(g);
        mod_chains::for_each_dependent(g, [&](node* d) { mark(d, depth + 1); });
    }
    const std::vector<node*>& marked() const { return marked_; }

private:
    std::vector<void*> markers_;
    std::vector<node*> marked_;
};

}  // namespace

int REN_transform_body(BODY_s* body, TRANSFORM_s* transform)
{
    const int quick = nothing_to_do(transform);
    if (quick >= 0) return quick;

    // A reflection may reverse the normals of surfaces whose normal follows
    // their parameterisation: probe them before they move.
    const bool reflection = (transform->flag & GTR_reflection_bit) != 0;
    std::vector<surface_probe> probes;
    if (reflection) probes = probe_surfaces(body, transform);
    {
        geometry_walk walk(transform);
        transform_part_geometry(walk, body->boundary_surface, body->boundary_curve, as_node(body->boundary_point),
                                body->surface, body->curve, as_node(body->point));
    }
    if ((transform->flag & (GTR_scale_bit | GTR_general_bit)) != 0) scale_tolerances(body, length_scale(transform));
    record_transformed_topology(body, transform);
    if (reflection) {
        REN_reflect_faces(body);
        flip_reversed_surfaces(probes);
    }
    MOD_transform_logger(as_node(body), transform);
    return transformed_result;
}

int REN_transform_assembly(ASSEMBLY_s* assembly, TRANSFORM_s* transform)
{
    const int quick = nothing_to_do(transform);
    if (quick >= 0) return quick;
    {
        geometry_walk walk(transform);
        transform_part_geometry(walk, nullptr, nullptr, nullptr, assembly->surface, assembly->curve,
                                as_node(assembly->point));
    }
    const int walked = MOD_apply_to_sub_instances(assembly, transform_sub_instance, transform);
    MOD_transform_logger(as_node(assembly), transform);
    return walked != 0 ? walked : transformed_result;
}

int REN_transform_instance(INSTANCE_s* instance, TRANSFORM_s* transform)
{
    const int quick = nothing_to_do(transform);
    if (quick >= 0) return quick;
    transform_sub_instance(as_node(instance), transform);
    if (instance->part != nullptr) MOD_transform_logger(instance->part, transform);
    return transformed_result;
}

int REN_transform_geometry_list(LIST_s* list, TRANSFORM_s* transform)
{
    if (nothing_to_do(transform) >= 0) return 1;
    const int n = list->list_length;
    node* first = n > 0 ? LIS_pointer_at(list, 1) : nullptr;
    {
        recording_walk walk(transform);
        for (int i = 1; i <= n; ++i) walk.transform(LIS_pointer_at(list, i));
    }
    if (first != nullptr) {
        node* owner = mod_chains::holder_of(first);
        switch (DS_node_type(owner)) {
        case ASSEMBLY_nt:
        case BODY_nt: record_change(owner); break;
        case FACE_nt:
        case EDGE_nt:
        case HALFEDGE_nt:
        case VERTEX_nt: record_change(MOD_body_of_topol(owner)); break;
        case INSTANCE_nt:
            record_change(owner);
            record_change(reinterpret_cast<INSTANCE_s*>(owner)->part);
            break;
        default: break;
        }
    }
    return 1;
}

void REN_transform_bcurve_geometry(cvec* start, cvec* end, TRANSFORM_s* transform)
{
    if (nothing_to_do(transform) >= 0) return;
    MAT_transform_point(start->pvec, transform);
    MAT_transform_point(end->pvec, transform);
    geometry_walk walk(transform);
    walk.transform(start->curve);
    if (end->curve != start->curve) walk.transform(end->curve);
}

int REN_geometry_list_is_private(LIST_s* list)
{
    const int n = list->list_length;
    node* owner = nullptr;
    for (int i = 1; i <= n; ++i) {
        node* part = owning_part(LIS_pointer_at(list, i));
        if (i == 1)
            owner = part;
        else if (part != owner)
            return 2;
    }
    privacy_markers markers;
    for (int i = 1; i <= n; ++i) markers.mark(LIS_pointer_at(list, i), 0);
    for (node* g : markers.marked()) {
        bool shared = false;
        mod_chains::for_each_ring_owner(g, "REN_geometry_list_is_private", [&](node* dependent_owner) {
            if (dependent_owner != nullptr && DS_find_ephemeral(dependent_owner, private_marker_eph) == nullptr &&
                kind_of(dependent_owner) != geometry_kind::none)
                shared = true;
        });
        if (shared) return 3;
    }
    return 1;
}

bool REN_transforms_equal(const TRANSFORM_s* first, const TRANSFORM_s* second)
{
    auto* inverse = reinterpret_cast<TRANSFORM_s*>(DS_copy_node(as_node(const_cast<TRANSFORM_s*>(first)), DS_temporary));
    DS_block_scope inverse_scope(inverse);
    inverse->perspective_vector = null_vector;
    inverse->max_scale = NULL_DOUBLE;
    GTR_invert_transform(inverse);
    GTR_compose_transforms(inverse, second);
    return MAT_transform_is_identity(inverse);
}

FACE_s** REN_collect_faces(BODY_s* body, int* count)
{
    int n = 0;
    for_each_face(body, [&](FACE_s*) { ++n; });
    *count = n;
    if (n == 0) return nullptr;
    auto** faces = static_cast<FACE_s**>(DS_alloc(n * static_cast<int>(sizeof(FACE_s*)), 2, nullptr));
    int i = 0;
    for_each_face(body, [&](FACE_s* f) { faces[i++] = f; });
    return faces;
}

void REN_reflect_faces(BODY_s* body)
{
    int n = 0;
    FACE_s** faces = REN_collect_faces(body, &n);
    if (faces == nullptr) return;
    DS_block_scope faces_scope(faces);
    EUL_g_reverse_face_loops(n, faces, 0, nullptr);
}

void REN_disjoin_body(LIST_s* list, BODY_s* body)
{
    LIS_append_pointer(list, body);
    const int old_type = body->body_type;
    EUL_set_body_type(body, 6);
    // Each split makes one more body; a body has fewer shells than that
    // bound, so a model that keeps splitting is corrupt.
    const long limit = chain_limit;
    long splits = 0;
    for (int b = list->list_length; b <= list->list_length; ++b) {
        auto* current = reinterpret_cast<BODY_s*>(LIS_pointer_at(list, b));
        for (;;) {
            SHELL_s* split = nullptr;
            for (REGION_s* r = current->region; r != nullptr && split == nullptr; r = r->next)
                if (r->type != 'S' && r->shell != nullptr && r->shell->next != nullptr) split = r->shell;
            if (split == nullptr) break;
            if (++splits > limit) corrupt_chain("REN_disjoin_body");
            REGION_s* first = current->region;
            BODY_s* made = EUL_g_disjoin_body(split);
            if (first != nullptr && first->body == current) EUL_set_first_region(first);
            if (made == nullptr) break;
            LIS_append_pointer(list, made);
        }
    }
    const int n = list->list_length;
    if (n >= 2) {
        for (int i = 1; i <= n; ++i) {
            auto* each = reinterpret_cast<BODY_s*>(LIS_pointer_at(list, i));
            MOD_unshare_geometry(each, list, false);
            EUL_set_body_type(each, old_type);
        }
    } else {
        EUL_set_body_type(body, old_type);
    }
}
