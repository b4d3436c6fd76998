// QTP_CHECK_GEOMETRY: two checks of a body, face or edge beside the
// topological body check: the geometry checker run on every surface and
// curve the entity uses, and whether the entity lies in the size box.
//
// The size-box check of a body is the one place in the kernel that starts
// worker threads: its faces are handed out one at a time through a shared
// work record, whose counters and fault list are read and written only
// under lock 33 while workers run. Without workers (or on a worker already)
// the worker function runs once on the calling thread and no lock is taken.
// A face or edge whose box cannot be made is counted as outside, so that a
// true answer means every face was measured inside.
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/check/gch.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod_geometry_chains.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr const char* module_name = "QTP";
constexpr int face_box_lock = 33;  // `QTP_face_box_check`

// Bound of the walks round halfedge rings and geometry chains.
constexpr int walk_cap = 1 << 20;

node* as_node(void* p) { return static_cast<node*>(p); }

bool is_null(vector v) { return v.x == NULL_DOUBLE || v.y == NULL_DOUBLE || v.z == NULL_DOUBLE; }

// The geometry checker on a surface: 0 sound, 1 a fault, 2 degenerate, 3
// self-intersecting; the fault position for 2 and 3.
int check_surf(vector* position, node* surface, bool topology_flag)
{
    *position = null_vector;
    const int fault = GCH_run_check(
        module_name, "check_surf",
        [surface, topology_flag](vector* at) { return GCH_check_surface(at, surface, topology_flag ? 1 : 0); },
        position);
    switch (fault) {
    case 0:
        return 0;
    case 129:
        return 3;
    case 140:
    case 141:
        return 2;
    default:
        *position = null_vector;
        return 1;
    }
}

// The geometry checker on a curve, coded as `check_surf`.
int check_curve(vector* position, node* curve, bool topology_flag)
{
    *position = null_vector;
    const int fault = GCH_run_check(
        module_name, "check_curve",
        [curve, topology_flag](vector* at) { return GCH_check_curve(at, curve, topology_flag ? 1 : 0); }, position);
    switch (fault) {
    case 0:
        return 0;
    case 76:
        return 2;
    case 129:
        return 3;
    default:
        *position = null_vector;
        return 1;
    }
}

// The three fault lists kept in step, and the count.
struct geometry_faults {
    LIST_s** entities;
    LIST_s** codes;
    LIST_s** points;
    int limit;
    int count = 0;

    bool full() const { return limit != 0 && count >= limit; }

    void note(node* geometry, int code, vector position)
    {
        ++count;
        if (entities == nullptr || codes == nullptr || points == nullptr) return;
        if (*entities == nullptr) *entities = LIS_create(4, 0);
        if (*codes == nullptr) *codes = LIS_create(2, 0);
        if (*points == nullptr) *points = LIS_create(4, 0);
        LIS_append_pointer(*entities, geometry);
        LIS_append_integer(*codes, code);
        LIST_s* point = nullptr;
        if (!is_null(position)) {
            point = LIS_create(1, 0);
            const double xyz[3] = {position.x, position.y, position.z};
            LIS_put_reals(point, xyz, NULL_INT, 3, 1);
        }
        LIS_append_pointer(*points, point);
    }

    void surface(node* s, bool topology_flag)
    {
        if (s == nullptr || full()) return;
        vector at{};
        const int code = check_surf(&at, s, topology_flag);
        if (code != 0) note(s, code, at);
    }

    void curve(node* c, bool topology_flag)
    {
        if (c == nullptr || full()) return;
        vector at{};
        const int code = check_curve(&at, c, topology_flag);
        if (code != 0) note(c, code, at);
    }

    // A tolerant edge by its halfedges' own curves, else its curve.
    void edge(EDGE_s* e, bool topology_flag)
    {
        if (e->tolerance == NULL_DOUBLE) {
            curve(e->curve, topology_flag);
            return;
        }
        HALFEDGE_s* h = e->halfedge;
        for (int n = 0; h != nullptr && n < walk_cap && !full(); ++n) {
            if (h->loop != nullptr) curve(h->curve, topology_flag);
            h = h->other;
            if (h == e->halfedge) break;
        }
    }
};

