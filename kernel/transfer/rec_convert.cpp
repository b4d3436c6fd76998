// REC_CONVERT: the conversion of an earlier file's node records into one
// current part.
//
// The steps run in a fixed order, each over the records of one earlier type
// in index order: topology is linked (halfedge rings, loops, shells, the
// body's regions), parts are made for keyed tokens, nodes are numbered and
// keep their earlier names, geometry is made and attached, features and
// attributes are attached, wire and sheet bodies are recognised, and blend
// spines are extended.
//
// Invariants:
// - the earlier model's integrity (edges with tracks and forward halfedges,
//   halfedges with vertices and in closed rings, corners with vertices,
//   faces with loops, tracks with their surfaces' reference point, surfaces
//   whose dependents do not lead back to them) is checked before anything
//   is made; a break is corrupt contents;
// - every node the conversion makes is noted, so that a failed conversion
//   frees it and leaves the node store as it found it;
// - the options reference is set for one conversion and cleared on every
//   exit;
// - every existing node is logged before it is written.
#include "kernel/transfer/rec.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/ass.h"
#include "kernel/transfer/mod.h"

#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* file_label = "REC_CONVERT";

template <class T>
T* as(node* n)
{
    // Nothing checks the cast. The caller must know the node's type, either from the earlier type
    // of the record that holds it or from DS_node_type.
    return reinterpret_cast<T*>(n);
}

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

template <class... Args>
[[noreturn]] void fail(const char* routine, const char* format, const Args&... args)
{
    // Callers rely on this never returning: after a failed test they go straight on to dereference
    // the pointer or walk the ring they have just checked.
    REC__fail(file_label, routine, ERR_severe, REC_code_corrupt, format, args...);
}

template <class... Args>
[[noreturn]] void fail_code(const char* routine, int code, const char* format, const Args&... args)
{
    REC__fail(file_label, routine, ERR_severe, code, format, args...);
}

// What one conversion made, so that a failure frees it.
struct conversion {
    MOD_problems* options = nullptr;
    REC_map* map = nullptr;
    // Geometry made by the conversion, in the order made. number_node sets an entry to null when
    // it deletes that node early, so undo must skip nulls here.
    std::vector<node*> geometry;
    // Halfedges, keyed parts, regions, shells, features and keys. Nodes that belong to a record
    // must not be added, because the caller frees those and they would then be freed twice.
    std::vector<node*> others;
    // An attribute belongs here only while it exists. Code that deletes one after adding it must
    // take the entry out first, as attach_attribute does.
    std::vector<ATTRIBUTE_s*> attributes;
};

conversion* current = nullptr;

// Sets the module-wide conversion for one call and clears it on every exit.
class conversion_scope {
public:
    // The previous value is not saved, so conversions cannot nest: an inner scope would leave the
    // outer conversion with a null pointer when it ended.
    explicit conversion_scope(conversion* c) { current = c; }
    ~conversion_scope() { current = nullptr; }
    conversion_scope(const conversion_scope&) = delete;
    conversion_scope& operator=(const conversion_scope&) = delete;
};

void note_other(node* n)
{
    if (current != nullptr && n != nullptr) current->others.push_back(n);
}

// Reads the first int of the node as its identifier, so this holds only for node structures that
// begin with it. Zero is taken as not yet numbered.
int& node_id_of(node* n) { return *reinterpret_cast<int*>(n); }

template <class Fn>
void for_each(REC_map& map, int type, Fn fn)
{
    // Each call walks the whole map and picks out one type, so records are met in index order. The
    // callback may change a record but must not change its type or the map while the walk runs.
    for (int k = 0; k < map.total; ++k)
        if (map.nodes[k]->type == type) fn(map.nodes[k]);
}

// ---------------------------------------------------------------------------
// The integrity of the earlier model

// Surface records whose dependents lead back to them.
void check_dependents(REC_map& map)
{
    // Depth-first walk with its own stack. With A depending on B and B on A, A is still marked 1
    // when B leads back to it, which is corrupt. With A and C both depending on B, B is already
    // marked 2 when C reaches it, which is allowed. REC__create_geometry recurses through
    // dependents and would not end on a cycle.
    std::unordered_map<REC_node*, int> colour;  // 1 on the path, 2 done
    for_each(map, REC_SF, [&](REC_node* root) {
        if (colour[root] == 2) return;
        std::vector<std::pair<REC_node*, int>> stack{{root, 0}};
        colour[root] = 1;
        while (!stack.empty()) {
            auto& [r, next] = stack.back();
            if (next >= r->record_count) {
                colour[r] = 2;
                stack.pop_back();
                continue;
            }
            // The position is advanced before anything is pushed. Both r and next refer into the
            // stack's storage, which push_back may move, so neither may be used after the push
            // below.
            REC_node* d = r->records[next++];
            if (d == nullptr) continue;
            const int c = colour[d];
            if (c == 1) fail("check_integrity", "Surface depends on itself");
            if (c == 0) {
                colour[d] = 1;
                stack.push_back({d, 0});
            }
        }
    });
}

