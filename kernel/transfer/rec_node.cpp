// REC_NODE: the node records of an earlier file and their readers.
//
// `REC__alloc_nodes` makes one record per node index, type by type in the
// order of the type table, with the current topology node of its type; the
// readers then fill the records and link the current nodes as the file says.
//
// Invariants:
// - each node index is read exactly once;
// - a record is claimed by at most one list (faces, edges, vertices, shells
//   and geometry by one body or assembly, instances by one assembly, corners
//   by one face), so no current node is linked into two chains and no chain
//   of records comes back on itself;
// - every current node made here is held by exactly one record (LOOPs by the
//   corner that anchors them), so `REC__free_made_nodes` frees each once.
#include "kernel/transfer/rec.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"

#include <cmath>
#include <cstring>

namespace {

// Fills REC_node records from the node section of a transmit file and links the topology nodes
// they hold. REC__alloc_nodes has to run before REC__read_nodes, because a node may name an index
// that is read later and the reader takes that record's `current` at once. REC__read_nodes picks a
// reader by record type, and the reader walks the properties of that type in schema order, so the
// schema decides which value comes next in the stream. A property that is not used must still be
// consumed to its exact length, or the values after it are misread. Bad data ends in `fault`, and
// REC__free_made_nodes gives back the nodes made so far.
constexpr const char* file_label = "REC_NODE";

// Property codes, in the order of the property-name table.
enum property_code : int {
    // A code's value is its position here, from AK = 0 and AL = 1, so a code added or moved must
    // be added or moved at the same place in the name table.
    AK, AL, AY, BA, BE, BK, BV, BX, CI, CL, CN, CO, CS, CU, DC, DD, DI, DL, DM, DO,
    DP, DS, DT, DV, DX, EQ, ET, FE, FI, FN, FS, FT, GI, GP, HA, IC, II, IN, IR, KY,
    LI, LP, LR, LS, MB, NG, NI, NM, OB, OW, PI, PN, PT, PX, RA, RN, RV, SD, SE, SF,
    SI, SL, SN, SP, SU, SX, TF, TI, TN, TR, TS, TV, TX, TY, VR, VT, ZI, ZN
};

// The smallest encodings of one element, text and binary.
constexpr int int_text = 2, int_binary = 4;
// A binary real takes a 4-byte flag and 8 bytes of value; a text real takes at least one digit and
// a separator.
constexpr int real_text = 2, real_binary = 12;
// In text a pair needs a one-digit index, a one-character name and two separators. In binary it
// needs the index, the string flag and the string length, 4 bytes each, the name itself being
// empty.
constexpr int keyed_text = 4, keyed_binary = 12;

// Upper bound on the records allocated together: a map of 2500 records takes blocks of 1024, 1024
// and 452.
constexpr int records_per_block = 1024;

// Callers carry on after a call as if the condition they tested held, so this depends on REC__fail
// not coming back.
template <class... Args>
[[noreturn]] void fault(const char* routine, const char* format, const Args&... args)
{
    REC__fail(file_label, routine, ERR_exception, REC_code_corrupt, format, args...);
}

// An unchecked cast. The caller must know the node's type, normally because REC__get_map has
// checked the record's type and current_node_of made the matching node. Null stays null, which the
// first link of a chain relies on.
template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

// The way back from a typed node to the general pointer that records store.
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// `type` is a topology node type such as FACE_nt, not a REC_ code. The result must be stored in a
// record, since REC__free_made_nodes finds nodes only through records.
node* new_current(int type)
{
    node* n = DS_alloc_node(type, 0, DS_permanent, nullptr);
    if (n == nullptr) fault("new_node", "No memory for node of type $d", type);
    return n;
}

// The current node of a record of `code`, with the reader's initial values.
node* current_node_of(int code)
{
    // The values set here stand until a reader replaces them, and remain when the schema lacks the
    // property concerned.
    switch (code) {
    case REC_AS: {
        auto* a = as<ASSEMBLY_s>(new_current(ASSEMBLY_nt));
        a->highest_node_id = 0;
        // Both resolutions are placeholders until read_assembly calls set_resolution after its
        // last property.
        a->res_size = 0.0;
        a->res_linear = 0.0;
        a->state = 1;
        a->type = 1;
        MOD_unset_box(N(a));
        return N(a);
    }
    case REC_BY: {
        auto* b = as<BODY_s>(new_current(BODY_nt));
        b->highest_node_id = 0;
        b->res_size = 0.0;
        b->res_linear = 0.0;
        b->state = 1;
        b->body_type = 1;
        MOD_unset_box(N(b));
        return N(b);
    }
    case REC_CU: {
        auto* e = as<EDGE_s>(new_current(EDGE_nt));
        e->node_id = 0;
        // NULL_DOUBLE marks a tolerance that is not set; read_curve does not change it.
        e->tolerance = NULL_DOUBLE;
        MOD_unset_box(N(e));
        return N(e);
    }
    case REC_ED: {
        auto* h = as<HALFEDGE_s>(new_current(HALFEDGE_nt));
        // read_edge keeps the file's RV in the record's `flag` and leaves this '?' as it is.
        h->sense = '?';
        return N(h);
    }
    case REC_FA: {
        auto* f = as<FACE_s>(new_current(FACE_nt));
        f->node_id = 0;
        f->tolerance = NULL_DOUBLE;
        // Replaced in read_face when RV is read; '+' corresponds to RV 0.
        f->sense = '+';
        f->type = '?';
        MOD_unset_box(N(f));
        return N(f);
    }
    case REC_IN: {
        auto* i = as<INSTANCE_s>(new_current(INSTANCE_nt));
        i->node_id = 0;
        i->type = 1;
        return N(i);
    }
    case REC_PT: {
        auto* v = as<VERTEX_s>(new_current(VERTEX_nt));
        v->node_id = 0;
        v->tolerance = NULL_DOUBLE;
        return N(v);
    }
    case REC_SH: return new_current(SHELL_nt);
    // The other types are described by their record alone, so `current` stays null and nothing is
    // freed for them.
    default: return nullptr;
    }
}

// Marks a record as claimed by a list; a second claim is corrupt.
void claim(REC_node* r, int index, const char* routine)
{
    // Must come before the record is linked. If a body listed face 7 twice, the second push would
    // set the face's `next` to the face itself, and a walk along the chain would not end.
    if (r->listed) fault(routine, "Node $d listed twice", index);
    r->listed = true;
}

// Tests the count against the bytes left before a caller allocates for it. With 100 bytes left in
// a binary file and 12 per real, 100 / 12 + 1 = 9 reals pass and 10 are refused.
int read_count(int minimum, int text, int binary, const char* routine)
{
    const int n = REC__read_int_ge(minimum);
    REC__check_count(n, text, binary, routine);
    return n;
}

// The caller has already checked `n` against the file or passes a small fixed number. No reals
// gives null, so `reals` may be read only up to `real_count`.
double* read_reals(int n)
{
    if (n == 0) return nullptr;
    auto* reals = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) reals[i] = REC__read_double();
    return reals;
}