bool owned_by_face(node* s)
{
    node* const owner = mod_chains::owner_of(s);
    return owner != nullptr && DS_node_type(owner) == FACE_nt;
}

bool owned_by_edge(node* c)
{
    node* const owner = mod_chains::owner_of(c);
    return owner != nullptr && (DS_node_type(owner) == EDGE_nt || DS_node_type(owner) == HALFEDGE_nt);
}

// Whether another halfedge of the edge lies in the same face.
bool edge_twice_in_face(HALFEDGE_s* h)
{
    FACE_s* const face = h->loop->face;
    for (HALFEDGE_s* k = h->other; k != nullptr && k != h; k = k->other)
        if (k->loop != nullptr && k->loop->face == face) return true;
    return false;
}

void face_geometry(geometry_faults& faults, FACE_s* face, bool topology_flag)
{
    faults.surface(face->surface, topology_flag);
    for (LOOP_s* l = face->loop; l != nullptr && !faults.full(); l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        for (int n = 0; h != nullptr && n < walk_cap && !faults.full(); ++n) {
            EDGE_s* const e = h->edge;
            if (e != nullptr && !(h->sense == '-' && edge_twice_in_face(h))) {
                if (e->tolerance == NULL_DOUBLE)
                    faults.curve(e->curve, topology_flag);
                else
                    faults.curve(h->curve, topology_flag);
            }
            h = h->forward;
            if (h == l->halfedge) break;
        }
    }
}

// The geometry a part holds of its own.
void part_geometry(geometry_faults& faults, node* surfaces, node* curves)
{
    int n = 0;
    for (node* s = surfaces; s != nullptr && n < walk_cap && !faults.full(); s = mod_chains::next_of(s), ++n)
        faults.surface(s, false);
    for (node* c = curves; c != nullptr && n < walk_cap && !faults.full(); c = mod_chains::next_of(c), ++n)
        faults.curve(c, false);
}

// --- The size box ---

// Whether the box lies in the size box: each bound within half the
// modelling size, or beyond it by no more than the relative precision.
bool box_in_size_box(const box& b)
{
    const double half = RES_size() / 2.0;
    const auto low_ok = [half](double v) { return v >= -half || RES_equal_relative(v, -half); };
    const auto high_ok = [half](double v) { return v <= half || RES_equal_relative(v, half); };
    return low_ok(b.x.low) && high_ok(b.x.high) && low_ok(b.y.low) && high_ok(b.y.high) && low_ok(b.z.low) &&
           high_ok(b.z.high);
}

// The box of a face or edge, true only when it could be made.
bool measured_box(box* out, node* entity)
{
    const int status = BOX_topol_item(out, entity, 0);
    return status == 0 && out->x.low != NULL_DOUBLE;
}

// The work record shared by the workers of one size-box check.
struct size_box_work {
    std::int32_t next;
    LIST_s* faces;
    LIST_s** out_list;
    std::int32_t faults;
    std::int32_t limit;
};

// One face: outside the size box (or not measurable), one more fault and
// the face listed.
void check_face_size_box(LIST_s** out_list, std::int32_t* count, FACE_s* face)
{
    box b{};
    if (measured_box(&b, as_node(face)) && box_in_size_box(b)) return;
    const PTH_lock_scope lock(face_box_lock, module_name, "check_face_size_box");
    ++*count;
    if (out_list != nullptr) {
        if (*out_list == nullptr) *out_list = LIS_create(4, 0);
        LIS_append_pointer(*out_list, face);
    }
}

