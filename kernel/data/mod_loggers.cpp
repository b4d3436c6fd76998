// Model-change loggers: what every change of the model must keep consistent.
//
// Every operation that changes the model reports each change to one of the
// loggers here. Invariants they keep:
//  - an entity of a part carries a node id at most the part's
//    highest_node_id, given out by incrementing it (both nodes logged);
//  - a stored box is unset, carried over or transformed whenever the entity
//    changes so that it never claims to be tight when it is not;
//  - attributes and features follow their entities (ass_events.cpp,
//    mod_features.cpp);
//  - a changed part is marked modified (stored becomes modified, anonymous
//    becomes new), and so is every part that instances it;
//  - bulletin-board events are recorded only while recording is on.
// The numbered locks "QTP_edge_parms", "MOD_face" and "MOD_loop" are taken
// only while kernel threads run.
#include <cstring>

#include "kernel/data/ass.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/maths/gtr.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_LOGGERS";
constexpr int edge_parms_eph_type = 71;

// Reads the type code that the dispatch in this file rests on. Structs are cast from node* by this
// code alone, so each cast must follow a test of it.
int type_of(const node* n) { return DS_node_type(n); }

// True when either class bit is present, so one call covers both kinds of geometry. Points are not
// included and are named separately by the callers that want them.
bool is_curve_or_surface(int type) { return (DS_class_bits_of(type) & (DS_curve_bit | DS_surface_bit)) != 0; }

// A numbered lock taken by name while kernel threads run.
class named_lock {
public:
    // The number stays -1 when no threads run or when no lock in the table bears the name. In both
    // cases nothing is taken and the object does nothing for the rest of its life.
    explicit named_lock(const char* name) : number_(-1)
    {
        if (!PTH_thread_system_running) return;
        for (int n = 0; n < PTH_lock_count; ++n) {
            // A table entry may have no name, so null is ruled out before strcmp reads it.
            const char* lock_name = PTH_lock_name(n);
            if (lock_name != nullptr && std::strcmp(lock_name, name) == 0) {
                number_ = n;
                break;
            }
        }
        if (number_ >= 0) PTH_get_lock(number_, module_name, name, -1);
    }
    // Decides by number_ and not by asking again whether threads run, so a lock that was taken is
    // given back even if the thread system's state changed in between.
    ~named_lock()
    {
        if (number_ >= 0) PTH_free_lock(number_);
    }
    // A copy would carry the same number, and both destructors would free the one lock.
    named_lock(const named_lock&) = delete;
    named_lock& operator=(const named_lock&) = delete;

private:
    int number_;
};

// Without roll data there is nothing to record into, which counts as recording being off. Callers
// ask this before each MOD_bb_ event call.
bool recording() { return DS_roll_data() != nullptr && DS_roll_data()->bulletin_board_on != 0; }

// Called on a node before its fields are written, never after, so that the log sees the old
// contents. The void pointer lets typed structs such as FACE_s be passed without a cast.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

// The node_id field of a node, or null for a type without one.
std::int32_t* node_id_field(node* n)
{
    // The offset is looked up by field name, so no list of types has to be kept here. A negative
    // offset means that the type has no such field.
    const int offset = DS_field_offset(type_of(n), "node_id");
    return offset < 0 ? nullptr : reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(n) + offset);
}

// The next node id of a part (its highest_node_id raised by one).
int next_node_id(node* part)
{
    auto* id = reinterpret_cast<std::int32_t*>(part);  // highest_node_id leads BODY and ASSEMBLY
    // The cast above is right only while highest_node_id is the first field of both part types. If
    // a layout change moves it, the build stops here instead of some other field being counted up.
    static_assert(offsetof(BODY_s, highest_node_id) == 0 && offsetof(ASSEMBLY_s, highest_node_id) == 0);
    logged(part);
    // The raised value is both stored and returned: with a highest id of 41 the part then holds 42
    // and 42 is handed out. No id of the part can therefore exceed the field.
    return ++*id;
}

// Gives the entity a fresh id in the part. An entity without a part, or of a type without an id
// field, is left as it is.
void give_next_id(node* entity, node* part)
{
    if (part == nullptr) return;
    std::int32_t* id = node_id_field(entity);
    // Tested before next_node_id runs, so that no number is used up for an entity that cannot
    // store it.
    if (id == nullptr) return;
    const int value = next_node_id(part);
    logged(entity);
    *id = value;
}

void free_edge_parms(EDGE_s* edge)
{
    // Held until the function returns, so the free below is done under the lock when threads run.
    named_lock lock("QTP_edge_parms");
    DS_free_any_ephemeral(edge, edge_parms_eph_type);
}

// Drops what was derived from the halfedge's old geometry: its marks and its polyline. The
// halfedge itself stays in place with its links.
void clear_halfedge(HALFEDGE_s* halfedge)
{
    MOD_unset_halfedge_marks(halfedge);
    if (halfedge->polyline != nullptr) {
        REAL_VALUES_s* polyline = halfedge->polyline;
        logged(halfedge);
        // The field is emptied before the polyline is freed, so the halfedge never points at a
        // freed node.
        halfedge->polyline = nullptr;
        DS_free(polyline);
    }
}

// Clears the halfedges of a loop along their forward links. The walk ends either back at the first
// halfedge or at a null link, so a ring that is not closed yet is handled too.
void clear_loop_halfedges(LOOP_s* loop)
{
    HALFEDGE_s* first = loop->halfedge;
    HALFEDGE_s* h = first;
    // The do-while body runs before its test, so a loop without halfedges has to leave here.
    if (h == nullptr) return;
    do {
        clear_halfedge(h);
        h = h->forward;
    } while (h != nullptr && h != first);
}

// Halfedges of the edge that lie in loops: marks and polylines cleared.
void clear_edge_halfedges(EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr) return;
    HALFEDGE_s* other = h->other;
    if (h->loop != nullptr) clear_halfedge(h);
    // The partner may be missing or be the same halfedge; the comparison with h keeps that one
    // from being cleared twice.
    if (other != nullptr && other != h && other->loop != nullptr) clear_halfedge(other);
}