// The record of an index, 0 giving none.
REC_node* optional_record(const REC_map& map, int expected)
{
    // Only 0 means none; a negative index goes on to REC__get_map and fails its range test. An
    // `expected` of -1 accepts a record of any type.
    const int index = REC__read_int();
    return index == 0 ? nullptr : REC__get_map(map, index, expected);
}

// Consumes one property without keeping it. The amount to read follows from the schema's type and
// length, so an unused or unfamiliar property can be passed over without knowing its meaning.
void ignore_property(const REC_property& p)
{
    // A variable property of type 5 is one escaped string that carries its own length, so it is
    // taken before the general count is read. With a fixed length, type 5 is read as plain
    // integers below.
    if (p.type == 5 && p.variable) {
        int count = 0;
        REC__read_complex_string(&count);
        return;
    }
    // A fixed length comes from the schema and is not in the file; a variable one stands in the
    // file ahead of the values.
    int n = p.length;
    if (p.variable) {
        n = REC__read_int();
        if (n < 0) fault("ignore_property", "Negative property length");
    }
    switch (p.type) {
    case 2:
        REC__check_count(n, real_text, real_binary, "ignore_property");
        for (int i = 0; i < n; ++i) REC__read_double();
        return;
    // Type 4 is a list of pairs, each an index and a name, as in read_keyed_list, but the index is
    // not looked up.
    case 4:
        REC__check_count(n, keyed_text, keyed_binary, "ignore_property");
        for (int i = 0; i < n; ++i) {
            REC__read_int();
            REC__read_string();
        }
        return;
    case 1:
    case 3:
    case 5:
        REC__check_count(n, int_text, int_binary, "ignore_property");
        for (int i = 0; i < n; ++i) REC__read_int();
        return;
    // Without a known type the size of the values is unknown, so the position of the next property
    // is lost and reading cannot go on.
    default: fault("ignore_property", "Unknown property type $d", p.type);
    }
}