void check_integrity(REC_map& map)
{
    // Halfedges: each edge has one forward halfedge and at most one
    // reversed one.
    std::unordered_map<node*, int> forward, reversed;
    int halfedges = 0;
    for_each(map, REC_ED, [&](REC_node* r) {
        ++halfedges;
        EDGE_s* e = as<HALFEDGE_s>(r->current)->edge;
        if (e == nullptr) return;
        // The sense flag selects which tally is raised. One forward and one reversed halfedge on
        // an edge give 1 and 1 and pass; two forward ones give 2 and fail. Halfedges without an
        // edge were passed over above.
        if (++(r->flag ? reversed : forward)[N(e)] > 1) fail("check_integrity", "Edge has two halfedges of one sense");
    });
    for_each(map, REC_CU, [&](REC_node* r) {
        if (r->track == nullptr) fail("check_integrity", "Edge has no track");
        // Relies on the halfedge pass before it. An edge that no halfedge named is absent from the
        // table, so the lookup yields 0 and fails here.
        if (forward[r->current] != 1) fail("check_integrity", "Edge has no forward halfedge");
    });
    // Corners: each names its vertex; the rings the loops anchor close, and
    // every halfedge of an edge lies in exactly one of them and arrives at a
    // corner.
    std::unordered_map<node*, node*> next_of;
    std::unordered_set<node*> arriving;
    for_each(map, REC_VR, [&](REC_node* r) {
        if (r->vertex == nullptr) fail("check_integrity", "Corner has no vertex");
        // A corner with a vertex but no incoming halfedge is an isolated vertex. It is valid, and
        // link_vertex_use makes a halfedge for it later.
        if (r->incoming == nullptr) return;
        if (r->outgoing == nullptr) fail("check_integrity", "Corner has no outgoing halfedge");
        if (!arriving.insert(r->incoming).second) fail("check_integrity", "Halfedge arrives at two corners");
        // This is the forward link as the file gives it, kept in a table so that the rings can be
        // proved closed before any halfedge is written.
        next_of[r->incoming] = r->outgoing;
    });
    std::unordered_map<node*, REC_node*> in_ring;  // the anchor of each halfedge's ring
    for_each(map, REC_VR, [&](REC_node* r) {
        if (r->loop == nullptr || r->incoming == nullptr) return;
        node* h = r->incoming;
        // Follows the ring from its anchor. For a to b to c to a, all three are entered and the
        // walk ends on meeting a again. If c led to b instead, b would be found already entered
        // under this same anchor, so the ring does not close; found under another anchor, it lies
        // in two rings.
        for (int steps = 0;; ++steps) {
            if (steps > halfedges) fail("check_integrity", "Ring of halfedges does not close");
            auto [at, fresh] = in_ring.insert({h, r});
            if (!fresh)
                fail("check_integrity", at->second == r ? "Ring of halfedges does not close" : "Halfedge in two rings");
            auto it = next_of.find(h);
            if (it == next_of.end()) fail("check_integrity", "Ring of halfedges does not close");
            h = it->second;
            if (h == r->incoming) break;
        }
    });
    for_each(map, REC_ED, [&](REC_node* r) {
        if (as<HALFEDGE_s>(r->current)->edge == nullptr) return;
        // Both tables are complete only after the corner passes, so this test has to come after
        // them. Halfedges without an edge are exempt.
        if (arriving.count(r->current) == 0) fail("check_integrity", "Halfedge has no vertex");
        if (in_ring.count(r->current) == 0) fail("check_integrity", "Halfedge not in a loop");
    });
    for_each(map, REC_FA, [&](REC_node* r) {
        auto* f = as<FACE_s>(r->current);
        if (f->loop == nullptr) fail("check_integrity", "Face has no loop");
        if (f->shell == nullptr) fail("check_integrity", "Face has no shell");
    });
    for_each(map, REC_TR, [&](REC_node* r) {
        // REC__create_geometry copies the first three reals of such a track into its surfaces as
        // their reference point, so a shorter array would be read past its end.
        if ((r->surface != nullptr || r->second_surface != nullptr) && r->real_count < 3)
            fail("check_integrity", "Track with surfaces has fewer than three reals");
    });
    check_dependents(map);
}

// ---------------------------------------------------------------------------
// Topology (steps 1 to 8)

void link_vertex_use(REC_node* r)
{
    // An incoming halfedge is joined to the outgoing one and given the corner's vertex, so a
    // halfedge's vertex is the one it arrives at. Later code depends on this to tell an edge's
    // start from its end.
    auto* v = as<VERTEX_s>(r->vertex);
    if (r->incoming != nullptr) {
        auto* in = as<HALFEDGE_s>(r->incoming);
        auto* out = as<HALFEDGE_s>(r->outgoing);
        EUL__w(in)->forward = out;
        EUL__w(out)->backward = in;
        in->vertex = v;
        // The first corner in index order that names the vertex supplies its halfedge; later
        // corners leave it alone.
        if (v->halfedge == nullptr) EUL__w(v)->halfedge = in;
        return;
    }
    // An isolated vertex gets a halfedge that forms a ring of one, being its own forward and
    // backward, so the loops that go round a ring stop after one step.
    auto* h = as<HALFEDGE_s>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
    note_other(N(h));
    h->forward = h->backward = h;
    h->vertex = v;
    h->sense = '?';
    EUL__w(v)->halfedge = h;
    // Storing the new halfedge as the incoming one lets link_loop_ring treat an isolated vertex
    // like any other anchor. For that reason all corners are linked before any loop is.
    r->incoming = N(h);
}

void link_loop_ring(REC_node* r)
{
    // Only a corner that names a loop anchors a ring. The other corners of the same ring are
    // reached through the forward links.
    if (r->loop == nullptr) return;
    auto* loop = as<LOOP_s>(r->loop);
    auto* start = as<HALFEDGE_s>(r->incoming);
    EUL__w(loop)->halfedge = start;
    HALFEDGE_s* h = start;
    do {  // closed: checked before
        EUL__w(h)->loop = loop;
        h = h->forward;
    } while (h != start);
}

void set_edge_halfedge(REC_node* r)
{
    auto* h = as<HALFEDGE_s>(r->current);
    // Only the forward halfedge becomes the edge's own. pair_halfedges and prepare_edge_track both
    // read the edge's halfedge as the forward one.
    if (!r->flag && h->edge != nullptr) EUL__w(h->edge)->halfedge = h;
}

void pair_halfedges(REC_node* r)
{
    auto* h = as<HALFEDGE_s>(r->current);
    if (!r->flag || h->edge == nullptr) return;
    // This is the forward halfedge, set by the pass over all halfedges before this one. Pairing
    // within that same pass could meet a reversed halfedge before its edge had any.
    HALFEDGE_s* entry = h->edge->halfedge;
    EUL__w(h)->other = entry;
    EUL__w(entry)->other = h;
}

SHELL_s* shell_of_halfedge(HALFEDGE_s* h)
{
    // Goes from halfedge to loop to face to shell, so the loops must already be linked. A gap
    // anywhere in that path is corrupt contents.
    if (h == nullptr || h->loop == nullptr || h->loop->face == nullptr || h->loop->face->shell == nullptr)
        fail("sort_into_shells", "Entity not in a face");
    return h->loop->face->shell;
}

