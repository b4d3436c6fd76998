// REN_FACET: the faceting driver and the run record.
//
// The interface groups the topologies of one call into facet items, one per
// body and transform (`REN_add_facet_item`), and hands the list to
// `REN_facet_items`, which fills the calling kernel thread's run record and
// takes one road per item: the face list, few faces, shells with shared
// threads, or face by face; a lone item of faces of one body takes the
// face-set road. Each body is faceted between a temporary mark and its
// clear, so that nothing a road leaves behind outlives the body.
//
// Each kernel thread has its own run record (record 0 without workers),
// chosen by `PTH_self`; `FCT_copy_run_to_threads` spreads record 0 to the
// workers before they start.

#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/lis.h"

#include <algorithm>
#include <cmath>

// A facet item: the topology of one body under one transform.
struct REN_item_list {
    // New items go on the front, so the list runs from the latest body and transform to the
    // earliest.
    REN_item_list* next;
    BODY_s* body;
    // Compared by pointer when faces are grouped: two equal transforms held in different nodes
    // give two items.
    node* transform;
    // The caller's number for a whole body. Zero marks an item built from single faces or edges,
    // whose numbers sit in their own entries; the choice of road depends on this.
    int index;
    const REN_view_record* view;
    REN_facet_entry* faces;
    REN_facet_entry* edges;
};

namespace {

// A list walk over received topology never runs longer than this.
constexpr int walk_cap = 1 << 24;

// Each thread works on its own slot, so ordinary access needs no lock. `FCT_copy_run_to_threads`
// is the exception, writing to the other slots.
FCT_run runs[PTH_thread_count];

bool is_workspace_block(const void* p) { return DS_node_type(p) == WORKSPACE_nt; }

BODY_s* body_of_shell(SHELL_s* shell)
{
    if (shell == nullptr) return nullptr;
    // The region's body takes precedence; the shell's own body pointer is used when the shell has
    // no region.
    if (shell->region != nullptr) return shell->region->body;
    return shell->body;
}

// The body a topology belongs to, or none for a type that is not faceted.
BODY_s* body_of_topology(node* topology)
{
    switch (DS_node_type(topology)) {
    case FACE_nt:
        return body_of_shell(reinterpret_cast<FACE_s*>(topology)->shell);
    case EDGE_nt: {
        auto* edge = reinterpret_cast<EDGE_s*>(topology);
        HALFEDGE_s* h = edge->halfedge;
        const bool in_loop = h != nullptr && (h->loop != nullptr || (h->other != nullptr && h->other->loop != nullptr));
        // An edge finds its body through its owner: a body answers directly, a shell through its
        // region or body pointer. Any other owner, or none, means the edge is not faceted.
        node* owner = edge->owner;
        if (owner == nullptr) return nullptr;
        if (in_loop && DS_node_type(owner) == BODY_nt) return reinterpret_cast<BODY_s*>(owner);
        if (DS_node_type(owner) == SHELL_nt) return body_of_shell(reinterpret_cast<SHELL_s*>(owner));
        return DS_node_type(owner) == BODY_nt ? reinterpret_cast<BODY_s*>(owner) : nullptr;
    }
    case BODY_nt:
        return reinterpret_cast<BODY_s*>(topology);
    default:
        return nullptr;
    }
}

REN_facet_entry* new_entry(node* topology, int index, REN_facet_entry* next)
{
    auto* entry = static_cast<REN_facet_entry*>(DS_alloc(sizeof(REN_facet_entry), 2, nullptr));
    entry->next = next;
    entry->topology = topology;
    entry->index = index;
    return entry;
}

template <class Visit>
void each_face_of_body(BODY_s* body, Visit visit)
{
    // The count runs over the faces of the whole body, not per shell, so a list that loops back on
    // itself still ends. The next pointer is read after `visit` returns, so the visitor must not
    // unlink or free the face.
    int steps = 0;
    for (REGION_s* region = body->region; region != nullptr && steps < walk_cap; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr && steps < walk_cap; shell = shell->next)
            for (FACE_s* face = shell->face; face != nullptr && ++steps < walk_cap; face = face->next) visit(face);
}

// Opens the body's graphical segment; the box is asked for only then.
struct body_segment {
    bool open = false;
    REN_go_segment descriptor{};