// A property its reader does not handle is reported as a mild error and passed over, so it does
// not stop the read.
void unknown_property(const REC_property& p, const REC_node_type& t)
{
    ERR_report("REC", file_label, "REC__read_nodes", ERR_mild_internal, 0, "Unknown prop $s in node $s", p.name,
               t.name);
    ignore_property(p);
}

// Sets the owner from the owning node's side. This is where an attribute's `owner` comes from;
// read_attribute only looks at the sign of its OW value.
void read_al(const REC_map& map, REC_node* r)
{
    const int n = REC__read_int();
    if (n < 0) fault("read_al", "Negative property length");
    REC__check_count(n, int_text, int_binary, "read_al");
    for (int i = 0; i < n; ++i) REC__get_map(map, REC__read_int(), REC_AT)->owner = r;
}

// A keyed list: a count of at least `minimum`, then pairs of an index of a
// `listed` record and its name; `take` is called for each record in order.
template <class Take>
void read_keyed_list(const REC_map& map, int listed, int minimum, bool claims, Take take)
{
    // The claim comes before `take`, so a repeated record is refused before `take` can relink it.
    // Lists that only hand out names pass `claims` as false.
    const int n = read_count(minimum, keyed_text, keyed_binary, "read_keyed_list");
    for (int i = 0; i < n; ++i) {
        const int index = REC__read_int();
        REC_node* r = REC__get_map(map, index, listed);
        const char* name = REC__read_string();
        // `nchar` is the schema's limit on name length, and this test is what bounds the copy into
        // the record's `name`.
        if (static_cast<int>(std::strlen(name)) > map.schema->nchar) fault("read_keyed_list", "Name too long");
        std::strcpy(r->name, name);
        if (claims) claim(r, index, "read_keyed_list");
        take(r);
    }
}

// A keyed list of geometry records chained in file order through `next`.
REC_node* read_chain(const REC_map& map, int listed)
{
    // Appends at the tail: the first record sets `first`, later ones set `next` of the record
    // before. An empty list gives null.
    REC_node* first = nullptr;
    REC_node* last = nullptr;
    read_keyed_list(map, listed, 0, true, [&](REC_node* r) {
        r->next = nullptr;
        (last == nullptr ? first : last->next) = r;
        last = r;
    });
    return first;
}

// Resolution settings: RA, and RA / RN, both finite and RN not 0.
void set_resolution(double ra, double rn, double* res_linear, double* res_size, const char* routine)
{
    // Callers start `rn` at 0.0, so this also catches a part whose schema has no RN.
    if (rn == 0.0) fault(routine, "RN of part is 0");
    const double size = ra / rn;
    // Two finite values can still overflow when divided: 1e300 / 1e-300 is infinite. In the normal
    // case RA 1e-8 and RN 1e-11 give a size of 1000.
    if (!std::isfinite(size)) fault(routine, "RA / RN of part not finite");
    *res_linear = ra;
    *res_size = size;
}