void sort_into_shells(REC_node* r)
{
    for (FACE_s* f = as<FACE_s>(r->face_chain); f != nullptr;) {
        // The successor is saved because the link is rewritten below. Each face is put at the head
        // of its shell's list, so a chain of F1, F2, F3 in one shell ends up as F3, F2, F1.
        FACE_s* next = f->next;
        SHELL_s* s = f->shell;
        EUL__w(f)->next = s->face;
        f->previous = nullptr;
        if (s->face != nullptr) EUL__w(s->face)->previous = f;
        EUL__w(s)->face = f;
        f = next;
    }
    for (EDGE_s* e = as<EDGE_s>(r->edge_chain); e != nullptr;) {
        EDGE_s* next = e->next;
        // Unlike a face, an edge does not name its shell here, so the shell is found through its
        // halfedge. One body chain may thus be divided among several shells.
        SHELL_s* s = shell_of_halfedge(e->halfedge);
        EUL__w(e)->next = s->edge;
        e->previous = nullptr;
        e->owner = N(s);
        if (s->edge != nullptr) EUL__w(s->edge)->previous = e;
        EUL__w(s)->edge = e;
        e = next;
    }
    for (VERTEX_s* v = as<VERTEX_s>(r->vertex_chain); v != nullptr;) {
        VERTEX_s* next = v->next;
        SHELL_s* s = shell_of_halfedge(v->halfedge);
        EUL__w(v)->next = s->vertex;
        v->previous = nullptr;
        v->owner = N(s);
        if (s->vertex != nullptr) EUL__w(s->vertex)->previous = v;
        EUL__w(s)->vertex = v;
        v = next;
    }
    // The entities now hang from their shells and their next links no longer run through the
    // body's chain, so the old heads must not be followed again.
    r->face_chain = r->edge_chain = r->vertex_chain = nullptr;
}

void init_part_fields(node* part)
{
    if (DS_node_type(part) == ASSEMBLY_nt) {
        auto* a = as<ASSEMBLY_s>(part);
        // Starting values for a part that is known only by its key. The tolerances are those of
        // the running session, and the state lasts only until set_part_key replaces it near the
        // end of the steps.
        a->highest_node_id = 0;
        a->res_size = RES_size();
        a->res_linear = RES_linear();
        a->state = 1;
        a->type = 1;
    } else {
        auto* b = as<BODY_s>(part);
        b->highest_node_id = 0;
        b->res_size = RES_size();
        b->res_linear = RES_linear();
        b->state = 1;
        b->body_type = 1;
    }
    MOD_unset_box(part);
}

void create_keyed_sub_parts(REC_node* r)
{
    // A token whose part is in the file keeps that part. Otherwise the key is all that is known,
    // and an empty assembly or body, chosen by the flag, stands for the part so that instances
    // have something to refer to.
    if (r->part != nullptr) return;
    if (r->key == nullptr) fail("create_keyed_sub_parts", "Token has neither part nor key");
    node* part = DS_alloc_node(r->flag ? ASSEMBLY_nt : BODY_nt, 0, DS_permanent, nullptr);
    // Noted as soon as it exists, so that a failure in any later step frees it.
    note_other(part);
    init_part_fields(part);
    r->part = part;
}

INSTANCE_s*& ref_instance_of(node* part)
{
    // Returns a reference to the part's own list head, so that link_instance can both read and
    // replace it whichever of the two types the part has.
    return DS_node_type(part) == ASSEMBLY_nt ? as<ASSEMBLY_s>(part)->ref_instance : as<BODY_s>(part)->ref_instance;
}

void link_instance(REC_node* r)
{
    auto* i = as<INSTANCE_s>(r->current);
    // The token has a part only once create_keyed_sub_parts has run over all tokens. The instance
    // goes to the head of the part's list, so the instance linked last comes first.
    node* part = r->token->part;
    EUL__w(i)->part = part;
    DS_log_if_old(part);
    INSTANCE_s*& first = ref_instance_of(part);
    i->next_of_part = first;
    i->prev_of_part = nullptr;
    if (first != nullptr) EUL__w(first)->prev_of_part = i;
    first = i;
}

void make_body_region(REC_node* r)
{
    auto* body = as<BODY_s>(r->current);
    // Making regions may add shells to the body. The shells there beforehand belong to records and
    // are freed by the caller, so only those missing from this set are noted for undo.
    std::unordered_set<node*> before;
    for (SHELL_s* s = body->shell; s != nullptr; s = s->next) before.insert(N(s));
    EUL_add_regions_to_body(body);
    for (REGION_s* region = body->region; region != nullptr; region = region->next) {
        note_other(N(region));
        for (SHELL_s* s = region->shell; s != nullptr; s = s->next)
            if (before.count(N(s)) == 0) note_other(N(s));
    }
}

// ---------------------------------------------------------------------------
// Names and node numbers

char letter_of(int type)
{
    // The letter a name must begin with to count as a key for this type. Types answering 0 have no
    // such form, so a name of theirs is always kept as text.
    switch (type) {
    case REC_FA: return 'F';
    case REC_CU: return 'E';
    case REC_PT:
    case REC_GP: return 'P';
    case REC_IN: return 'I';
    case REC_FF: return 'Z';
    case REC_SF: return 'S';
    case REC_TR: return 'T';
    default: return 0;
    }
}

// The key number of a name: its letter and a decimal number without leading
// zeros, small enough that every node id made from it fits; else -1.
long long key_number(const char* name, char letter)
{
    // For the letter F, "F12" gives 12 and "F0" gives 0, while "F", "F012", "F1a" and "E12" all
    // give -1.
    if (letter == 0 || name[0] != letter || name[1] == '\0') return -1;
    if (name[1] == '0' && name[2] != '\0') return -1;
    long long n = 0;
    for (const char* c = name + 1; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        n = 10 * n + (*c - '0');
        // Tested after every digit, so a long name cannot overflow n. The largest number let
        // through is 536870910; number_node turns it into at lowest -4 - 4 * 536870910 =
        // -2147483644, which still fits an int.
        if (n > (static_cast<long long>(INT_MAX) - 4) / 4) return -1;
    }
    return n;
}

int& highest_of(node* part)
{
    return DS_node_type(part) == ASSEMBLY_nt ? as<ASSEMBLY_s>(part)->highest_node_id
                                             : as<BODY_s>(part)->highest_node_id;
}