    body_segment(BODY_s* body, node* transform, int index)
    {
        // Without graphical output nothing is opened and `open` stays false, which turns `close`
        // into a no-op; callers need not test the flag themselves.
        if (!FCT_run_data()->go_output) return;
        REN_go_payload payload{};
        FCT_box_for_segment(&payload.box_of_entity, reinterpret_cast<node*>(body), transform);
        descriptor = REN_init_go_segment('B', reinterpret_cast<node*>(body), index, payload);
        REN_go_start_segment(&descriptor, -1);
        open = true;
    }
    // The struct has no destructor, so each road calls this itself once its facets are out. A
    // second call does nothing.
    void close()
    {
        if (open) REN_go_stop_segment(&descriptor, -1);
        open = false;
    }
};

void facet_face_set(REN_item_list* items)
{
    // Declared before `release`, and so destroyed after it: the face list is freed while the
    // temporary frame is still open.
    DS_temp_scope frame;
    FCT_run* run = FCT_run_data();
    run->face_list = LIS_create(LIS_pointer_type, 2);
    struct face_list_release {
        FCT_run* run;
        ~face_list_release()
        {
            if (run->face_list != nullptr) LIS_free(run->face_list);
            run->face_list = nullptr;
        }
    } release{run};
    // Counted over every item before any faceting starts, as the faceting call needs the verdict
    // from the first face on. Three faces of which one has a surface count as few.
    int with_surface = 0;
    int steps = 0;
    for (REN_item_list* item = items; item != nullptr && ++steps < walk_cap; item = item->next)
        for (REN_facet_entry* e = item->faces; e != nullptr; e = e->next) {
            // The run record's list must hold every face of the call before the loop below begins
            // to facet the first.
            LIS_append_pointer(run->face_list, e->topology);
            if (reinterpret_cast<FACE_s*>(e->topology)->surface != nullptr) ++with_surface;
        }
    const bool few = with_surface < 2;
    for (REN_item_list* item = items; item != nullptr; item = item->next) {
        body_segment segment(item->body, item->transform, item->index);
        if (run->control->shell_threads) {
            FCT_facet_face_set_with_threads(item->faces, item->transform);
        } else {
            // Two passes on purpose: each face of the item has been through `FCT_ensure_net`
            // before the first one is faceted.
            for (REN_facet_entry* e = item->faces; e != nullptr; e = e->next) FCT_ensure_net(e->topology);
            for (REN_facet_entry* e = item->faces; e != nullptr; e = e->next)
                FCT_facet_face(e->topology, item->transform, e->index, item->view, few);
        }
        segment.close();
    }
}

}  // namespace

// The pointer belongs to the calling thread's slot; another thread must ask for its own and not be
// passed this one.
FCT_run* FCT_run_data() { return &runs[PTH_self()]; }

void FCT_init_run() { *FCT_run_data() = FCT_run{}; }

void FCT_copy_run_to_threads()
{
    // Slot 0 is the source, so the copies start at 1 and stop at the last slot even if there are
    // more workers. Pointers in the record are copied as they are: all threads then share one
    // control block. Call it after slot 0 has been filled.
    const int n = std::min(PTH_worker_count, PTH_thread_count - 1);
    for (int i = 1; i <= n; ++i) runs[i] = runs[0];
}

bool REN_ask_go_output() { return FCT_run_data()->go_output; }

bool REN_ask_table_output() { return FCT_run_data()->table_output; }

void REN_set_go_output(bool on) { FCT_run_data()->go_output = on; }

void REN_set_table_output(bool on) { FCT_run_data()->table_output = on; }