// RA and RN are only collected in the loop and combined after it, so their order in the schema
// does not matter.
void read_assembly(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    auto* assembly = as<ASSEMBLY_s>(r->current);
    double ra = 0.0, rn = 0.0;
    INSTANCE_s* last = nullptr;
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        case ET:
            // No other value is accepted, and the node keeps the type 1 that current_node_of gave
            // it.
            if (REC__read_int() != 5051) fault("read_assembly", "Assembly type not collective");
            break;
        case GI: r->gp_list = read_chain(map, REC_GP); break;
        case SI: r->sf_list = read_chain(map, REC_SF); break;
        case TI: r->tr_list = read_chain(map, REC_TR); break;
        case IN:
            // Builds a doubly linked chain in file order, with `sub_instance` at its head. The
            // first instance keeps its initial `prev_in_part` and the last its initial
            // `next_in_part`.
            read_keyed_list(map, REC_IN, 0, true, [&](REC_node* in) {
                auto* instance = as<INSTANCE_s>(in->current);
                instance->assembly = assembly;
                if (last == nullptr) {
                    assembly->sub_instance = instance;
                } else {
                    last->next_in_part = instance;
                    instance->prev_in_part = last;
                }
                last = instance;
            });
            break;
        case RA: ra = REC__read_double(); break;
        case RN: rn = REC__read_double(); break;
        // Not used, but still consumed so that the next property starts at the right value.
        case BX:
        case DC:
        case DI:
        case NI:
        case TX: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
    set_resolution(ra, rn, &assembly->res_linear, &assembly->res_size, "read_assembly");
}

// Faces, edges and vertices are chained on the record, while shells are chained on the body node
// itself.
void read_body(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    auto* body = as<BODY_s>(r->current);
    double ra = 0.0, rn = 0.0;
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        case FI:
            // Pushes at the front, so the chain runs against file order: faces 3, 5, 8 give 8, 5,
            // 3. The minimum of 1 refuses a body without faces; edges and vertices may be absent.
            read_keyed_list(map, REC_FA, 1, true, [&](REC_node* fa) {
                as<FACE_s>(fa->current)->next = as<FACE_s>(r->face_chain);
                r->face_chain = fa->current;
            });
            break;
        case CI:
            read_keyed_list(map, REC_CU, 0, true, [&](REC_node* cu) {
                as<EDGE_s>(cu->current)->next = as<EDGE_s>(r->edge_chain);
                r->edge_chain = cu->current;
            });
            break;
        case PI:
            read_keyed_list(map, REC_PT, 0, true, [&](REC_node* pt) {
                as<VERTEX_s>(pt->current)->next = as<VERTEX_s>(r->vertex_chain);
                r->vertex_chain = pt->current;
            });
            break;
        case GI: r->gp_list = read_chain(map, REC_GP); break;
        case SI: r->sf_list = read_chain(map, REC_SF); break;
        case TI: r->tr_list = read_chain(map, REC_TR); break;
        case SE: {
            // Shells come as bare indices without names, so read_keyed_list does not fit and the
            // claim is made here. They are appended in file order, and at least one is required.
            const int n = read_count(1, int_text, int_binary, "read_body");
            SHELL_s* previous = nullptr;
            for (int i = 0; i < n; ++i) {
                const int index = REC__read_int();
                REC_node* sh = REC__get_map(map, index, REC_SH);
                claim(sh, index, "read_body");
                auto* shell = as<SHELL_s>(sh->current);
                shell->body = body;
                (previous == nullptr ? body->shell : previous->next) = shell;
                previous = shell;
            }
            break;
        }
        // The list only gives these records their names, so it neither claims nor chains them.
        case ZI: read_keyed_list(map, REC_FF, 0, false, [](REC_node*) {}); break;
        case RA: ra = REC__read_double(); break;
        case RN: rn = REC__read_double(); break;
        case CN:
        case DC:
        case DI:
        case DL:
        case FN:
        case NM:
        case PN:
        case SN:
        case TN:
        case TX:
        case ZN: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
    set_resolution(ra, rn, &body->res_linear, &body->res_size, "read_body");
}