void attach_name(node* entity, const char* text)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(8017);
    // Without the definition, or when the entity refuses the attribute, the name is dropped and
    // the conversion goes on.
    if (definition == nullptr) return;
    ATTRIBUTE_s* a = ASS_make_attrib(definition);
    if (ASS_attach_attrib(entity, a) != MOD_done) {
        ASS_delete_attrib(a);
        return;
    }
    // Added only after the attachment succeeded, because the refusal branch above deletes the
    // attribute itself.
    current->attributes.push_back(a);
    ASS_set_field(a, 0, static_cast<int>(std::strlen(text)), text);
}

void give_next_id(node* n, node* part)
{
    // A node that already has an identifier keeps it. Otherwise the part's counter is raised first
    // and then used: with a highest of 7 the node becomes 8 and the counter stays at 8.
    if (node_id_of(n) != 0) return;
    DS_log_if_old(part);
    DS_log_if_old(n);
    node_id_of(n) = ++highest_of(part);
}

bool is_geometry_record(int type) { return type == REC_SF || type == REC_TR || type == REC_GP || type == REC_FF; }

void number_node(REC_node* r, node* n)
{
    if (n == nullptr) return;
    node* part = MOD_part_of_entity(n);
    // Geometry that no part holds is not kept when it is a surface or a curve. It is deleted here
    // and its entries in the undo list are set to null, or a later failure would delete it a
    // second time.
    if (part == nullptr) {
        if (r->type == REC_SF || r->type == REC_TR) {
            GDS_delete_node(n);
            auto& g = current->geometry;
            for (node*& made : g)
                if (made == n) made = nullptr;
            r->made = nullptr;  // its owner's attributes are dropped
        }
        return;
    }
    const long long key = key_number(r->name, letter_of(r->type));
    if (r->name[0] != '\0' && key >= 0) {
        const int k = static_cast<int>(key);
        if (!is_geometry_record(r->type)) {
            // Each kind takes its own remainder modulo 4, so equal numbers never clash: F5 becomes
            // -21, E5 -22, P5 -23 and I5 -24. These identifiers are negative, which keeps them
            // apart from the positive ones the counter gives.
            const int base = r->type == REC_FA ? -1 : r->type == REC_CU ? -2 : r->type == REC_PT ? -3 : -4;
            DS_log_if_old(n);
            node_id_of(n) = base - 4 * k;
        } else {
            give_next_id(n, part);
        }
        DS_log_if_old(part);
        // The counter is raised to at least the key's number, so identifiers given after this one
        // are above it. With a highest of 3 and a key of 12, the next counted node gets 13.
        if (highest_of(part) < k) highest_of(part) = k;
        // A geometry node has a counted identifier that does not contain its key, so the name is
        // kept as an attribute. For topology the identifier alone carries the name.
        if (is_geometry_record(r->type)) attach_name(n, r->name);
        return;
    }
    // A name that is not in key form, or none at all, gets a counted identifier, and any text
    // there is goes into an attribute.
    give_next_id(n, part);
    if (r->name[0] != '\0') attach_name(n, r->name);
}

// ---------------------------------------------------------------------------
// Geometry

void record_left_out(node* entity)
{
    if (current->options == nullptr) return;
    MOD__update_problems(current->options, 9, entity, null_vector, true);
    MOD__update_problems(current->options, 5, entity, null_vector, false);
}

box box_of(const REC_node* r)
{
    // The record's six doubles are copied as they lie, so they must match the layout of box: low
    // then high for x, y and z. The test of box[1] elsewhere is therefore a test of the high x.
    box b;
    std::memcpy(&b, r->box, sizeof b);
    return b;
}

void set_box(REC_node* r, const box& b) { std::memcpy(r->box, &b, sizeof b); }

vector point_of(const double* p) { return {p[0], p[1], p[2]}; }

void set_point(double* p, vector v) { p[0] = v.x, p[1] = v.y, p[2] = v.z; }

}  // namespace

void REC__note_made(node* n)
{
    if (current != nullptr && n != nullptr) current->geometry.push_back(n);
}

int REC__create_geometry(REC_node* r)
{
    // The same surface can be asked for by a track, a face, a parent surface and the closing
    // sweeps. Only the first request makes it; the others get the stored status, and whatever was
    // written to the record in between does not alter the geometry.
    if (r->geometry_done) return r->status;
    switch (r->type) {
    case REC_GP:
        r->made = N(REC__mak_point(r->real_count, r->reals));
        break;
    case REC_TF:
        r->made = N(REC__mak_transform(r->real_count, r->reals));
        break;
    case REC_SF: {
        box b = box_of(r);
        const vector point = point_of(r->start);
        if (!vector_is_null(point)) {
            // An unset box starts as the reference point itself, so a point (1, 2, 3) gives low
            // and high of 1, 2 and 3. A box that is set only grows.
            if (b.x.high == NULL_DOUBLE) b = {{point.x, point.x}, {point.y, point.y}, {point.z, point.z}};
            else MAT_box_add_point(b, point);
        }
        // The first pass gathers the points and boxes of all dependents, so that the surface and
        // its dependents are then made within one common box. Merging this with the second pass
        // would give the earlier dependents a smaller box than the later ones.
        for (int k = 0; k < r->record_count; ++k) {
            REC_node* d = r->records[k];
            if (!vector_is_null(point_of(d->start))) MAT_box_add_point(b, point_of(d->start));
            if (d->box[1] != NULL_DOUBLE) MAT_box_unite(b, box_of(d));
        }
        set_box(r, b);
        std::vector<node*> dependents;
        for (int k = 0; k < r->record_count; ++k) {
            REC_node* d = r->records[k];
            // A dependent without a point of its own takes the parent's. The recursion below ends
            // because check_dependents has ruled out cycles.
            if (vector_is_null(point_of(d->start))) std::memcpy(d->start, r->start, sizeof r->start);
            set_box(d, b);
            REC__create_geometry(d);
            dependents.push_back(d->made);
        }
        int status = 0;
        // Reads the running conversion's options without a null test, so surface records can be
        // made only while a conversion is set.
        r->made = REC__mak_surface(current->options, &status, r->number, r->real_count, r->reals, r->record_count,
                                   dependents.data(), point, b, r->flag);
        r->status = status;
        break;
    }
    case REC_TR: {
        node* surfaces[2];
        int n_sf = 0;
        for (REC_node* s : {r->surface, r->second_surface}) {
            if (s == nullptr) continue;
            // The surfaces under a track take its first three reals as their reference point, and
            // its box. Both must be written before the call below, which makes each surface only
            // once.
            std::memcpy(s->start, r->reals, sizeof s->start);
            std::memcpy(s->box, r->box, sizeof s->box);
            const int status = REC__create_geometry(s);
            // A curve needs its surfaces. When one was left out the track is marked done with no
            // node and that surface's status, so later callers get the same answer and
            // attach_geometry passes over the null.
            if (s->made == nullptr) {
                r->geometry_done = true;
                r->status = status;
                return status;
            }
            surfaces[n_sf++] = s->made;
        }
        r->made = REC__mak_curve(r->number, r->real_count, r->reals, point_of(r->start), point_of(r->end), n_sf,
                                 surfaces);
        REC__extend_track_spines(r->made);
        break;
    }
    default:
        ERR_report("REC", file_label, "create_geometry", ERR_mild_internal, 0, "bad type");
        return 0;
    }
    r->geometry_done = true;
    return r->status;
}