void REN_set_local_imprint(bool on)
{
    // Imprinting and local triangulation are switched as a pair; `REN_ask_local_imprint` reports
    // the first of the two.
    FCT_run* run = FCT_run_data();
    run->imprint_on_net = on;
    run->local_triangulation = on;
}

bool REN_ask_local_imprint() { return FCT_run_data()->imprint_on_net; }

int REN_add_facet_item(node* topology, node* transform, int number, const REN_view_record* view,
                       REN_item_list** items, const REN_check_object* check)
{
    // Every path returns 0, a skipped topology included, so the caller learns what was added from
    // `*items` alone.
    if (topology == nullptr || is_workspace_block(topology)) return 0;
    if (check != nullptr && !REN_item_in_region(topology, reinterpret_cast<const TRANSFORM_s*>(transform),
                                                *check->region, check->faces_only))
        return 0;
    BODY_s* body = body_of_topology(topology);
    if (body == nullptr) return 0;
    const int type = DS_node_type(topology);
    if (type == FACE_nt || type == EDGE_nt) {
        int steps = 0;
        for (REN_item_list* item = *items; item != nullptr && ++steps < walk_cap; item = item->next) {
            // A face or edge joins the item that has the same body and the same transform. Faces 5
            // and 6 of one body under one transform share an item; the same face under a second
            // transform opens another. Bodies never join and get an item each time.
            if (item->body != body || item->transform != transform) continue;
            REN_facet_entry*& list = type == FACE_nt ? item->faces : item->edges;
            // `list` is a reference to the item's own head pointer, so this puts the new entry at
            // the front of the stored list.
            list = new_entry(topology, number, list);
            return 0;
        }
    }
    auto* item = static_cast<REN_item_list*>(DS_alloc(sizeof(REN_item_list), 2, nullptr));
    item->next = *items;
    item->body = body;
    item->transform = transform;
    // With no transform the item keeps the caller's pointer, so that view record must live as long
    // as the item does.
    item->view = view;
    if (view != nullptr && transform != nullptr) {
        // The item's own view record: the caller's moved by the instance
        // transform, in the current temporary frame.
        auto* moved = static_cast<REN_view_record*>(DS_alloc(sizeof(REN_view_record), 2, nullptr));
        *moved = REN_transform_view(*view, reinterpret_cast<const TRANSFORM_s*>(transform), false);
        item->view = moved;
    }
    if (type == BODY_nt) {
        // The number given for a body must not be zero, or the item would be taken for one made of
        // single faces.
        item->index = number;
    } else {
        item->index = 0;
        (type == FACE_nt ? item->faces : item->edges) = new_entry(topology, number, nullptr);
    }
    *items = item;
    return 0;
}

const REN_view_record* REN_item_view(const REN_item_list* item) { return item->view; }

bool REN_items_are_face_set(const REN_item_list* items)
{
    if (items == nullptr) return true;
    // A lone item with index 0 came from faces or edges. Two such items, or a single body, go
    // through `REN_facet_body_item` one by one instead.
    return items->next == nullptr && items->index == 0;
}

void REN_facet_items(REN_item_list* items, FCT_control* control)
{
    FCT_run* run = FCT_run_data();
    // The control must be in place before `REN_default_facet_angles` runs, since that function
    // reads and fills it through the run record.
    run->control = control;
    run->const_parm_threads = REN_default_facet_angles();
    run->tolerant_topology = false;
    run->face_list = nullptr;
    if (REN_items_are_face_set(items)) {
        facet_face_set(items);
        return;
    }
    int steps = 0;
    for (REN_item_list* item = items; item != nullptr && ++steps < walk_cap; item = item->next)
        REN_facet_body_item(item);
}