// A shell gets its links from elsewhere: its body from SE of the body, and its faces point to it
// through SL. Its own properties are only passed over.
void read_shell(const REC_map&, const REC_node_type& t, REC_node*)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        if (p.code == FS || p.code == BK)
            ignore_property(p);
        else
            unknown_property(p, t);
    }
}

void read_face(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    auto* face = as<FACE_s>(r->current);
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        case RV: {
            // Tested before use, because the conversion would turn a value such as 2 into '-'.
            const int rv = REC__read_int();
            if (rv != 0 && rv != 1) fault("read_face", "Invalid RV $d", rv);
            face->sense = rv == 0 ? '+' : '-';
            break;
        }
        // Index 0 leaves the face without a surface.
        case SF: r->surface = optional_record(map, REC_SF); break;
        // The shell is not optional: index 0 fails in REC__get_map. The shell's node already
        // exists even if its record has not been read.
        case SL: face->shell = as<SHELL_s>(REC__get_map(map, REC__read_int(), REC_SH)->current); break;
        case VR: {
            const int n = REC__read_int();
            if (n < 1) fault("read_face", "Too few anchors in face");
            REC__check_count(n, int_text, int_binary, "read_face");
            LOOP_s* previous = nullptr;
            // Makes one loop for each anchor corner and chains the loops on the face in file
            // order.
            for (int i = 0; i < n; ++i) {
                const int index = REC__read_int();
                REC_node* corner = REC__get_map(map, index, REC_VR);
                // Also protects ownership: a second loop for the same corner would overwrite
                // `corner->loop`, and the first could no longer be freed through it.
                claim(corner, index, "read_face");
                auto* loop = as<LOOP_s>(new_current(LOOP_nt));
                loop->node_id = 0;
                loop->face = face;
                loop->type = '?';
                // Stored before the next anchor is read, so a fault there still leaves this loop
                // within reach of REC__free_made_nodes.
                corner->loop = N(loop);
                (previous == nullptr ? face->loop : previous->next) = loop;
                previous = loop;
            }
            break;
        }
        case AK:
        case DM:
        case HA:
        case SX: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_instance(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case NG:
            if (REC__read_int() != 5071) fault("read_instance", "Instance type not positive");
            break;
        // Token and transform are kept as records, not resolved further, because their own
        // contents may not have been read yet.
        case OB: r->token = REC__get_map(map, REC__read_int(), REC_TK); break;
        case TF: r->transform = REC__get_map(map, REC__read_int(), REC_TF); break;
        case OW: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_string(const REC_map&, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        // An empty string leaves `text` null with `char_count` 0, so the count must be tested
        // before the text is used.
        if (p.code == CS)
            r->text = REC__read_complex_string(&r->char_count);
        else if (p.code == OW)
            ignore_property(p);
        else
            unknown_property(p, t);
    }
}

void read_token(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case BA: {
            const int kind = REC__read_int();
            // The flag is true for type 1 and false for type 4.
            if (kind != 1 && kind != 4) fault("read_token", "Token type not 1 or 4");
            r->flag = kind == 1;
            break;
        }
        case KY: r->key = optional_record(map, REC_CS); break;
        case SP: {
            // Looked up with -1 because either of two types is allowed, which the test below
            // enforces. The `break` on null leaves the switch only, and the loop goes on with the
            // next property.
            REC_node* part = optional_record(map, -1);
            if (part == nullptr) break;
            if (part->type != REC_AS && part->type != REC_BY)
                fault("read_token", "Part of token not body or assembly");
            r->part = part->current;
            break;
        }
        default: unknown_property(p, t);
        }
    }
}