vector REC__face_reference_point(FACE_s* face)
{
    // The face must have a loop, which check_integrity ensures. Edge curves must be attached
    // before this is called, or the answer is just the point of the vertex the halfedge arrives
    // at.
    HALFEDGE_s* h = face->loop->halfedge;
    const vector at_vertex = h->vertex == nullptr || h->vertex->point == nullptr ? null_vector : h->vertex->point->pvec;
    // A fin on an edge whose curve was left out has nothing to halve.
    if (h->edge == nullptr || (h->curve == nullptr && h->edge->curve == nullptr)) return at_vertex;
    // An edge curve that cannot be bounded or halved yet (an intersection
    // whose chart does not reach its ends, say) leaves the vertex.
    return ERR_protect(
        [&] {
            bool sense = true;
            cvec s{}, e{};
            const bounded_curve b = QTP_bcurve_of_halfedge(&sense, &s, &e, h, false);
            if (b.start == nullptr || b.end == nullptr || b.start->curve == nullptr) return at_vertex;
            cvec start = *b.start, end = *b.end;
            if (!sense) {
                // The middle is taken along a curve running the halfedge's
                // way: a temporary copy, gone with the reader's frame.
                node* copy = GDS_plagiarize(start.curve, DS_temporary);
                start.curve = end.curve = copy;
                void* pair[2] = {&start, &end};
                GDS_flip_and_swap(pair);
                // The flipped curve runs the other way, so the former end has to become the start.
                std::swap(start, end);
            }
            cvec middle{};
            if (QCU_mid_cvec(&middle, &start, &end, 0) == 4) return at_vertex;
            return middle.pvec;
        },
        [&](const ERR_record&) { return at_vertex; });
}

