// MOD_BOX: entity boxes after merges, and parameter marks of faces, loops
// and fins.
//
// Assemblies, bodies, faces and edges cache a model-space box with its
// tightness: '?' unset (the box is null), 'L' loose (it contains the
// entity), 'T' tight. Faces cache their parameter extent in `type`, `u_int`
// and `v_int`; loops and fins in a PBOX node. Invariants:
//  - a '?' tightness goes with a null box;
//  - a merge never leaves the survivor with a box tighter than both boxes
//    justify;
//  - each writer holds its numbered lock while the kernel runs threads
//    (15 assembly, 17 body, 18 edge, 19 face, 20 fin marks, 22 loop marks),
//    one lock at a time; every write is logged first.
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/maths/mat.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_BOX";

// Reads the type through the node header, so any entity pointer cast to node can be asked; the
// switches below rely on it before they cast to a concrete struct.
int type_of(const node* n) { return DS_node_type(n); }
// Accepts any struct pointer and drops const, so callers need no cast. It has to come before the
// first write to the node, because a rollback can only restore what was logged while still
// unchanged.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

// Each writer holds the numbered lock of what it writes while the kernel
// runs threads.
using box_lock = PTH_lock_scope;

// Covers the same four types as tightness_of. The -1 never reaches a lock: MOD__merge_boxes
// returns on a zero tightness before locking, and MOD__tighten_boxes raises an exception for it.
int lock_of(const node* n)
{
    switch (type_of(n)) {
    case ASSEMBLY_nt: return 15;
    case BODY_nt: return 17;
    case EDGE_nt: return 18;
    case FACE_nt: return 19;
    default: return -1;
    }
}

// The stored tightness of a boxed entity, or 0 for a type without a box.
char tightness_of(const node* n)
{
    switch (type_of(n)) {
    case ASSEMBLY_nt: return reinterpret_cast<const ASSEMBLY_s*>(n)->assembly_box_tightness;
    case BODY_nt: return reinterpret_cast<const BODY_s*>(n)->body_box_tightness;
    case FACE_nt: return reinterpret_cast<const FACE_s*>(n)->face_box_tightness;
    case EDGE_nt: return reinterpret_cast<const EDGE_s*>(n)->edge_box_tightness;
    default: return 0;
    }
}

// Gives the null box when the entity has none to offer, so a union or a copy always starts from a
// defined value. The tightness is dropped here because the callers have already read it with
// tightness_of.
box stored_box(const node* n)
{
    box b;
    char t;
    if (!MOD_ask_box(n, &b, &t)) {
        b = null_box;
    }
    return b;
}


// The node takes the permanence of its holder, so a temporary loop or fin does not get a permanent
// PBOX. The caller still has to fill it and hook it to the holder.
PBOX_s* new_pbox(node* holder)
{
    const bool permanent = DS_node_permanence(holder) == DS_permanent;
    auto* p = reinterpret_cast<PBOX_s*>(DS_alloc_node(PBOX_nt, 0, permanent ? DS_permanent : DS_temporary, nullptr));
    if (!permanent) DS_reincarnate(p, 2, holder);
    return p;
}

// Overwrites all four marks together, so a PBOX never mixes old and new values. The caller holds
// the lock of the loop or fin that owns the node.
void fill_pbox(PBOX_s* p, char type, char sense, interval u, interval v)
{
    logged(p);
    p->type = type;
    p->sense = sense;
    p->u_int = u;
    p->v_int = v;
}

bool is_analytic_surface(int t)
{
    return t == PLANE_nt || t == CYLINDER_nt || t == CONE_nt || t == SPHERE_nt || t == TORUS_nt;
}

bool is_conic_curve(int t) { return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt; }

// Returns null for null, so an unmarked source needs no special case. The copy is a separate node,
// so later marking of one holder does not change the other.
PBOX_s* copy_of_pbox(const PBOX_s* from)
{
    if (from == nullptr) return nullptr;
    return reinterpret_cast<PBOX_s*>(DS_copy_node(reinterpret_cast<node*>(const_cast<PBOX_s*>(from)), DS_permanent));
}

}  // namespace