// The type is dropped only on request: MOD_transform_logger passes false, and MOD_change_logger
// passes false for sub-type 1, because there the stored type is to survive while marks and
// polylines go.
void loop_marks_and_type(LOOP_s* loop, bool unset_type)
{
    MOD_unset_loop_marks(loop);
    clear_loop_halfedges(loop);
    if (unset_type) MOD_unset_loop_type(loop);
}

// Swaps '+' with '-' and 'P' with 'N'. Any other character, such as the unset '?', comes back
// unchanged, and callers use that equality to skip the write. Applying it twice restores the
// original.
char flipped_loop_type(char type)
{
    switch (type) {
    case '+': return '-';
    case '-': return '+';
    case 'P': return 'N';
    case 'N': return 'P';
    default: return type;
    }
}

void flip_loop_types(FACE_s* face)
{
    // One lock covers the whole chain, so the loops of the face change together as far as other
    // holders of this lock can see.
    named_lock lock("MOD_loop");
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        const char type = flipped_loop_type(loop->type);
        // A type without an opposite needs no write, and skipping it keeps the loop out of the
        // log.
        if (type == loop->type) continue;
        logged(loop);
        loop->type = type;
    }
}

// The tolerance field of a FACE or EDGE.
double& tolerance_of(node* n)
{
    // Any type other than FACE is read as an EDGE, so callers must have checked for these two
    // types first. The result is a reference into the node: log the node before assigning through
    // it.
    if (type_of(n) == FACE_nt) return reinterpret_cast<FACE_s*>(n)->tolerance;
    return reinterpret_cast<EDGE_s*>(n)->tolerance;
}

// Has to name the same types as the switch in box_fields_of. The loggers use it to decide whether
// to do box work at all.
bool has_box_type(int type) { return type == ASSEMBLY_nt || type == BODY_nt || type == FACE_nt || type == EDGE_nt; }

// Stored box and tightness fields of the types that keep one.
// The cached box of an entity, its tightness and the numbered lock its
// writers hold while the kernel runs threads.
struct box_fields {
    // Null marks a type that keeps no box. The box functions below test this pointer before they
    // touch the other two members.
    box* b = nullptr;
    char* tightness = nullptr;
    // Stays -1 only for types without a box, and MOD_set_box and MOD_unset_box return for those
    // before they reach the lock.
    int lock = -1;
};

// Maps the four box-keeping types to pointers into the node itself, so writes through them change
// the model and need the node logged. Each type has its own lock number, which means that face
// boxes and edge boxes do not block each other.
box_fields box_fields_of(node* n)
{
    switch (type_of(n)) {
    case ASSEMBLY_nt: {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(n);
        return {&a->assembly_box, &a->assembly_box_tightness, 15};
    }
    case BODY_nt: {
        auto* b = reinterpret_cast<BODY_s*>(n);
        return {&b->body_box, &b->body_box_tightness, 17};
    }
    case FACE_nt: {
        auto* f = reinterpret_cast<FACE_s*>(n);
        return {&f->face_box, &f->face_box_tightness, 19};
    }
    case EDGE_nt: {
        auto* e = reinterpret_cast<EDGE_s*>(n);
        return {&e->edge_box, &e->edge_box_tightness, 18};
    }
    default: return {};
    }
}

// Looking at the first number is enough because a box is unset as a whole: MOD_unset_box fills
// every value with NULL_DOUBLE.
bool box_is_set(const box& b) { return reinterpret_cast<const double*>(&b)[0] != NULL_DOUBLE; }

}  // namespace

// ---------------------------------------------------------------------------
// Stored boxes
// ---------------------------------------------------------------------------

void MOD_set_box(node* entity, const box& b, char tightness)
{
    box_fields f = box_fields_of(entity);
    if (f.b == nullptr) return;
    PTH_lock_scope lock(f.lock, "MOD", "MOD_set_box");
    // Logging comes after the lock and before both writes, so box and tightness change as a pair
    // under the one lock.
    logged(entity);
    *f.b = b;
    *f.tightness = tightness;
}

void MOD_unset_box(node* entity)
{
    box_fields f = box_fields_of(entity);
    if (f.b == nullptr) return;
    // A box that is already unset costs neither a lock nor a log entry. Both conditions are
    // needed: an unset box with a leftover tightness still has to be written.
    if (!box_is_set(*f.b) && *f.tightness == '?') return;
    PTH_lock_scope lock(f.lock, "MOD", "MOD_unset_box");
    logged(entity);
    auto* values = reinterpret_cast<double*>(f.b);
    // The box is treated as a plain run of doubles, its count taken from the sizes, so that each
    // value gets the null mark.
    for (std::size_t k = 0; k < sizeof(box) / sizeof(double); ++k) values[k] = NULL_DOUBLE;
    *f.tightness = '?';
}

// Either output may be null if the caller does not want it. On false the box is left untouched, so
// it must not be read, while the tightness is given as '?'.
bool MOD_ask_box(const node* entity, box* b, char* tightness)
{
    box_fields f = box_fields_of(const_cast<node*>(entity));
    if (f.b == nullptr || !box_is_set(*f.b)) {
        if (tightness != nullptr) *tightness = '?';
        return false;
    }
    if (b != nullptr) *b = *f.b;
    if (tightness != nullptr) *tightness = *f.tightness;
    return true;
}

// ---------------------------------------------------------------------------
// Entity classes
// ---------------------------------------------------------------------------

bool MOD_is_part(const node* n)
{
    const int t = type_of(n);
    return t == BODY_nt || t == ASSEMBLY_nt;
}

bool MOD_is_attributed(const node* n)
{
    const int t = type_of(n);
    // The range test depends on the numeric order of the type codes; a type inserted between
    // ASSEMBLY and LOOP would become attributed without further change.
    if ((t >= ASSEMBLY_nt && t <= LOOP_nt) || t == EDGE_nt || t == VERTEX_nt || t == REGION_nt) return true;
    return t == POINT_nt || t == FEATURE_nt || t == WORLD_nt || is_curve_or_surface(t);
}