void read_vertex(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case BE:
            // Stores the halfedge node rather than its record; index 0 leaves the field at its
            // initial null.
            if (REC_node* ed = optional_record(map, REC_ED)) r->incoming = ed->current;
            break;
        case FE:
            if (REC_node* ed = optional_record(map, REC_ED)) r->outgoing = ed->current;
            break;
        // Unlike the halfedges and the point, a corner always names a corner.
        case BV: r->corner = REC__get_map(map, REC__read_int(), REC_VR); break;
        case PT:
            if (REC_node* pt = optional_record(map, REC_PT)) r->vertex = pt->current;
            break;
        default: unknown_property(p, t);
        }
    }
}

void read_edge(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case CU:
            // The link goes straight into the halfedge node; index 0 leaves the halfedge without
            // an edge.
            if (REC_node* cu = optional_record(map, REC_CU)) as<HALFEDGE_s>(r->current)->edge = as<EDGE_s>(cu->current);
            break;
        case RV: {
            const int rv = REC__read_int();
            if (rv != 0 && rv != 1) fault("read_edge", "RV of halfedge corrupt");
            // Kept on the record, while the node's `sense` still holds its initial value.
            r->flag = rv == 1;
            break;
        }
        default: unknown_property(p, t);
        }
    }
}

void read_curve(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        // Index 0 leaves the edge without a curve record.
        case TR: r->track = optional_record(map, REC_TR); break;
        case AK:
        case DM: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_track(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        case EQ:
            // Zero reals are allowed here, whereas read_surface demands at least one.
            r->real_count = read_count(0, real_text, real_binary, "read_track");
            r->reals = read_reals(r->real_count);
            break;
        case TS: {
            // Both indices stand in the file even when one or both are 0, so both are read before
            // either is judged.
            const int first = REC__read_int();
            const int second = REC__read_int();
            r->surface = first == 0 ? nullptr : REC__get_map(map, first, REC_SF);
            r->second_surface = second == 0 ? nullptr : REC__get_map(map, second, REC_SF);
            break;
        }
        case TY: r->number = REC__read_int(); break;
        case AK:
        case BK:
        case DM: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_gp(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        case CO:
            // The file gives the count although only 3 is accepted, so it has to be consumed here
            // before the coordinates.
            if (REC__read_int() != 3) fault("read_gp", "Neq != 3 for gp node");
            r->real_count = 3;
            r->reals = read_reals(3);
            break;
        case AK:
        case BK:
        case DM:
        case PX: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_point(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        // The position comes through a GP record; the point's own CO is passed over below.
        case GP: r->position = optional_record(map, REC_GP); break;
        case AK:
        case CO:
        case DM:
        case DP:
        case DT:
        case DX: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_surface(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        case EQ:
            r->real_count = read_count(1, real_text, real_binary, "read_surface");
            r->reals = read_reals(r->real_count);
            break;
        case SD: {
            // The entries refer to other surfaces and are not claimed, so one surface may serve
            // several lists. With a count of 0 no array is made.
            const int n = read_count(0, int_text, int_binary, "read_surface");
            r->record_count = n;
            if (n > 0)
                r->records = static_cast<REC_node**>(
                    DS_alloc(static_cast<int>(sizeof(REC_node*)) * n, 2, nullptr));
            for (int i = 0; i < n; ++i) r->records[i] = REC__get_map(map, REC__read_int(), REC_SF);
            break;
        }
        case TY: r->number = REC__read_int(); break;
        case AK:
        case BK:
        case SU: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

void read_transform(const REC_map&, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        if (p.code == TV) {
            // Unlike CO of a GP node, no count stands ahead of these values, so none is read.
            r->real_count = 13;
            r->reals = read_reals(13);
        } else if (p.code == OW) {
            ignore_property(p);
        } else {
            unknown_property(p, t);
        }
    }
}

void read_feature(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        case AL: read_al(map, r); break;
        // Used here, while the other readers that know BK pass over it. A feature must name a
        // body, so index 0 fails.
        case BK: r->body = REC__get_map(map, REC__read_int(), REC_BY)->current; break;
        case FT: {
            const int ft = REC__read_int();
            constexpr int types[] = {2, 4, 5, 6, 7, 8, 9};
            // Must precede the table lookup, which has only seven entries. Type 12003 gives
            // types[2], which is 5; the results skip 3.
            if (ft < 12001 || ft > 12007) fault("read_feature", "Invalid feature type");
            r->number = types[ft - 12001];
            break;
        }
        case MB: {
            const int n = REC__read_int();
            if (n < 0) fault("read_feature", "Feature has < 0 members");
            REC__check_count(n, int_text, int_binary, "read_feature");
            // Made even for a count of 0, so a feature with this property has a list, possibly
            // empty. Members may be records of any type.
            r->members = LIS_create(LIS_pointer_type, LIS_temporary);
            for (int i = 0; i < n; ++i) LIS_append_pointer(r->members, REC__get_map(map, REC__read_int(), -1));
            break;
        }
        default: unknown_property(p, t);
        }
    }
}

void read_attribute(const REC_map& map, const REC_node_type& t, REC_node* r)
{
    for (int k = 0; k < t.property_count; ++k) {
        const REC_property& p = t.properties[k];
        switch (p.code) {
        // Zero and negative numbers are refused by the reader of the integer.
        case AY: r->number = REC__read_int_ge(1); break;
        case IR:
            r->real_count = read_count(0, real_text, real_binary, "read_attribute");
            r->reals = read_reals(r->real_count);
            break;
        case II: {
            r->int_count = read_count(0, int_text, int_binary, "read_attribute");
            // With no integers `ints` stays null and the loop below does not run.
            if (r->int_count > 0)
                r->ints = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * r->int_count, 2, nullptr));
            for (int i = 0; i < r->int_count; ++i) r->ints[i] = REC__read_int();
            break;
        }
        case IC: {
            r->record_count = read_count(0, int_text, int_binary, "read_attribute");
            if (r->record_count > 0)
                r->records = static_cast<REC_node**>(
                    DS_alloc(static_cast<int>(sizeof(REC_node*)) * r->record_count, 2, nullptr));
            // A 0 index is stored as a null entry rather than dropped, so the later strings keep
            // their places; users of the array must expect nulls.
            for (int i = 0; i < r->record_count; ++i) r->records[i] = optional_record(map, REC_CS);
            break;
        }
        case OW: {
            // Only checked, not stored; a value of 0 or less gives a warning and reading
            // continues.
            const int owner = REC__read_int();
            if (owner <= 0)
                ERR_report("REC", file_label, "read_attribute", ERR_warning, 0,
                           "Owner of attr is $d <= 0: 5.4 transmit file badly converted", owner);
            break;
        }
        case CL: ignore_property(p); break;
        default: unknown_property(p, t);
        }
    }
}