// Gives the survivor the better of the two boxes without uniting them, so the other entity's box
// must also hold for the survivor. With '?' against 'L' the survivor becomes 'L'; with 'L' against
// 'T' it becomes 'T'; with 'L' against 'L', or when it is already 'T', it stays as it is.
void MOD__tighten_boxes(node* survivor, node* other)
{
    const char s = tightness_of(survivor);
    if (s != '?' && s != 'L' && s != 'T')
        ERR_report(module_name, file_label, "MOD__tighten_boxes", ERR_exception, 0,
                   "Unexpected value for tightness: $c", static_cast<int>(s));
    const char o = tightness_of(other);
    box_lock lock(lock_of(survivor), module_name, "MOD__tighten_boxes");
    if (s == '?') {
        if (o == 'L' || o == 'T')
            MOD_set_box(survivor, stored_box(other), o);
        else
            MOD_unset_box(survivor);
    } else if (s == 'L' && o == 'T') {
        MOD_set_box(survivor, stored_box(other), 'T');
    }
}

// Makes the survivor's box cover both entities. If x runs over [0,2] tight in one and [1,5] loose
// in the other, the result is [0,5] marked 'L', since one loose side makes the union loose.
void MOD__merge_boxes(node* survivor, node* other)
{
    const char s = tightness_of(survivor);
    const char o = tightness_of(other);
    if (s == 0) return;
    box_lock lock(lock_of(survivor), module_name, "MOD__merge_boxes");
    // One unknown extent makes the union unknown. Keeping the survivor's own box here would claim
    // a bound that need not contain the other entity.
    if (s == '?' || o == '?' || o == 0) {
        MOD_unset_box(survivor);
        return;
    }
    box united = stored_box(survivor);
    MAT_box_unite(united, stored_box(other));
    MOD_set_box(survivor, united, s == 'T' && o == 'T' ? 'T' : 'L');
}

void MOD_mark_face(FACE_s* face, char type, interval u, interval v)
{
    box_lock lock(19, module_name, "MOD_mark_face");
    logged(face);
    face->type = type;
    face->u_int = u;
    face->v_int = v;
}

// Returns early when the marks are already unset, which avoids a needless lock and log entry.
void MOD_unset_face_marks(FACE_s* face)
{
    if (face->type == '?' && face->u_int.low == NULL_DOUBLE && face->v_int.low == NULL_DOUBLE) return;
    MOD_mark_face(face, '?', null_interval, null_interval);
}

void MOD_mark_loop(LOOP_s* loop, char type, char sense, interval u, interval v)
{
    box_lock lock(22, module_name, "MOD_mark_loop");
    // The PBOX is created on the first marking and refilled afterwards, so a loop keeps one node
    // however often it is marked.
    if (loop->pbox == nullptr) {
        PBOX_s* p = new_pbox(reinterpret_cast<node*>(loop));
        logged(loop);
        loop->pbox = p;
    }
    fill_pbox(loop->pbox, type, sense, u, v);
}

void MOD_unset_loop_marks(LOOP_s* loop)
{
    if (loop->pbox == nullptr) return;
    box_lock lock(22, module_name, "MOD_unset_loop_marks");
    fill_pbox(loop->pbox, '?', '?', null_interval, null_interval);
}