namespace {

void attach_geometry(node* entity, node* geometry)
{
    // Callers pass the made node of a record unchecked; for geometry that was left out it is null,
    // and the entity then stays without geometry.
    if (entity == nullptr || geometry == nullptr) return;
    const int answer = MOD_attach_geometry(entity, geometry, 3);
    if (answer == MOD_done) return;
    // Only a dependent conflict is met with a copy. Any other refusal is corrupt contents, and so
    // is a refusal of the copy.
    if (answer != MOD_dependent_conflict) fail("attach_geometry", "Cannot attach geometry");
    node* copy = GDS_copy_with_dependents(geometry, DS_permanent);
    // Noted before it is attached, so that the failure on the next line still frees it.
    REC__note_made(copy);
    if (MOD_attach_geometry(entity, copy, 3) != MOD_done) fail("attach_geometry", "Cannot attach duplicated geometry");
}

void attach_constr_list(node* part, REC_node* first)
{
    // Geometry already held by a part, such as a surface attached to a face, is skipped. This list
    // can therefore be handled only after edges, faces and vertices have received theirs.
    for (REC_node* r = first; r != nullptr; r = r->next)
        if (r->made != nullptr && MOD_part_of_entity(r->made) == nullptr) attach_geometry(part, r->made);
}

vector point_of_vertex(VERTEX_s* v)
{
    if (v == nullptr || v->point == nullptr) return null_vector;
    return v->point->pvec;
}

void prepare_edge_track(REC_node* cu)
{
    REC_node* tr = cu->track;
    // A track whose type number ends in 99, such as 99 or 199, is not shared: a second edge gets
    // its own copy of the record and so its own curve between its own ends. A track of another
    // type stays one record for all its edges, and its box grows over all of them.
    if (tr->user != nullptr && tr->user != cu && tr->number % 100 == 99) {
        auto* copy = static_cast<REC_node*>(DS_alloc(static_cast<int>(sizeof(REC_node)), 2, nullptr));
        // The copy shares the original's arrays and surface records; only the fields reset below
        // make its curve separate. It is not entered in the map, so passes over the track records
        // do not meet it and only this edge leads to it.
        new (copy) REC_node(*tr);
        copy->made = nullptr;
        copy->geometry_done = false;
        copy->status = 0;
        cu->track = tr = copy;
    }
    tr->user = cu;
    HALFEDGE_s* h = as<EDGE_s>(cu->current)->halfedge;
    // The edge's halfedge is the forward one and arrives at the end, while its partner arrives at
    // the start. Without a partner the start is unknown and stays null, and a null point is kept
    // out of the box.
    const vector start = h->other != nullptr ? point_of_vertex(h->other->vertex) : null_vector;
    const vector end = point_of_vertex(h->vertex);
    set_point(tr->start, start);
    set_point(tr->end, end);
    box b = box_of(tr);
    for (vector p : {start, end})
        if (!vector_is_null(p)) MAT_box_add_point(b, p);
    set_box(tr, b);
}

void create_edge_curve(REC_node* cu)
{
    // Status 1 means a blend was left out as the options allow. The edge then stays without a
    // curve, and the options' problem record is told which edge it was.
    if (REC__create_geometry(cu->track) == 1) record_left_out(cu->current);
}

void create_face_surface(REC_node* fa)
{
    REC_node* sf = fa->surface;
    if (sf == nullptr) return;
    // The point has to be set before the surface is made. If a track has already had this surface
    // made, the call below just returns the stored status.
    set_point(sf->start, REC__face_reference_point(as<FACE_s>(fa->current)));
    if (REC__create_geometry(sf) == 1) record_left_out(fa->current);
}

void create_constr_surface(REC_node* sf)
{
    // No face supplies a reference point here, so the origin is used. The steps call this after
    // the faces have had their surfaces made; for those the call makes nothing new.
    set_point(sf->start, {0.0, 0.0, 0.0});
    sf->flag = true;
    REC__create_geometry(sf);
}

// ---------------------------------------------------------------------------
// Features and attributes

node* node_of_record(REC_node* r)
{
    switch (r->type) {
    case REC_AS:
    case REC_BY:
    case REC_CU:
    case REC_FA:
    case REC_PT: return r->current;
    // May be null, either because the geometry was left out or because number_node deleted it.
    // Callers must test for that.
    default: return r->made;
    }
}

void attach_feature(REC_node* ff)
{
    FEATURE_s* feature = MOD_create_feature(ff->body, ff->number);
    if (feature == nullptr) fail("attach_feature", "Unknown feature type $d", ff->number);
    // Noted before the members are looked at, since several of the checks below can fail.
    note_other(N(feature));
    LIST_s* members = ff->members;
    const int n = members == nullptr ? 0 : members->list_length;
    for (int i = 1; i <= n; ++i) {
        auto* r = reinterpret_cast<REC_node*>(LIS_pointer_at(members, i));
        switch (r->type) {
        case REC_CU:
        case REC_FA:
        case REC_GP:
        case REC_PT:
        case REC_SF:
        case REC_TR: break;
        default: fail("attach_feature", "Feature member type $d wrong", r->type);
        }
        node* member = node_of_record(r);
        if (member == nullptr) fail("attach_feature", "Feature member null");
        // The list arrives holding records and is turned into a list of nodes in place, one entry
        // at a time, counting from 1. After this loop its entries can no longer be read as
        // records.
        LIS_set_entries(members, &member, i, 1, 2);
    }
    if (n > 0) {
        MOD_add_members(feature, members);
        // Fewer or more members than entries means that the feature did not take the list as
        // given, which counts as corrupt contents.
        if (MOD_count_members(feature) != n) fail("attach_feature", "Invalid feature");
    }
    // Set last, and needed by the numbering pass and by attributes that name this feature as their
    // owner.
    ff->made = N(feature);
}

void attach_attribute(REC_node* at)
{
    ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(at->number);
    if (definition == nullptr) {
        ERR_report("REC", file_label, "attach_attribute", ERR_mild_internal, REC_code_attrib_defs,
                   "Unknown attribute type $d", at->number);
        return;
    }
    std::vector<const char*> texts;
    // Null records are left out of the texts, so the count passed on may be below record_count. A
    // record without text still counts, as an empty string.
    for (int k = 0; k < at->record_count; ++k)
        if (at->records[k] != nullptr) texts.push_back(at->records[k]->text != nullptr ? at->records[k]->text : "");
    ATTRIBUTE_s* a = nullptr;
    // This type has its fields set one by one, and a zero count leaves the field unset. The data
    // of other types are handed over together and a mismatch raises code 103.
    if (definition->type_id == 8002) {
        a = ASS_make_attrib(definition);
        current->attributes.push_back(a);
        if (at->real_count > 0) ASS_set_field(a, 0, at->real_count, at->reals);
        if (at->int_count > 0) ASS_set_field(a, 1, at->int_count, at->ints);
    } else {
        int status = 0;
        a = ASS_alloc_attribute(&status, definition, at->real_count, at->reals, at->int_count, at->ints,
                                static_cast<int>(texts.size()), texts.data());
        if (a == nullptr) fail_code("attach_attribute", REC_code_attrib_defs, "Attribute data mismatch");
        current->attributes.push_back(a);
    }
    // The data are matched to the definition before the owner is sought.
    // An attribute that no attribute list names has no owner record: its
    // owner is of no type that can own one (reported as the unknown type).
    REC_node* owner_record = at->owner;
    if (owner_record == nullptr) fail("attach_attribute", "Invalid attribute owner type $d", REC_unknown_type);
    node* owner = node_of_record(owner_record);
    switch (owner_record->type) {
        case REC_AS:
        case REC_BY:
        case REC_CU:
        case REC_FA:
        case REC_GP:
        case REC_PT:
        case REC_FF:
        case REC_SF:
        case REC_TR: break;
        default: fail("attach_attribute", "Invalid attribute owner type $d", owner_record->type);
        }
    if (owner == nullptr) {
        // Its owner's geometry was held by no part and has gone.
        ERR_report("REC", file_label, "attach_attribute", ERR_warning, 0,
                   "Attribute of type $d dropped: its owner $s has no node", at->number,
                   REC__type_name(owner_record->type));
        // This attribute was the last one added, as nothing has been added since, so removing the
        // last entry takes out the right one. It has to go before the deletion, or undo would
        // delete it again.
        current->attributes.pop_back();
        ASS_delete_attrib(a);
        return;
    }
    if (ASS_attach_attrib(owner, a) != MOD_done)
        fail_code("attach_attribute", REC_code_attrib_defs, "Attribute cannot be attached");
}

// ---------------------------------------------------------------------------
// Wire and sheet bodies

int count_halfedges(BODY_s* body)
{
    // Reaches halfedges only through regions, so the body's regions must exist already. The total
    // serves as an upper bound for walks round a vertex.
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next)
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    HALFEDGE_s* h = l->halfedge;
                    do {
                        ++n;
                        h = h->forward;
                    } while (h != l->halfedge);
                }
    return n;
}

// The halfedges met going round the vertex from `h` through `forward` and
// `other`; 0 for a halfedge without an edge.
int vertex_valence(HALFEDGE_s* h, int bound)
{
    if (h->edge == nullptr) return 0;
    // Each step takes the halfedge leaving the vertex and crosses to its partner, which arrives
    // there again. The free end of a wire gives 1, a point between two edges 2 and a branch of
    // three edges 3.
    int n = 0;
    HALFEDGE_s* g = h;
    do {
        ++n;
        if (n > bound) fail("vertex_valence", "Halfedges round a vertex do not close");
        g = g->forward == nullptr ? nullptr : g->forward->other;
    } while (g != nullptr && g != h);
    return n;
}

FACE_s* face_of(HALFEDGE_s* h) { return h == nullptr || h->loop == nullptr ? nullptr : h->loop->face; }