// For a type whose contents are not kept. Its node still counts as read, because REC__read_nodes
// marks the record before calling here.
void read_skipped(const REC_map&, const REC_node_type& t, REC_node*)
{
    for (int k = 0; k < t.property_count; ++k) ignore_property(t.properties[k]);
}

using reader_fn = void (*)(const REC_map&, const REC_node_type&, REC_node*);

// Indexed by type code; LI has none.
constexpr reader_fn readers[REC_type_count] = {
    read_assembly, read_attribute, read_body,     read_string, read_curve,   read_skipped, read_edge,
    read_face,     read_feature,   read_gp,       read_instance, nullptr,    read_point,   read_surface,
    read_shell,    read_transform, read_token,    read_track,  read_vertex};

}  // namespace

// File indices start at 1 and the array at 0: with a total of 5, index 5 gives nodes[4], while 0
// and 6 are refused.
REC_node* REC__get_map(const REC_map& map, int index, int expected)
{
    if (index < 1 || index > map.total)
        fault("get_map", "Node $d not in range [1, $d]", index, map.total);
    REC_node* r = map.nodes[index - 1];
    // A negative `expected` skips both the null and the type test, so the caller must check the
    // type before relying on type-specific fields.
    if (expected < 0) return r;
    if (r == nullptr) fault("get_map", "Node $d null, expected $d", index, expected);
    if (r->type != expected) fault("get_map", "Node $d of type $d, expected $d", index, r->type, expected);
    return r;
}