// The worker function: takes the next face under the lock, checks it
// outside the lock, and stops once the limit of faults is reached.
void check_size_box_thread(void* data)
{
    auto* work = static_cast<size_box_work*>(data);
    const int total = LIS_length(work->faces);
    for (;;) {
        FACE_s* face = nullptr;
        {
            const PTH_lock_scope lock(face_box_lock, module_name, "check_size_box_thread");
            if (work->next >= total) return;
            ++work->next;
            face = reinterpret_cast<FACE_s*>(LIS_pointer_at(work->faces, work->next));
        }
        check_face_size_box(work->out_list, &work->faults, face);
        const PTH_lock_scope lock(face_box_lock, module_name, "check_size_box_thread");
        if (work->limit != 0 && work->faults >= work->limit) return;
    }
}

// A worker's job that ended by an error fails the check.
void check_size_box_failed(void* data, int)
{
    auto* work = static_cast<size_box_work*>(data);
    const PTH_lock_scope lock(face_box_lock, module_name, "check_size_box_failed");
    if (work->faults < 1) work->faults = 1;
}

// The body's faces, in the order of the body check's face walk, in a
// temporary pointer list that frees itself.
struct body_face_list {
    LIST_s* list;
    explicit body_face_list(BODY_s* body) : list(LIS_create(4, 0))
    {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) LIS_append_pointer(list, f);
    }
    ~body_face_list() { LIS_free(list); }
    body_face_list(const body_face_list&) = delete;
    body_face_list& operator=(const body_face_list&) = delete;
};

}  // namespace

bool QTP_check_entity_geometry(LIST_s** entities, LIST_s** codes, LIST_s** points, node* entity, int limit,
                               bool topology_flag)
{
    geometry_faults faults{entities, codes, points, limit};
    if (entity == nullptr) return true;
    switch (DS_node_type(entity)) {
    case BODY_nt: {
        auto* body = reinterpret_cast<BODY_s*>(entity);
        int n = 0;
        for (node* s = body->boundary_surface; s != nullptr && n < walk_cap && !faults.full(); s = mod_chains::next_of(s), ++n)
            faults.surface(s, topology_flag && owned_by_face(s));
        for (node* c = body->boundary_curve; c != nullptr && n < walk_cap && !faults.full(); c = mod_chains::next_of(c), ++n)
            faults.curve(c, topology_flag && owned_by_edge(c));
        part_geometry(faults, body->surface, body->curve);
        break;
    }
    case ASSEMBLY_nt: {
        auto* assembly = reinterpret_cast<ASSEMBLY_s*>(entity);
        part_geometry(faults, assembly->surface, assembly->curve);
        break;
    }
    case FACE_nt:
        face_geometry(faults, reinterpret_cast<FACE_s*>(entity), topology_flag);
        break;
    case EDGE_nt:
        faults.edge(reinterpret_cast<EDGE_s*>(entity), topology_flag);
        break;
    default:
        break;
    }
    return faults.count == 0;
}

bool QTP_check_size_box(LIST_s** faults, node* entity, int limit)
{
    if (entity == nullptr) return true;
    switch (DS_node_type(entity)) {
    case BODY_nt: {
        const body_face_list faces(reinterpret_cast<BODY_s*>(entity));
        size_box_work work{0, faces.list, faults, 0, limit};
        if (PTH_multiprocessing_available && PTH_worker_count > 0 && !PTH_thread_system_running)
            PTH_create_multiple(check_size_box_thread, &work, check_size_box_failed);
        else
            check_size_box_thread(&work);
        return work.faults == 0;
    }
    case FACE_nt: {
        std::int32_t count = 0;
        check_face_size_box(faults, &count, reinterpret_cast<FACE_s*>(entity));
        return count == 0;
    }
    case EDGE_nt: {
        box b{};
        if (measured_box(&b, entity) && box_in_size_box(b)) return true;
        if (faults != nullptr) {
            if (*faults == nullptr) *faults = LIS_create(4, 0);
            LIS_append_pointer(*faults, entity);
        }
        return false;
    }
    default:
        return true;
    }
}