bool back_to_back(FACE_s* a, FACE_s* b, int* cls)
{
    *cls = COI_surface_surface(a->surface, b->surface);
    // Only two combinations count as back to back: class 0 with different senses, and class 1 with
    // equal senses. Class 2 is undecided; it is reported and taken as not coincident.
    if (*cls == 2)
        ERR_report("REC", file_label, "rubberise_sheet_backfaces", ERR_warning, 0,
                   " COI: surfaces MAY coincide - assuming they dont..");
    return (*cls == 0 && a->sense != b->sense) || (*cls == 1 && a->sense == b->sense);
}

// The back faces of a sheet held as two sides, spreading signs from `first`
// depth first; null when the signs disagree.
LIST_s* spread_sheet_sign(FACE_s* first)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    std::unordered_map<FACE_s*, char> sign;
    std::vector<std::pair<FACE_s*, char>> stack{{first, '+'}};
    while (!stack.empty()) {
        auto [face, s] = stack.back();
        stack.pop_back();
        auto it = sign.find(face);
        if (it != sign.end()) {
            // A face reached by two routes must get the same sign on both. If not, no division
            // into front and back exists, and the list is freed before null is returned.
            if (it->second != s) {
                ERR_report("REC", file_label, "spread_sheet_sign", ERR_warning, 0, " inconsistant face signs for: $-node ",
                           N(face));
                LIS_free(list);
                return nullptr;
            }
            continue;
        }
        sign[face] = s;
        if (s == '-') LIS_append_pointer(list, face);
        std::vector<std::pair<FACE_s*, char>> next;
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            do {
                FACE_s* neighbour = h->other == nullptr ? nullptr : face_of(h->other);
                if (neighbour != nullptr) {
                    int cls = 0;
                    const bool opposite = back_to_back(face, neighbour, &cls);
                    // Crossing to a back-to-back neighbour changes the sign and any other edge
                    // keeps it. From a front face marked +, the face behind it becomes - and joins
                    // the list, while the next face on the same side stays +.
                    next.push_back({neighbour, opposite ? (s == '+' ? '-' : '+') : s});
                }
                h = h->forward;
            } while (h != l->halfedge);
        }
        // Visited in the order met, as the depth-first walk would.
        for (auto n = next.rbegin(); n != next.rend(); ++n) stack.push_back(*n);
    }
    return list;
}

void rubberise_sheet_backfaces(BODY_s* body)
{
    std::vector<SHELL_s*> shells;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr) shells.push_back(s);
    // A body whose shells have no faces keeps the type it had.
    if (shells.empty()) return;
    const int bound = count_halfedges(body) + 1;
    // A wire shows up as one shell with one face that has no surface. It is accepted only when
    // fewer than three edges meet at every vertex of the first loop; otherwise the tests below
    // decide.
    if (shells.size() == 1 && shells[0]->face->next == nullptr && shells[0]->face->surface == nullptr) {
        FACE_s* face = shells[0]->face;
        bool wire = true;
        HALFEDGE_s* h = face->loop->halfedge;
        do {
            wire = wire && vertex_valence(h, bound) < 3;
            h = h->forward;
        } while (h != face->loop->halfedge);
        if (wire) {
            EUL_set_body_type(body, EUL_wire_body);
            return;
        }
    }
    // One back-to-back pair is enough to suspect a sheet, and the search stops there. Edges
    // without two faces that both have surfaces say nothing either way.
    bool marked = false;
    const auto examine = [&](EDGE_s* e) {
        for (; e != nullptr && !marked; e = e->next) {
            HALFEDGE_s* h = e->halfedge;
            FACE_s* a = face_of(h);
            FACE_s* b = h == nullptr ? nullptr : face_of(h->other);
            if (a == nullptr || b == nullptr || a->surface == nullptr || b->surface == nullptr) continue;
            int cls = 0;
            marked = back_to_back(a, b, &cls);
        }
    };
    examine(body->edge);
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) examine(s->edge);
    // No coincident pair anywhere means a solid. In the cases below that end in a report, the body
    // keeps the type it already had.
    if (!marked) {
        EUL_set_body_type(body, EUL_solid_body);
        return;
    }
    if (shells.size() > 1) {
        ERR_report("REC", file_label, "rubberise_sheet_backfaces", ERR_warning, 0, " sheet body has more than one shell ");
        return;
    }
    // The list of back faces is a temporary one, so this frame has to be open before it is made.
    DS_temp_scope frame;
    LIST_s* back = spread_sheet_sign(shells[0]->face);
    if (back == nullptr) {
        ERR_report("REC", file_label, "rubberise_sheet_backfaces", ERR_warning, 0, " body $p is inconsistant (solid/sheet)",
                   N(body));
        return;
    }
    if (back->list_length == 0) {
        ERR_report("REC", file_label, "rubberise_sheet_backfaces", ERR_mild_internal, 0, " list of back-faces is empty ");
        LIS_free(back);
        return;
    }
    LOP_strip_face_geometry(back);
    LIS_free(back);
    EUL_set_body_type(body, EUL_sheet_body);
}

void set_state(node* part, int state)
{
    DS_log_if_old(part);
    if (DS_node_type(part) == ASSEMBLY_nt)
        as<ASSEMBLY_s>(part)->state = static_cast<unsigned char>(state);
    else
        as<BODY_s>(part)->state = static_cast<unsigned char>(state);
}

void set_key(node* part, KEY_s* key)
{
    // Noted before it is attached, so a failure at any later step frees the key.
    note_other(N(key));
    DS_log_if_old(part);
    if (DS_node_type(part) == ASSEMBLY_nt)
        as<ASSEMBLY_s>(part)->key = key;
    else
        as<BODY_s>(part)->key = key;
}

void set_part_key(REC_node* tk)
{
    // A token without a key must have had its part in the file, as create_keyed_sub_parts refuses
    // one with neither. Such a part becomes anonymous; a part with a key becomes stored under it,
    // whether it came with the file or was made for the token.
    if (tk->key == nullptr) {
        set_state(tk->part, MOD_part_anonymous);
        return;
    }
    set_state(tk->part, MOD_part_stored);
    set_key(tk->part, MOD_make_key(tk->key->text != nullptr ? tk->key->text : "", tk->key->char_count, DS_permanent));
}