void REN_facet_body_item(REN_item_list* item)
{
    FCT_run* run = FCT_run_data();
    BODY_s* const body = item->body;
    bool few = false;
    // Counting is needed for whole bodies alone; an item with index 0 goes through its own face
    // entries below, whatever `few` says.
    if (item->index != 0) {
        int with_surface = 0;
        // Faces without a surface are not counted, so a body of many faces with at most one
        // surface still takes the short road.
        each_face_of_body(body, [&](FACE_s* face) {
            if (face->surface != nullptr) ++with_surface;
        });
        few = with_surface <= 1;
    }
    body_segment segment(body, item->transform, item->index);
    {
        DS_temp_scope frame;
        // Each face goes out under the number in its own entry, where the roads for whole bodies
        // pass the body's number for every face.
        if (item->index == 0) {
            for (REN_facet_entry* e = item->faces; e != nullptr; e = e->next)
                FCT_facet_face(e->topology, item->transform, e->index, item->view, true);
        } else if (few) {
            each_face_of_body(body, [&](FACE_s* face) {
                FCT_facet_face(reinterpret_cast<node*>(face), item->transform, item->index, item->view, true);
            });
        } else if (run->control->shell_threads) {
            int steps = 0;
            // One counter covers regions and shells together. A shell that has a front face but no
            // face in its own list is passed over; one with neither is still handed on.
            for (REGION_s* region = body->region; region != nullptr && ++steps < walk_cap; region = region->next)
                for (SHELL_s* shell = region->shell; shell != nullptr && ++steps < walk_cap; shell = shell->next)
                    if (shell->face != nullptr || shell->front_face == nullptr)
                        FCT_facet_shell_with_threads(reinterpret_cast<node*>(shell), item->transform, item->index);
        } else {
            // The whole body is taken through `FCT_ensure_net` before its first face is faceted,
            // so the two walks must not be merged into one.
            each_face_of_body(body, [&](FACE_s* face) { FCT_ensure_net(reinterpret_cast<node*>(face)); });
            each_face_of_body(body, [&](FACE_s* face) {
                FCT_facet_face(reinterpret_cast<node*>(face), item->transform, item->index, item->view, false);
            });
        }
        segment.close();
        // The table is marked after the segment has closed and while the temporary frame is still
        // open.
        if (run->table_output) FCT_tab_mark_body();
    }
}

// Does two jobs: writes 0.4 into each angle whose tolerances the caller has not set, and returns
// whether the tolerances fit together well enough for constant-parameter threads. The control is
// changed even when the answer is false.
bool REN_default_facet_angles()
{
    FCT_control* c = FCT_run_data()->control;
    if (!c->edge_tolerances_set) c->edge_max_angle = 0.4;
    if (!c->surface_tolerances_set) c->surface_angle_tolerance = 0.4;
    const double a1 = c->edge_max_angle;
    const double a2 = c->surface_angle_tolerance;
    // The surface angle may be at most twice the edge angle. An edge angle of 0.1 with the default
    // 0.4 on the surface fails, as 0.4 exceeds 0.2; both at 0.4 pass. A zero edge angle skips the
    // test, and a surface angle explicitly set to zero fails it.
    if (a1 != 0.0 && ((c->surface_tolerances_set && a2 == 0.0) || a2 > 2.0 * a1)) return false;
    const double w = c->max_facet_width;
    const double s = c->edge_max_chord;
    // A chord limit of zero, or of 100 and more, skips this test. With s = 1 a facet width of 2
    // fails (1.414 against 1), a width of 1 passes, and no width at all fails.
    if (s != 0.0 && s < 100.0 && (w == 0.0 || w * 0.7071067811865475 > s)) return false;
    // With an edge chord tolerance of 0.01, a surface distance of 0.02 passes, while 0.03 or zero
    // does not.
    return c->edge_chord_tolerance == 0.0 ||
           (c->surface_distance_tolerance != 0.0 && c->surface_distance_tolerance <= 2.0 * c->edge_chord_tolerance);
}

// ---------------------------------------------------------------------------
// Transform parts for the options conversion
// ---------------------------------------------------------------------------