bool MOD_is_feature_member(const node* n)
{
    // Parts, shells and features themselves are not members. The loggers therefore ask MOD_is_part
    // first and treat a part as the owner of features.
    const int t = type_of(n);
    return t == INSTANCE_nt || t == FACE_nt || t == LOOP_nt || t == EDGE_nt || t == VERTEX_nt || t == REGION_nt ||
           t == POINT_nt || is_curve_or_surface(t);
}

bool MOD_is_bb_entity(const node* n)
{
    const int t = type_of(n);
    // Topology and parts form one run of codes, from which only the halfedge is left out.
    if (t >= ASSEMBLY_nt && t <= REGION_nt) return t != HALFEDGE_nt;
    if (t == FEATURE_nt) return true;
    // The code is checked against the table bounds before the class lookup, so an out-of-range
    // type gives false and not a lookup outside the table.
    if (t <= 0 || t >= DS_type_table_size || !DS_type_in_class(t, GEOMETRY_cl)) return false;
    // These geometry types belong to the class and yet get no bulletin-board events.
    return t != PARACURVE_nt && t != SILHOUETTE_nt && t != PIPE_nt && t != BLEND_BOUND_nt && t != PARASURF_nt &&
           t != SILH_SURF_nt;
}

namespace {

// Types 10 to 16, 18, 19 and FEATURE record split and merge events.
bool records_split_merge(const node* n)
{
    // Narrower than MOD_is_bb_entity, since curves, surfaces and points are left out: their splits
    // and merges raise no event, though their creation can.
    const int t = type_of(n);
    return (t >= ASSEMBLY_nt && t <= REGION_nt && t != HALFEDGE_nt) || t == FEATURE_nt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loggers
// ---------------------------------------------------------------------------

void MOD_create_logger(node* entity)
{
    const int t = type_of(entity);
    if (t == LOOP_nt) MOD_unset_loop_type(reinterpret_cast<LOOP_s*>(entity));
    // The part is found through the entity's links, so the entity must already be attached when
    // this logger is called; otherwise no part is found and no id is given. Parts and attribute
    // definitions get none by design of this test.
    if (!MOD_is_part(entity) && t != ATTRIB_DEF_nt) give_next_id(entity, MOD_part_of_entity(entity));
    if ((MOD_is_bb_entity(entity) || t == ATTRIB_DEF_nt) && recording()) MOD_bb_create_event(entity);
}

// Clears the data that a change makes stale, by type and sub-type. Sub-type 4 clears the most:
// box, marks, loop type, edge polylines and parms. Sub-type 3 leaves boxes and face marks alone,
// sub-type 1 also keeps loop types, and sub-type 2 clears nothing. Attributes are told of the
// change in each case.
void MOD_change_logger(node* entity, int sub_type)
{
    if (MOD_is_attributed(entity)) ASS_change_attribs(entity);
    const int t = type_of(entity);
    const bool typed = t == ASSEMBLY_nt || t == BODY_nt || t == FACE_nt || t == LOOP_nt || t == EDGE_nt;
    // Only the five typed kinds are checked. An unexpected sub-type skips the clearing alone; the
    // event and the marking of the part further down are outside this branch.
    if (typed && sub_type > 4) {
        ERR_report(module_name, file_label, "MOD_change_logger", ERR_mild_internal, 0, "Unexpected sub-type $d",
                   sub_type);
    } else if (typed) {
        // Sub-type 4 is the only one that drops the stored box, and this is tested for all four
        // box-keeping types at once. A LOOP has no box and passes by.
        if (has_box_type(t) && sub_type == 4) MOD_unset_box(entity);
        if (t == FACE_nt && (sub_type == 1 || sub_type == 4)) MOD_unset_face_marks(reinterpret_cast<FACE_s*>(entity));
        if (t == LOOP_nt && (sub_type == 1 || sub_type == 3 || sub_type == 4))
            loop_marks_and_type(reinterpret_cast<LOOP_s*>(entity), sub_type != 1);
        if (t == EDGE_nt && (sub_type == 1 || sub_type == 3 || sub_type == 4)) {
            auto* edge = reinterpret_cast<EDGE_s*>(entity);
            clear_edge_halfedges(edge);
            free_edge_parms(edge);
        }
    }
    // A changed part gets no change event. It is marked modified in the next step instead.
    if (MOD_is_bb_entity(entity) && !MOD_is_part(entity) && recording()) MOD_bb_change_event(entity);
    if (MOD_is_part(entity)) MOD_set_part_modified(entity);
}

// Has to run while the entity is still readable and linked, since its type, attributes and feature
// links are used here. Attributes are dealt with first, then features, and the event is recorded
// last.
void MOD_delete_logger(node* entity)
{
    if (MOD_is_attributed(entity)) {
        if (type_of(entity) == EDGE_nt) free_edge_parms(reinterpret_cast<EDGE_s*>(entity));
        ASS_process_event(entity, nullptr, ASS_delete_event);
    }
    // A deleted part takes the features it owns with it, whereas a member is only taken out of the
    // features that list it.
    if (MOD_is_part(entity))
        MOD_delete_features_of_owner(entity);
    else if (MOD_is_feature_member(entity))
        MOD_remove_from_features(entity);
    if (MOD_is_bb_entity(entity) && recording()) MOD_bb_delete_event(entity);
}

// Folds what hangs on the merged entity into the survivor, and must run before the merged one is
// gone because its box and tolerance are still read. The survivor's type picks the casts for both,
// so the two must be of one type. Mode 1 merges the boxes and drops marks; any other mode tightens
// the boxes and keeps the marks.
void MOD_merge_logger(node* survivor, node* merged, int mode)
{
    if (MOD_is_attributed(survivor)) ASS_merge_attribs(survivor, merged);
    if (MOD_is_part(survivor))
        MOD_merge_part_features(survivor, merged);
    else if (MOD_is_feature_member(survivor))
        MOD_merge_memberships(survivor, merged);
    const int t = type_of(survivor);
    if (has_box_type(t)) {
        if (mode == 1)
            MOD__merge_boxes(survivor, merged);
        else
            MOD__tighten_boxes(survivor, merged);
    }
    if (t == FACE_nt || t == EDGE_nt) {
        double& kept = tolerance_of(survivor);
        const double other = tolerance_of(merged);
        // The larger tolerance wins, so the survivor covers both. With 1e-5 kept and 2e-5 merged
        // the result is 2e-5. If only one of them is set, that one is used, and if neither is, the
        // survivor stays unset. The null value is tested first because it must not take part in
        // the size comparison.
        double value = kept;
        if (kept != NULL_DOUBLE && other != NULL_DOUBLE)
            value = other > kept ? other : kept;
        else if (kept == NULL_DOUBLE)
            value = other;
        // Logged and written only on a real change, which keeps an untouched survivor out of the
        // log.
        if (value != kept) {
            logged(survivor);
            kept = value;
        }
    }
    if (mode == 1) {
        if (t == FACE_nt) MOD_unset_face_marks(reinterpret_cast<FACE_s*>(survivor));
        if (t == LOOP_nt) {
            MOD_unset_loop_type(reinterpret_cast<LOOP_s*>(survivor));
            MOD_unset_loop_marks(reinterpret_cast<LOOP_s*>(survivor));
        }
        if (t == EDGE_nt) clear_edge_halfedges(reinterpret_cast<EDGE_s*>(survivor));
    }
    // Outside the mode 1 block on purpose of effect: an edge loses its cached parms in both modes.
    if (t == EDGE_nt) free_edge_parms(reinterpret_cast<EDGE_s*>(survivor));
    if (records_split_merge(survivor) && recording()) MOD_bb_merge_event(survivor, merged);
    if (MOD_is_part(survivor)) MOD_set_part_modified(survivor);
}

// The variant for two whole parts. The survivor's box is unset and not combined, and the merged
// part's attributes go through the delete event, not through ASS_merge_attribs as in
// MOD_merge_logger. That event comes last, after features and the merge record have used the
// merged part.
void MOD__merge_parts(node* survivor, node* merged)
{
    MOD_merge_part_features(survivor, merged);
    MOD_unset_box(survivor);
    if (recording()) MOD_bb_merge_event(survivor, merged);
    MOD_set_part_modified(survivor);
    ASS_process_event(merged, nullptr, ASS_delete_event);
}

// Brings a newly made entity into line with the one it was split from. Both must have the same
// type, since the type of the split one selects the casts for both. Mode 1 treats boxes, marks and
// loop types of both as no longer exact; other modes carry box and tightness over as they are.
void MOD_split_logger(node* split, node* created, int mode)
{
    const int t = type_of(split);
    // The id is given first and comes from the part of the created entity, so that one must
    // already be linked in.
    if (!MOD_is_part(created)) give_next_id(created, MOD_part_of_entity(created));
    if (has_box_type(t)) {
        box b;
        char tightness = '?';
        if (MOD_ask_box(split, &b, &tightness)) {
            if (mode == 1) {
                // Each piece still lies inside the old box but may fill only a portion of it. A
                // face spanning 0 to 10 that is cut at 5 leaves two faces which both store 0 to
                // 10, so neither may claim 'T' and both get 'L'.
                MOD_set_box(split, b, 'L');
                tightness = 'L';
            }
            MOD_set_box(created, b, tightness);
        } else {
            // With no box to carry over, the created entity must not keep whatever its own fields
            // held.
            MOD_unset_box(created);
        }
    }
    if (t == FACE_nt || t == EDGE_nt) {
        const double tolerance = tolerance_of(split);
        if (tolerance_of(created) != tolerance) {
            logged(created);
            tolerance_of(created) = tolerance;
        }
    }
    // Marks, loop types and edge caches described the undivided entity, so in mode 1 they are
    // cleared on both sides.
    if (mode == 1) {
        if (t == FACE_nt) {
            MOD_unset_face_marks(reinterpret_cast<FACE_s*>(split));
            MOD_unset_face_marks(reinterpret_cast<FACE_s*>(created));
        }
        if (t == LOOP_nt) {
            for (node* loop : {split, created}) {
                MOD_unset_loop_type(reinterpret_cast<LOOP_s*>(loop));
                MOD_unset_loop_marks(reinterpret_cast<LOOP_s*>(loop));
            }
        }
        if (t == EDGE_nt) {
            for (node* edge : {split, created}) {
                clear_edge_halfedges(reinterpret_cast<EDGE_s*>(edge));
                free_edge_parms(reinterpret_cast<EDGE_s*>(edge));
            }
        }
    }
    if (records_split_merge(split) && recording()) MOD_bb_split_event(split, created);
    if (MOD_is_attributed(split)) ASS_process_event(split, created, ASS_split_event);
    if (MOD_is_part(split))
        MOD_split_part_features(split, created);
    else if (MOD_is_feature_member(split))
        MOD_split_memberships(split, created);
    if (MOD_is_part(split)) {
        MOD_set_part_modified(split);
        // The nominal geometry state belongs to the body and not to one of its entities, so it is
        // handed on only when a body was split into bodies.
        if (t == BODY_nt && type_of(created) == BODY_nt) {
            logged(created);
            reinterpret_cast<BODY_s*>(created)->nom_geom_state = reinterpret_cast<BODY_s*>(split)->nom_geom_state;
        }
    }
}

// Carries attributes and the body's nominal geometry state from source to copy. Unlike
// MOD_split_logger it gives no node id and marks no part modified. Note the argument order: the
// copy comes first here, but ASS_process_event takes the source first.
void MOD_copy_logger(node* copy, node* source)
{
    if (MOD_is_bb_entity(copy) && recording()) MOD_bb_copy_event(copy, source);
    if (MOD_is_attributed(source)) ASS_process_event(source, copy, ASS_copy_replace_event);
    if (type_of(copy) == BODY_nt && type_of(source) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(copy);
        const auto state = reinterpret_cast<BODY_s*>(source)->nom_geom_state;
        if (body->nom_geom_state != state) {
            logged(body);
            body->nom_geom_state = state;
        }
    }
}

namespace {

node* owner_field(node* n)
{
    // Null means either that the type has no owner field or that the field is empty; callers
    // cannot tell the two apart.
    const int offset = DS_field_offset(type_of(n), "owner");
    return offset < 0 ? nullptr : *reinterpret_cast<node**>(reinterpret_cast<char*>(n) + offset);
}

}  // namespace

// Handles an entity that moves between parts. A null new_part asks the function to find out where
// the entity now belongs, so its links must already show the new place. A null old_part means that
// it came from outside any part.
void MOD_transfer_logger(node* entity, node* old_part, node* new_part)
{
    const int t = type_of(entity);
    if (new_part == nullptr) {
        const bool topological = t == INSTANCE_nt || t == SHELL_nt || t == FACE_nt || t == EDGE_nt ||
                                 t == VERTEX_nt || t == REGION_nt || t == FEATURE_nt;
        // For the listed types the owner is not looked at, so they take the branch that searches
        // for the part through the links.
        node* owner = topological ? nullptr : owner_field(entity);
        if (!topological && owner != nullptr && type_of(owner) == WORLD_nt) {
            std::int32_t* id = node_id_field(entity);
            // Owned directly by the world, the entity is in no part, and an id has meaning only
            // within one. It is reset to 0, and new_part stays null for the calls below.
            if (id != nullptr && *id != 0) {
                logged(entity);
                *id = 0;
            }
        } else {
            new_part = MOD_part_of_entity(entity);
        }
    }
    // A new number is needed because the old one may already be in use in the new part. A move
    // within the same part keeps its id.
    if (new_part != old_part && new_part != nullptr) give_next_id(entity, new_part);
    if (old_part != nullptr) {
        if (MOD_is_attributed(entity)) ASS_transfer_attribs(entity, new_part, old_part);
        if (MOD_is_feature_member(entity)) MOD_transfer_memberships(entity, new_part);
        if (MOD_is_bb_entity(entity) && !MOD_is_part(entity) && recording()) MOD_bb_transfer_event(entity, old_part);
    } else if ((DS_class_bits_of(t) & DS_geometry_bit) != 0 && recording()) {
        MOD_bb_create_event(entity);
    }
}

// Transforms or drops the data stored with the entity; the geometry itself is not touched here.
// What has to be cleared depends on whether the transform rotates, scales or reflects, read from
// its flag bits.
void MOD_transform_logger(node* entity, TRANSFORM_s* transform)
{
    const int t = type_of(entity);
    if (MOD_is_attributed(entity)) ASS_transform_attribs(entity, transform);
    if (MOD_is_part(entity)) MOD_transform_part_features(entity, transform);
    if (t == ASSEMBLY_nt) {
        // An assembly's box is dropped and not transformed, so it is unset until someone sets it
        // again.
        MOD_unset_box(entity);
    } else if (t == BODY_nt || t == FACE_nt || t == EDGE_nt) {
        box b;
        char tightness = '?';
        if (MOD_ask_box(entity, &b, &tightness)) {
            GTR_transform_box(b, transform);
            const bool rotates = (transform->flag & GTR_rotation_bit) != 0;
            // Rotation costs tightness. A disc of diameter 1 has a tight box 1 wide; turned by 45
            // degrees, the box around the turned box is about 1.41 wide while the disc still needs
            // 1. Without rotation 'T' survives, and any other value, '?' included, becomes 'L'.
            MOD_set_box(entity, b, tightness == 'T' && !rotates ? 'T' : 'L');
        }
    }
    if (t == FACE_nt && (transform->flag & (GTR_scale_bit | GTR_reflection_bit)) != 0) {
        auto* face = reinterpret_cast<FACE_s*>(entity);
        // A face without a surface gets a type that is on none of the exceptions below, so its
        // marks are cleared.
        const int st = face->surface != nullptr ? type_of(face->surface) : NULLP_nt;
        if (st != PARASURF_nt && st != CPS_nt && st != PE_SURF_nt && st != B_SURFACE_nt) {
            MOD_unset_face_marks(face);
            // False keeps the loop types: only marks and polylines are dropped here.
            for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) loop_marks_and_type(loop, false);
        }
    }
    if (t == LOOP_nt && (transform->flag & GTR_reflection_bit) != 0) {
        auto* loop = reinterpret_cast<LOOP_s*>(entity);
        FACE_s* face = loop->face;
        // Only '+' and '-' loops on a BLENDED_EDGE surface lose their type under reflection; the
        // others keep it.
        if ((loop->type == '+' || loop->type == '-') && face != nullptr && face->surface != nullptr &&
            type_of(face->surface) == BLENDED_EDGE_nt) {
            MOD_unset_loop_marks(loop);
            MOD_unset_loop_type(loop);
        }
    }
    if (MOD_is_bb_entity(entity) && recording()) MOD_bb_transform_event(entity);
    if (MOD_is_part(entity)) MOD_set_part_modified(entity);
}

// Records the event and nothing more: the part's state is not changed here.
void MOD_attrib_change_logger(node* entity)
{
    if (MOD_is_bb_entity(entity) && recording()) MOD_bb_attrib_event(entity);
}

// ---------------------------------------------------------------------------
// Part state
// ---------------------------------------------------------------------------

namespace {

unsigned char& state_of(node* part)
{
    // Anything that is not a BODY is read as an ASSEMBLY, so only parts may be passed. The
    // reference lets MOD_set_part_modified write the state in place, after logging.
    if (type_of(part) == BODY_nt) return reinterpret_cast<BODY_s*>(part)->state;
    return reinterpret_cast<ASSEMBLY_s*>(part)->state;
}

INSTANCE_s* ref_instance_of(node* part)
{
    if (type_of(part) == BODY_nt) return reinterpret_cast<BODY_s*>(part)->ref_instance;
    return reinterpret_cast<ASSEMBLY_s*>(part)->ref_instance;
}

}  // namespace

// Marks the part and climbs through its instances to the assemblies that use it. A stored body in
// a stored assembly leaves both modified. The result is 3 if the part or one reached above it is
// unloaded, otherwise 0.
int MOD_set_part_modified(node* part)
{
    unsigned char& state = state_of(part);
    int result = 0;
    switch (state) {
    case MOD_part_stored:
        logged(part);
        state = MOD_part_modified;
        break;
    case MOD_part_anonymous:
        logged(part);
        state = MOD_part_new;
        break;
    // An unloaded part ends the climb at once: neither it nor the assemblies above it are marked
    // through this path.
    case MOD_part_unloaded: return 3;
    // A part that is already new or modified needs no write, but the climb goes on, since an
    // assembly above it may still be in the stored state.
    default: break;
    }
    for (INSTANCE_s* instance = ref_instance_of(part); instance != nullptr; instance = instance->next_of_part) {
        if (instance->assembly == nullptr) continue;
        // The 3 is remembered without leaving the loop, so the remaining assemblies are still
        // marked.
        if (MOD_set_part_modified(reinterpret_cast<node*>(instance->assembly)) == 3) result = 3;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Whole parts
// ---------------------------------------------------------------------------

namespace {

// Calls fn on each record of a chain from `first` along `next`, the
// successor read before the call. A chain that comes back on itself (a
// damaged model) ends the walk where the watch meets the loop, so that no
// walk of a part runs for ever.
template <class T, class Next, class Fn>
void along(T* first, Next&& next, Fn&& fn)
{
    UTL_loop_watch<T> watch(nullptr);
    for (T* n = first; n != nullptr && !watch.meets(n);) {
        // Taken early so that fn may change the record's own link without cutting the walk short.
        T* after = next(n);
        fn(n);
        n = after;
    }
}

node* next_geometry(node* g)
{
    // Geometry chains can mix types with different layouts, so the link is found by name for each
    // node. A type without the field ends the chain.
    const int offset = DS_field_offset(type_of(g), "next");
    return offset >= 0 ? *reinterpret_cast<node**>(reinterpret_cast<char*>(g) + offset) : nullptr;
}

template <class Fn>
void along_geometry_chain(node* first, Fn&& fn)
{
    along(first, next_geometry, fn);
}

template <class Fn>
void along_features(node* first, Fn&& fn)
{
    // One chain holds attributes, features and feature members together. All three have to be
    // stepped over to reach the later features, though fn gets only the features. Any other type
    // ends the walk.
    const auto next = [](node* n) -> node* {
        const int t = type_of(n);
        if (t == ATTRIBUTE_nt) return reinterpret_cast<ATTRIBUTE_s*>(n)->next;
        if (t == FEATURE_nt) return reinterpret_cast<FEATURE_s*>(n)->next;
        if (t == MEMBER_OF_FEATURE_nt) return reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->next;
        return nullptr;
    };
    along(first, next, [&](node* n) {
        if (type_of(n) == FEATURE_nt) fn(n);
    });
}

}  // namespace

// Visits the entities of one part, each container before its contents. Halfedges and attributes
// are not passed to fn, and for an assembly the instances are visited but not the parts they refer
// to. fn may be called on geometry after the topology that uses it, so it must not count on the
// reverse order.
void MOD_apply_to_part(node* part, MOD_node_fn fn)
{
    const auto as = [](auto* p) { return reinterpret_cast<node*>(p); };
    const auto next_region = [](REGION_s* r) { return r->next; };
    const auto next_shell = [](SHELL_s* s) { return s->next; };
    const auto next_face = [](FACE_s* f) { return f->next; };
    const auto next_loop = [](LOOP_s* l) { return l->next; };
    const auto next_edge = [](EDGE_s* e) { return e->next; };
    const auto next_vertex = [](VERTEX_s* v) { return v->next; };
    const auto next_instance = [](INSTANCE_s* i) { return i->next_in_part; };
    // Shells are reached only through regions, so each later pass over faces or shell edges walks
    // the regions again.
    const auto each_shell = [&](BODY_s* body, auto&& visit) {
        along(body->region, next_region, [&](REGION_s* region) { along(region->shell, next_shell, visit); });
    };
    if (type_of(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        fn(part);
        along(body->region, next_region, [&](REGION_s* region) {
            fn(as(region));
            along(region->shell, next_shell, [&](SHELL_s* shell) { fn(as(shell)); });
        });
        // A separate pass, which means that all regions and shells have been visited before the
        // first face.
        each_shell(body, [&](SHELL_s* shell) {
            along(shell->face, next_face, [&](FACE_s* face) {
                fn(as(face));
                along(face->loop, next_loop, [&](LOOP_s* loop) { fn(as(loop)); });
            });
        });
        along(body->edge, next_edge, [&](EDGE_s* edge) { fn(as(edge)); });
        // Edges hang on two kinds of list, the body's own and one in each shell, and both have to
        // be walked to reach them all.
        each_shell(body, [&](SHELL_s* shell) { along(shell->edge, next_edge, [&](EDGE_s* edge) { fn(as(edge)); }); });
        along(body->vertex, next_vertex, [&](VERTEX_s* vertex) {
            fn(as(vertex));
            // A vertex's point is reached through the vertex; the body's own point chain is walked
            // separately below.
            if (vertex->point != nullptr) fn(as(vertex->point));
        });
        along_geometry_chain(body->boundary_surface, [&](node* g) {
            // BLEND_BOUND surfaces are stepped over here, in line with MOD_is_bb_entity, which
            // leaves them out as well.
            if (type_of(g) != BLEND_BOUND_nt) fn(g);
        });
        along_geometry_chain(body->boundary_curve, fn);
        along_geometry_chain(body->surface, fn);
        along_geometry_chain(body->curve, fn);
        along_geometry_chain(reinterpret_cast<node*>(body->point), fn);
        along_features(body->attributes_features, fn);
    } else if (type_of(part) == ASSEMBLY_nt) {
        auto* assembly = reinterpret_cast<ASSEMBLY_s*>(part);
        fn(part);
        along_geometry_chain(assembly->surface, fn);
        along_geometry_chain(assembly->curve, fn);
        along_geometry_chain(reinterpret_cast<node*>(assembly->point), fn);
        along_features(assembly->attributes_features, fn);
        along(assembly->sub_instance, next_instance, [&](INSTANCE_s* instance) {
            fn(as(instance));
            if (instance->transform != nullptr) fn(as(instance->transform));
        });
    }
}

namespace {

void receive_processing(node* n)
{
    // Whether the bulletin board records is asked first: it is one load,
    // where the owner is looked up by field name.
    if (recording() &&
        !(is_curve_or_surface(type_of(n)) && owner_field(n) != nullptr && type_of(owner_field(n)) == BODY_nt))
        MOD_bb_create_event(n);
    // Outside the condition above, so geometry owned directly by a body, which gets no create
    // event, still has its attributes processed.
    if (MOD_is_attributed(n)) ASS_process_event(n, nullptr, ASS_receive_event);
}

void transmit_processing(node* n)
{
    if (MOD_is_attributed(n)) ASS_process_event(n, nullptr, ASS_transmit_event);
}

}  // namespace

void MOD_process_part_receive(node* part) { MOD_apply_to_part(part, receive_processing); }

void MOD_process_part_transmit(node* part) { MOD_apply_to_part(part, transmit_processing); }

// ---------------------------------------------------------------------------
// Face sense and loop type
// ---------------------------------------------------------------------------

void MOD_set_face_sense(FACE_s* face, char sense)
{
    // Loop types flip only together with a real change of sense. Without this test, setting '+' on
    // a '+' face would turn its '+' loops into '-'.
    if (face->sense == sense) return;
    {
        // The inner block releases "MOD_face" before flip_loop_types takes "MOD_loop", so the two
        // locks are never held together here.
        named_lock lock("MOD_face");
        logged(face);
        face->sense = sense;
    }
    flip_loop_types(face);
}

void MOD_invert_face_sense(FACE_s* face)
{
    {
        named_lock lock("MOD_face");
        logged(face);
        // Every value other than '+' becomes '+', so this always leaves one of the two senses.
        face->sense = face->sense == '+' ? '-' : '+';
    }
    flip_loop_types(face);
}

void MOD_invert_loop_type(LOOP_s* loop)
{
    // Taken before the type is read, so reading, deciding and writing happen under one hold of the
    // lock.
    named_lock lock("MOD_loop");
    const char type = flipped_loop_type(loop->type);
    if (type == loop->type) return;
    logged(loop);
    loop->type = type;
}

void MOD_unset_loop_type(LOOP_s* loop)
{
    named_lock lock("MOD_loop");
    // Makes repeated calls cheap: an unset type is neither logged nor written again.
    if (loop->type == '?') return;
    logged(loop);
    loop->type = '?';
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

namespace {

node* part_of_shell(const SHELL_s* shell)
{
    if (shell == nullptr) return nullptr;
    // The region's link to the body is preferred; the shell's own body field is used only when the
    // shell is in no region.
    if (shell->region != nullptr) return reinterpret_cast<node*>(shell->region->body);
    return reinterpret_cast<node*>(shell->body);
}

node* part_of_face(const FACE_s* face) { return face == nullptr ? nullptr : part_of_shell(face->shell); }

// An EDGE or VERTEX: its owner when it is a BODY, else its shell's body.
node* part_of_owned(node* owner)
{
    if (owner == nullptr) return nullptr;
    if (type_of(owner) == BODY_nt) return owner;
    if (type_of(owner) == SHELL_nt) return part_of_shell(reinterpret_cast<SHELL_s*>(owner));
    return nullptr;
}

}  // namespace

// Follows owner links upward to the BODY or ASSEMBLY. Null means that the entity is detached, is
// owned by the world, or has a type not handled here; give_next_id accepts that null and gives no
// id.
node* MOD_part_of_entity(const node* entity)
{
    if (entity == nullptr) return nullptr;
    node* n = const_cast<node*>(entity);
    const int t = type_of(n);
    switch (t) {
    case BODY_nt:
    case ASSEMBLY_nt: return n;
    case INSTANCE_nt: return reinterpret_cast<node*>(reinterpret_cast<INSTANCE_s*>(n)->assembly);
    case TRANSFORM_nt: {
        node* owner = reinterpret_cast<TRANSFORM_s*>(n)->owner;
        if (owner == nullptr || type_of(owner) != INSTANCE_nt) return nullptr;
        return reinterpret_cast<node*>(reinterpret_cast<INSTANCE_s*>(owner)->assembly);
    }
    case SHELL_nt: return part_of_shell(reinterpret_cast<SHELL_s*>(n));
    case FACE_nt: return part_of_face(reinterpret_cast<FACE_s*>(n));
    case LOOP_nt: return part_of_face(reinterpret_cast<LOOP_s*>(n)->face);
    case HALFEDGE_nt: {
        auto* h = reinterpret_cast<HALFEDGE_s*>(n);
        // The loop is tried first, then the edge. A halfedge with a loop whose face is missing
        // gives null and does not fall back to the edge.
        if (h->loop != nullptr) return part_of_face(h->loop->face);
        return h->edge != nullptr ? part_of_owned(h->edge->owner) : nullptr;
    }
    case EDGE_nt: return part_of_owned(reinterpret_cast<EDGE_s*>(n)->owner);
    case VERTEX_nt: return part_of_owned(reinterpret_cast<VERTEX_s*>(n)->owner);
    case REGION_nt: return reinterpret_cast<node*>(reinterpret_cast<REGION_s*>(n)->body);
    case FEATURE_nt: return reinterpret_cast<FEATURE_s*>(n)->owner;
    case POINT_nt: {
        node* owner = reinterpret_cast<POINT_s*>(n)->owner;
        if (owner == nullptr) return nullptr;
        if (MOD_is_part(owner)) return owner;
        // The vertex resolves through its own owner, so the recursion goes one level deep.
        if (type_of(owner) == VERTEX_nt) return MOD_part_of_entity(owner);
        return nullptr;
    }
    case LIST_nt: {
        node* owner = reinterpret_cast<LIST_s*>(n)->owner;
        if (owner == nullptr || type_of(owner) == WORLD_nt) return nullptr;
        return MOD_is_part(owner) ? owner : MOD_part_of_entity(owner);
    }
    case ATTRIBUTE_nt: {
        node* owner = reinterpret_cast<ATTRIBUTE_s*>(n)->owner;
        if (owner == nullptr || type_of(owner) == WORLD_nt) return nullptr;
        return MOD_part_of_entity(owner);
    }
    default: break;
    }
    if (is_curve_or_surface(t)) {
        node* owner = owner_field(n);
        if (owner == nullptr) return nullptr;
        if (MOD_is_part(owner)) return owner;
        // Geometry may belong to a part directly or to the topology it supports. Other owners,
        // such as the world, give null.
        const int ot = type_of(owner);
        if (ot == EDGE_nt || ot == HALFEDGE_nt || ot == FACE_nt) return MOD_part_of_entity(owner);
    }
    return nullptr;
}

// The type filter comes first because points, curves and features can lead to a body too, and for
// those this function answers null. Topology whose part is not a BODY also gives null.
BODY_s* MOD_body_of_topol(const node* entity)
{
    const int t = type_of(entity);
    if (t != BODY_nt && t != SHELL_nt && t != FACE_nt && t != LOOP_nt && t != EDGE_nt && t != HALFEDGE_nt &&
        t != VERTEX_nt && t != REGION_nt)
        return nullptr;
    node* part = MOD_part_of_entity(entity);
    return part != nullptr && type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part) : nullptr;
}

// A stored or unloaded part answers for itself, and a new or modified one gives null. An anonymous
// part is looked up through its enclosing assemblies: an anonymous body in an anonymous assembly
// in a stored one yields the outermost.
node* MOD_stored_part_of(node* part)
{
    const int state = state_of(part);
    if (state == MOD_part_stored || state == MOD_part_unloaded) return part;
    if (state != MOD_part_anonymous) return nullptr;
    // The first enclosing part that is not anonymous.
    node* p = part;
    while (p != nullptr && state_of(p) == MOD_part_anonymous) {
        INSTANCE_s* instance = ref_instance_of(p);
        p = instance != nullptr ? reinterpret_cast<node*>(instance->assembly) : nullptr;
    }
    // Only a stored encloser counts. If the climb stops at a modified, new or unloaded part, or
    // runs out of instances, the result is null.
    return p != nullptr && state_of(p) == MOD_part_stored ? p : nullptr;
}

KEY_s* MOD_make_key(const char* bytes, int length, int permanence)
{
    auto* key = reinterpret_cast<KEY_s*>(DS_alloc_node(KEY_nt, length, permanence, nullptr));
    // Exactly length bytes are copied and no terminator is added, so a key must be read by its
    // stored length and not as a C string. The source must have that many bytes readable.
    std::memcpy(key->string, bytes, static_cast<std::size_t>(length));
    return key;
}

void MOD__free_node(node* n) { DS_free(n); }

// The lengths are compared first, which also keeps memcmp within both strings: "ab" and "abc"
// differ without a byte being read.
bool MOD_same_key(const KEY_s* a, const KEY_s* b)
{
    const int n = DS_variable_length(a);
    return n == DS_variable_length(b) && std::memcmp(a->string, b->string, static_cast<std::size_t>(n)) == 0;
}

node* MOD_find_part_by_key(const KEY_s* key)
{
    auto matches = [&](node* part, KEY_s* part_key) {
        // New, modified and anonymous parts never match, even when they carry the same key.
        const int state = state_of(part);
        return part_key != nullptr && (state == MOD_part_stored || state == MOD_part_unloaded) &&
               MOD_same_key(part_key, key);
    };
    // Bodies of all partitions are searched before any assembly, so a body wins over an assembly
    // with an equal key. Partitions without a WORLD as model data are passed over.
    for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next) {
        if (p->model_data == nullptr || type_of(p->model_data) != WORLD_nt) continue;
        for (BODY_s* body = reinterpret_cast<WORLD_s*>(p->model_data)->body; body != nullptr; body = body->next)
            if (matches(reinterpret_cast<node*>(body), body->key)) return reinterpret_cast<node*>(body);
    }
    for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next) {
        if (p->model_data == nullptr || type_of(p->model_data) != WORLD_nt) continue;
        for (ASSEMBLY_s* a = reinterpret_cast<WORLD_s*>(p->model_data)->assembly; a != nullptr; a = a->next)
            if (matches(reinterpret_cast<node*>(a), a->key)) return reinterpret_cast<node*>(a);
    }
    return nullptr;
}

// Returns the entity itself at the end of the chain, and for types that are not chained this way.
// A walk should therefore stop when the result equals its argument, not wait for null.
node* MOD_next_sharing(node* entity)
{
    if (type_of(entity) == FACE_nt) {
        FACE_s* next = reinterpret_cast<FACE_s*>(entity)->next_on_surface;
        return next != nullptr ? reinterpret_cast<node*>(next) : entity;
    }
    if (type_of(entity) == EDGE_nt) {
        EDGE_s* next = reinterpret_cast<EDGE_s*>(entity)->next_on_curve;
        return next != nullptr ? reinterpret_cast<node*>(next) : entity;
    }
    return entity;
}

PMARK_s* MOD_partition_pmark(PARTITION_s* partition, bool* at_pmark)
{
    // The flag is optional; pass null when only the pmark is wanted.
    if (at_pmark != nullptr) *at_pmark = partition->at_pmark;
    return partition->current_pmark;
}

int MOD_partition_delta_size(PARTITION_s* partition) { return DS_delta_size(partition); }

PARTITION_s* MOD_make_model_partition() { return MOD_make_partition(false); }