// Needs `map.total` to equal the sum of `map.counts`, since the array and the blocks are sized
// from the total but filled by the counts.
void REC__alloc_nodes(REC_map& map)
{
    map.nodes = static_cast<REC_node**>(DS_alloc(static_cast<int>(sizeof(REC_node*)) * map.total, 2, nullptr));
    int k = 0;
    REC_node* block = nullptr;
    int left_in_block = 0;
    for (int i = 0; i < map.schema->type_count; ++i) {
        // Gives each type a run of consecutive indices: counts of 1, 0 and 2 give index 1 to the
        // first type and 2 and 3 to the third.
        const int code = map.schema->types[i].code;
        for (int j = 0; j < map.counts[i]; ++j) {
            if (left_in_block == 0) {
                left_in_block = map.total - k < records_per_block ? map.total - k : records_per_block;
                block = static_cast<REC_node*>(
                    DS_alloc(static_cast<int>(sizeof(REC_node)) * left_in_block, 2, nullptr));
            }
            // Constructs the record in the raw block, which gives its fields the initial values
            // that the readers and REC__free_made_nodes rely on, such as null links and a clear
            // `read` flag.
            REC_node* r = new (block++) REC_node{};
            --left_in_block;
            r->type = code;
            // Marks the ends and the box as unset, so they cannot be mistaken for real coordinates
            // at 0.
            for (int c = 0; c < 3; ++c) r->start[c] = r->end[c] = NULL_DOUBLE;
            for (double& b : r->box) b = NULL_DOUBLE;
            map.nodes[k++] = r;
            r->current = current_node_of(code);
        }
    }
}

// Each node in the file starts with its own index, so nodes may come in any order; the type is not
// read but follows from the index.
void REC__read_nodes(REC_map& map)
{
    const REC_schema& schema = *map.schema;
    for (int n = 0; n < map.total; ++n) {
        const int index = REC__read_int();
        REC_node* r = REC__get_map(map, index, -1);
        // A second read would overwrite links already made and claim its list members again.
        if (r->read) fault("REC__read_nodes", "Node $d read twice", index);
        r->read = true;
        const REC_node_type* entry = nullptr;
        for (int i = 0; i < schema.type_count; ++i)
            if (schema.types[i].code == r->type) entry = &schema.types[i];
        // Fails if the schema does not describe the type or the type has no reader, because the
        // length of its data would then be unknown.
        if (entry == nullptr || readers[r->type] == nullptr)
            fault("REC__read_nodes", "Cannot read node $s", REC__type_name(r->type));
        readers[r->type](map, *entry, r);
    }
    // `total` reads in range and without a repeat cover all the indices; this holds that rule
    // record by record, and k + 1 turns the array position back into the file's index.
    for (int k = 0; k < map.total; ++k)
        if (!map.nodes[k]->read) fault("REC__read_nodes", "Node $d not read", k + 1);
}

// Goes by record and not along the chains, so it works however far the linking has got. Other
// records may still hold addresses of the freed nodes, as in `incoming`, `vertex` or `part`, and
// these must not be used afterwards.
void REC__free_made_nodes(REC_map& map)
{
    // Nothing has been made before REC__alloc_nodes sets the array.
    if (map.nodes == nullptr) return;
    for (int k = 0; k < map.total; ++k) {
        REC_node* r = map.nodes[k];
        if (r == nullptr) continue;
        if (r->loop != nullptr) DS_free(r->loop);
        if (r->current != nullptr) DS_free(r->current);
        // Cleared so that a second call does not free the same nodes again.
        r->loop = r->current = nullptr;
    }
}