namespace {

TRANSFORM_s* transform_of_tag(int tag)
{
    // Tag 0, an unknown tag and the tag of some other node all come back as null, which the
    // callers below answer with the parts of an identity transform.
    if (tag == 0) return nullptr;
    node* n = DS_node_of_tag(tag);
    return n != nullptr && DS_node_type(n) == TRANSFORM_nt ? reinterpret_cast<TRANSFORM_s*>(n) : nullptr;
}

bool perspective_set(const TRANSFORM_s* t)
{
    const vector& p = t->perspective_vector;
    return !vector_is_null(p) && (p.x != 0.0 || p.y != 0.0 || p.z != 0.0);
}

}  // namespace

vector REN_transform_translation(int transform)
{
    const TRANSFORM_s* t = transform_of_tag(transform);
    if (t == nullptr) return {0, 0, 0};
    // The stored vector is divided by the scale: a scale of 2 with (4,0,0) stored gives (2,0,0).
    return (1.0 / t->scale) * t->translation_vector;
}

vector REN_transform_perspective(int transform)
{
    const TRANSFORM_s* t = transform_of_tag(transform);
    if (t == nullptr || vector_is_null(t->perspective_vector)) return {0, 0, 0};
    return (1.0 / t->scale) * t->perspective_vector;
}

void REN_transform_rotation(int transform, double rotation[9])
{
    const TRANSFORM_s* t = transform_of_tag(transform);
    // Without a transform, entries 0, 4 and 8 are 1, which makes the identity matrix.
    for (int i = 0; i < 9; ++i) rotation[i] = t == nullptr ? (i % 4 == 0 ? 1.0 : 0.0) : t->rotation_matrix[i] / t->scale;
}

double REN_transform_scale(int transform)
{
    const TRANSFORM_s* t = transform_of_tag(transform);
    return t == nullptr ? 1.0 : t->scale;
}

bool REN_transform_is_affine(int transform)
{
    const TRANSFORM_s* t = transform_of_tag(transform);
    return t == nullptr || !perspective_set(t);
}

// ---------------------------------------------------------------------------
// One face or one surface on its own
// ---------------------------------------------------------------------------

fct_net* FCT_facet_face_with_tolerance(node* face, double tolerance)
{
    // The run record keeps pointing at this block after the function returns, so it cannot be an
    // ordinary local. Every call on the same thread resets it.
    static thread_local FCT_control control;
    control = FCT_control{};
    control.surface_tolerances_set = true;
    control.edge_tolerances_set = true;
    control.surface_distance_tolerance = tolerance;
    control.edge_chord_tolerance = tolerance;
    control.max_sides_set = true;
    control.max_sides = 3;
    control.facet_flatness_distance = NULL_DOUBLE;
    control.facet_flatness_ratio = NULL_DOUBLE;
    control.min_width_set = true;
    // The smallest facet width follows the tolerance at a hundredth of it: 0.1 gives 0.001.
    control.min_facet_width = tolerance * 0.01;
    control.max_strip_facets = NULL_INT;
    FCT_run* run = FCT_run_data();
    run->control = &control;
    run->const_parm_threads = false;
    run->tolerant_topology = false;
    run->face_list = nullptr;
    return FCT__facet_face_for_mas(face);
}

fct_net* FCT_facet_surface(node* surface, interval u, interval v, FCT_control* control)
{
    FCT_run* run = FCT_run_data();
    // The caller's block is not copied, so it must stay alive for as long as the run record is in
    // use.
    run->control = control;
    run->const_parm_threads = false;
    run->tolerant_topology = false;
    run->face_list = nullptr;
    fct_net* net = nullptr;
    // Success needs both the net and its facets. A net that was made but could not be completed is
    // freed below, so the caller receives either a finished net or null.
    if (FCT__make_surface_net(&net, surface, u, v) && net != nullptr && FCT__make_surface_facets(net)) return net;
    if (net != nullptr) FCT_free_net(nullptr, net);
    return nullptr;
}