// Frees what a failed conversion made. The parts go with the reader's
// records, node by node; the index of attribute chains that attaching an
// attribute gave a part is no record's and goes here.
void undo(conversion& c)
{
    // Attributes go first, while the nodes they are attached to still exist. Geometry and the
    // other nodes follow, each newest first.
    for (ATTRIBUTE_s* a : c.attributes)
        if (a != nullptr) ASS_delete_attrib(a);
    for (int type : {REC_BY, REC_AS})
        for_each(*c.map, type, [](REC_node* r) {
            if (r->current == nullptr) return;
            LIST_s*& chains = DS_node_type(r->current) == ASSEMBLY_nt ? as<ASSEMBLY_s>(r->current)->attribute_chains
                                                                      : as<BODY_s>(r->current)->attribute_chains;
            if (chains == nullptr) return;
            LIS_free(chains);
            // Cleared because the part itself outlives this function: the caller frees it later
            // and must not find a freed list in it.
            chains = nullptr;
        });
    for (auto g = c.geometry.rbegin(); g != c.geometry.rend(); ++g)
        if (*g != nullptr) GDS_delete_node(*g);
    for (auto n = c.others.rbegin(); n != c.others.rend(); ++n) DS_free(*n);
}

void run_steps(conversion& c, const char* key, int key_length, const char* name)
{
    REC_map& map = *c.map;
    // Nothing has been made or linked yet, so a refusal here leaves only the records' own nodes to
    // free. The ring walks and the recursion over dependents in later steps have no other guard.
    check_integrity(map);
    for_each(map, REC_VR, link_vertex_use);
    for_each(map, REC_VR, link_loop_ring);
    for_each(map, REC_ED, set_edge_halfedge);
    for_each(map, REC_ED, pair_halfedges);
    for_each(map, REC_BY, sort_into_shells);
    for_each(map, REC_TK, create_keyed_sub_parts);
    for_each(map, REC_IN, link_instance);
    for_each(map, REC_BY, make_body_region);
    // Topology is numbered before geometry, so the counter already stands at or above the keys of
    // these entities when geometry draws its identifiers from it.
    for_each(map, REC_SH, [](REC_node* r) { number_node(r, r->current); });
    for_each(map, REC_FA, [](REC_node* r) { number_node(r, r->current); });
    for_each(map, REC_PT, [](REC_node* r) { number_node(r, r->current); });
    for_each(map, REC_CU, [](REC_node* r) { number_node(r, r->current); });
    for_each(map, REC_VR, [](REC_node* r) { number_node(r, r->loop); });
    for_each(map, REC_IN, [](REC_node* r) { number_node(r, r->current); });
    for_each(map, REC_GP, [](REC_node* r) { REC__create_geometry(r); });
    for_each(map, REC_PT, [](REC_node* r) {
        if (r->position != nullptr) attach_geometry(r->current, r->position->made);
    });
    // All edges are prepared before any curve is made. A curve is made once, so a shared track
    // must already have its box grown over all its edges by then.
    for_each(map, REC_CU, prepare_edge_track);
    for_each(map, REC_CU, create_edge_curve);
    for_each(map, REC_CU, [](REC_node* r) { attach_geometry(r->current, r->track->made); });
    // Picks up the tracks that no edge uses. Those already made return at once.
    for_each(map, REC_TR, [](REC_node* r) { REC__create_geometry(r); });
    // Needs the edge curves attached above, since a face's reference point is taken from the
    // middle of one of them.
    for_each(map, REC_FA, create_face_surface);
    for_each(map, REC_BY, [](REC_node* r) {
        for (REC_node* sf = r->sf_list; sf != nullptr; sf = sf->next) create_constr_surface(sf);
    });
    for_each(map, REC_SF, create_constr_surface);
    for_each(map, REC_FA, [](REC_node* r) {
        if (r->surface != nullptr) attach_geometry(r->current, r->surface->made);
    });
    for_each(map, REC_TF, [](REC_node* r) { REC__create_geometry(r); });
    for_each(map, REC_IN, [](REC_node* r) {
        if (r->transform != nullptr) attach_geometry(r->current, r->transform->made);
    });
    const auto constr = [](REC_node* r) {
        attach_constr_list(r->current, r->gp_list);
        attach_constr_list(r->current, r->tr_list);
        attach_constr_list(r->current, r->sf_list);
    };
    for_each(map, REC_AS, constr);
    for_each(map, REC_BY, constr);
    for_each(map, REC_FF, attach_feature);
    // Must follow every attachment: number_node deletes surfaces and curves that still belong to
    // no part, and it needs the part for its counter.
    for (int type : {REC_SF, REC_TR, REC_GP, REC_FF})
        for_each(map, type, [](REC_node* r) { number_node(r, r->made); });
    // Runs after numbering, so that an owner deleted there already shows as null and its attribute
    // is dropped with a warning.
    for_each(map, REC_AT, attach_attribute);
    for_each(map, REC_BY, [](REC_node* r) {
        auto* body = as<BODY_s>(r->current);
        if (body->shell != nullptr) rubberise_sheet_backfaces(body);
    });
    for_each(map, REC_TK, set_part_key);
    REC_node* root = map.total > 0 ? map.nodes[0] : nullptr;
    // The part handed back is the record of index 1, so it has to be an assembly or a body.
    // REC__convert relies on this when it returns the first record's node.
    if (root == nullptr || (root->type != REC_AS && root->type != REC_BY)) fail("REC__convert", "Root node not a part");
    attach_name(root->current, name);
    // Comes after the tokens' pass, so the root ends up stored under the file's key even if a
    // token had set it otherwise.
    set_state(root->current, MOD_part_stored);
    set_key(root->current, MOD_make_key(key, key_length, DS_permanent));
    for_each(map, REC_BY, [](REC_node* r) {
        auto* body = as<BODY_s>(r->current);
        if (body->state != MOD_part_unloaded) REC__extend_body_spines(body);
    });
}

}  // namespace

MOD_problems* REC__conversion_options() { return current == nullptr ? nullptr : current->options; }

node* REC__convert(MOD_problems* options, REC_map* map, const char* key, int key_length, const char* name)
{
    conversion c;
    c.options = options;
    c.map = map;
    // Declared outside the try block, so the conversion is still set while undo runs and is
    // cleared only when the function is left.
    conversion_scope scope(&c);
    try {
        run_steps(c, key, key_length, name);
    } catch (...) {
        undo(c);
        // The original error goes on to the caller with its code unchanged. The caller still has
        // to free the nodes that the records hold.
        throw;
    }
    return map->nodes[0]->current;
}