// Marks a fin, but stores nothing new where the geometry is simple. A fin that already has a PBOX
// is refilled whatever its geometry; the surface and curve tests below apply only to creating one.
void MOD_mark_halfedge(HALFEDGE_s* fin, char type, char sense, interval u, interval v)
{
    FACE_s* face = fin->loop != nullptr ? fin->loop->face : nullptr;
    if (face == nullptr) {
        ERR_report(module_name, file_label, "MOD_mark_halfedge", ERR_mild_internal, 0,
                   "trying to mark $=node which has no associated face", static_cast<void*>(fin));
        return;
    }
    box_lock lock(20, module_name, "MOD_mark_halfedge");
    if (fin->pbox != nullptr) {
        fill_pbox(fin->pbox, type, sense, u, v);
        return;
    }
    if (face->surface == nullptr) {
        ERR_report(module_name, file_label, "MOD_mark_halfedge", ERR_mild_internal, 0,
                   "no surface so shouldn't be trying to mark");
        return;
    }
    // On a plane, cylinder, cone, sphere or torus, a fin gets no PBOX when it has no edge, no
    // curve, or a line, circle or ellipse. The fin's own curve is preferred to the edge's. A line
    // on a plane is skipped, while another curve type on the same plane is marked.
    if (is_analytic_surface(type_of(face->surface))) {
        node* curve = fin->curve != nullptr ? fin->curve : fin->edge != nullptr ? fin->edge->curve : nullptr;
        if (fin->edge == nullptr || curve == nullptr || is_conic_curve(type_of(curve))) return;
    }
    PBOX_s* p = new_pbox(reinterpret_cast<node*>(fin));
    fill_pbox(p, type, sense, u, v);
    logged(fin);
    fin->pbox = p;
}

void MOD_unset_halfedge_marks(HALFEDGE_s* fin)
{
    if (fin->pbox == nullptr) return;
    box_lock lock(20, module_name, "MOD_unset_halfedge_marks");
    fill_pbox(fin->pbox, '?', '?', null_interval, null_interval);
}

void MOD__copy_face_marks(FACE_s* to, FACE_s* from) { MOD_mark_face(to, from->type, from->u_int, from->v_int); }

void MOD__copy_loop_marks(LOOP_s* to, LOOP_s* from)
{
    // An unmarked source leaves the target's existing marks in place rather than clearing them.
    if (from->pbox == nullptr) return;
    box_lock lock(22, module_name, "MOD__copy_loop_marks");
    // The copy is made and hooked before the replaced node is freed, so passing the same loop as
    // source and target still works.
    PBOX_s* p = copy_of_pbox(from->pbox);
    PBOX_s* replaced = to->pbox;
    logged(to);
    to->pbox = p;
    if (replaced != nullptr) DS_free(replaced);
}

void MOD__copy_halfedge_marks(HALFEDGE_s* to, HALFEDGE_s* from)
{
    if (from->pbox == nullptr) return;
    box_lock lock(20, module_name, "MOD__copy_halfedge_marks");
    PBOX_s* p = copy_of_pbox(from->pbox);
    PBOX_s* replaced = to->pbox;
    logged(to);
    to->pbox = p;
    if (replaced != nullptr) DS_free(replaced);
}

// Turns a box given by corners l and h in a local frame into a centre, axes and half lengths in
// model space. z and x must be unit and perpendicular. With o (1,1,1), standard axes, l (0,0,0)
// and h (4,2,6), the centre is (3,2,4) and the half lengths are 2, 1, 3.
void MOD_nabx_of_local_box(MOD_nabox* out, vector o, vector z, vector x, vector l, vector h)
{
    // y is z cross x, which completes a right-handed frame: z (0,0,1) and x (1,0,0) give y
    // (0,1,0). Swapping the operands would flip y and move the centre of any box not symmetric in
    // y.
    const vector y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    const double cx = (l.x + h.x) / 2;
    const double cy = (l.y + h.y) / 2;
    const double cz = (l.z + h.z) / 2;
    out->kind = 3;
    out->centre = vector{o.x + cx * x.x + cy * y.x + cz * z.x, o.y + cx * x.y + cy * y.y + cz * z.y,
                         o.z + cx * x.z + cy * y.z + cz * z.z};
    out->axis[0] = x;
    out->axis[1] = y;
    out->axis[2] = z;
    out->half_length[0] = (h.x - l.x) / 2;
    out->half_length[1] = (h.y - l.y) / 2;
    out->half_length[2] = (h.z - l.z) / 2;
}
