// TCH: the data-structure checker. It verifies the node network of a part
// (or of every partition) without changing the model: every link set where
// it must be, of the right node type or class, agreeing with the link that
// points back and naming its holder; every chain member permanent and every
// chain ending properly; the topology rules of each body type; and, last,
// that every node reachable from the part was reached by the structural walk
// exactly as often as the structure says.
//
// The only side effects are temporary and undone before an entry returns: a
// `TCH_traverse` record (ephemeral class 12) on each node reached, in the
// entry's temporary frame, and traversal mark bits, claimed through
// `DS_traverse_scope` and cleared from the nodes they were set on.
//
// Findings go through `ERR_report` with module "TCH" and code 0: class 1
// ends the whole check at its handler, class 2 makes the reporting routine
// false and the check goes on, class 5 only warns.
//
// Sources, by file label: tch_external.cpp (TCH_EXTERNAL, the entries),
// tch_globals.cpp (TCH_GLOBALS, records, link and chain checks, the hit-count
// walk), tch_part.cpp (TCH_PART, parts, bodies, assemblies and instances),
// tch_shell.cpp and tch_shell_painting.cpp (TCH_SHELL, regions to halfedges
// and shell connectedness), tch_non_topol.cpp (TCH_NON_TOPOL, attributes,
// features and geometry owners).
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"

// ---------------------------------------------------------------------------
// Entries (tch_external.cpp)
// ---------------------------------------------------------------------------

// Checks a BODY or ASSEMBLY: 0 sound, 1 faults found (a class-1 report, a
// false structural check, or a hit-count fault), 2 only invalid or duplicate
// node ids. With `topology_only` the part's own chains, the hit-count walk
// and the node-id check are left out; `check_connectedness` asks for the
// shell connectedness painting. Interrupts (codes 80 to 83) are passed on
// with a class-6 report; no record or mark survives either way.
int TCH_check_part(node* part, bool topology_only, bool check_connectedness);

// Checks every partition, the references between partitions and the whole
// node network; true when all is sound. A failed partition is reported and
// the next one checked.
bool TCH_world();

// Checks one vertex of `body`; true when sound. Takes no temporary mark: its
// records live in the caller's frame.
bool TCH_check_vertex(node* vertex, node* body);

// ---------------------------------------------------------------------------
// Hit records and the checker status (tch_globals.cpp)
// ---------------------------------------------------------------------------

inline constexpr int TCH_traverse_eph_class = 12;

// The checker's record on one node: a block of the current temporary frame
// hung on the node as an ephemeral of class 12. It never leaves the process.
struct TCH_traverse {
    node* claimed_by;             // first non-null claimant (the holder), or null
    std::int32_t hits;            // how often the structural walk reached the node
    std::int32_t expected_hits;   // how often it must reach it
};

// Checker status, one value for the whole kernel, set by the hit-count walk.
inline constexpr int TCH_status_sound = 0;
inline constexpr int TCH_status_hit_fault = 1;
inline constexpr int TCH_status_corrupt = 2;
int TCH__status();

// One hit on `n`, offering `claimant`; the expected hits grow by a positive
// count, become minus a negative count, stay for 0. Two different non-null
// claimants: "$=node is shared by $=node and $=node.\n" (class 1).
void TCH__set_traverse_ephem(node* n, node* claimant, int count);
// Offers `claimant` only (same conflict report).
void TCH__set_owner(node* n, node* claimant);
// One more hit, no claimant.
void TCH__add_hit(node* n);
// Adds a count of 1 or more to the expected hits; otherwise sets them to the
// magnitude of the count.
void TCH__add_expected_hits(node* n, int count);
// The node's record or null.
TCH_traverse* TCH__find_traverse_ephem(const node* n);

// Sets the status to 0, runs `DS_traverse` from `root` with the two callbacks
// and traversal bit `mark`, and answers the status: 0 or 1 as the callbacks
// left it, 2 when the walk met corrupt nodes.
int TCH__traverse(node* root, int (*pre)(node*, node*, void*), int (*post)(node*, node*, void*),
                  bool follow_ephemerals, int mark);
// The hit-count walk's callback: 0 enter the node, 1 do not.
int TCH__check_hit_count(node* n, node* referrer, void* data);
// 1 for a ROOT_TAG_TABLE (not entered), else 0; and the callback that
// accepts every node.
int TCH__skip_tag_table(node* n, node* referrer, void* data);
int TCH__accept_node(node* n, node* referrer, void* data);

// ---------------------------------------------------------------------------
// Link checks (tch_globals.cpp). Each reports with the given file label and
// routine. The class-1 ones unwind; the class-2 ones answer false.
// ---------------------------------------------------------------------------

struct TCH_where {
    const char* file;
    const char* routine;
};

// Whether `target` is a valid node of `type_or_class` (pure).
bool TCH__is_of(const void* target, int type_or_class);
// Null report (class 1) when `target` is null.
void TCH__require(const TCH_where& at, const void* target, const char* link, const void* n);
// Type report (class 1) when a set `target` is not of `type_or_class`.
void TCH__require_type(const TCH_where& at, const void* target, int type_or_class, const char* link,
                       const void* n);
// Both of the above.
void TCH__require_of(const TCH_where& at, const void* target, int type_or_class, const char* link,
                     const void* n);
// Permanence report (class 2): false when `n` is not permanent.
bool TCH__permanent(const TCH_where& at, const void* n);
// Back-pointer report (class 1) unless `back_of_target` is `n`.
void TCH__require_back(const TCH_where& at, const char* forward, const void* n, const void* target,
                       const char* backward, const void* back_of_target);
// Holder report (class 1) unless `linked` is `holder`.
void TCH__require_holder(const TCH_where& at, const char* link, const void* n, const void* linked,
                         const void* holder);
// Owner report (class 1) unless `owner` is `expected`.
void TCH__require_owner(const TCH_where& at, const void* n, const void* owner, const void* expected);
// A report of the checker: module "TCH", code 0.
template <class... Args>
void TCH__report(const TCH_where& at, int error_class, const char* format, const Args&... args)
{
    ERR_report("TCH", at.file, at.routine, error_class, 0, format, args...);
}
// Casts for report arguments and link reads.
template <class T>
inline const void* TCH__p(const T* n)
{
    return static_cast<const void*>(n);
}
template <class T>
inline node* TCH__n(T* n)
{
    return reinterpret_cast<node*>(n);
}

// ---------------------------------------------------------------------------
// The standard chain check (tch_globals.cpp)
// ---------------------------------------------------------------------------

using TCH_link = node* (*)(node*);

// One chain: the field `chain` of `holder` starts it; members are of
// `member_type` and follow `forward` (and `backward`, when the chain has
// one); `holder_link`, when given, must name `holder`; `loop_checkpoint`
// asks for the loop guard; `record` asks for `TCH__set_traverse_ephem`
// (member, claimant, count).
struct TCH_chain {
    const char* chain;
    node* holder;
    int member_type;
    const char* forward_name;
    TCH_link forward;
    const char* backward_name = nullptr;
    TCH_link backward = nullptr;
    const char* holder_link_name = nullptr;
    TCH_link holder_link = nullptr;
    bool loop_checkpoint = false;
    bool record = false;
    node* claimant = nullptr;
    int count = 0;
};

// A member check called on each member: answers whether it is sound.
using TCH_member_check = bool (*)(node* member, void* data);

// Walks the chain from `first`; answers false after a class-2 report or a
// false member check. `members`, when given, receives the member count.
bool TCH__check_chain(const TCH_where& at, node* first, const TCH_chain& c, TCH_member_check check,
                      void* data, int* members = nullptr);

// The standard attribute chain of an entity: members of ATTRIB_FEAT_cl along
// next / previous, holder link `owner`, member check `TCH__attrib_feat`
// (member, entity, part).
bool TCH__attribute_chain(const TCH_where& at, node* first, node* entity, node* part);

// The box check of parts, faces and edges: "Box $b of $=node is invalid."
// (class 2) when the size box fails the geometry checker's box test.
bool TCH__box(const TCH_where& at, const box& b, const void* n, bool with_newline);

// ---------------------------------------------------------------------------
// Parts, bodies, assemblies and instances (tch_part.cpp)
// ---------------------------------------------------------------------------

bool TCH__part(node* part, bool in_world, bool topology_only, bool check_connectedness);
bool TCH__body(node* body, bool check_connectedness);
bool TCH__assembly(node* assembly, bool in_world);
bool TCH__instance(node* instance);
// Walks the assembly tree below `assembly` for anonymous parts shared by two
// stored owners and for assemblies that instance themselves.
bool TCH__sub_parts(node* assembly, node* stored_owner, node* root);

// ---------------------------------------------------------------------------
// Regions to halfedges (tch_shell.cpp) and connectedness painting
// (tch_shell_painting.cpp)
// ---------------------------------------------------------------------------

bool TCH__region(node* region, node* body);
bool TCH__shell(node* shell, node* region);
bool TCH__face(node* face, node* body);
bool TCH__loop(node* loop, node* body);
bool TCH__halfedge(node* halfedge, node* body);
// `body_or_shell`: a wire edge's shell stands for its region's body.
bool TCH__edge(node* edge, node* body_or_shell);
bool TCH__vertex(node* vertex, node* body);
bool TCH__edge_shells_regions(node* edge);
bool TCH__vertex_shells_regions(node* vertex);
// Whether every face side and wire edge that the shell lists is reached by
// painting from its first one.
bool TCH__shell_connected(node* shell);

// ---------------------------------------------------------------------------
// Attributes, features and geometry (tch_non_topol.cpp)
// ---------------------------------------------------------------------------

bool TCH__attrib_feat(node* n, node* holder, node* part);
bool TCH__geom(node* geometry, node* part);
bool TCH__geom_owners_and_deps(node* geometry);

// ---------------------------------------------------------------------------
// Edges on the rings of their curves (tch_shell.cpp)
// ---------------------------------------------------------------------------

struct TCH_curve_rings;

// While one lives on the calling thread, `TCH__edge` walks the ring of a
// curve's owner along `next_on_curve` once per owner and looks each edge up
// among the edges that walk reached, instead of walking the ring again for
// every edge on it. Open one only around checks, which change no link; the
// innermost scope serves, and its edges are dropped when it ends.
class TCH_curve_ring_scope {
public:
    TCH_curve_ring_scope();
    ~TCH_curve_ring_scope();
    TCH_curve_ring_scope(const TCH_curve_ring_scope&) = delete;
    TCH_curve_ring_scope& operator=(const TCH_curve_ring_scope&) = delete;

private:
    std::unique_ptr<TCH_curve_rings> rings_;
    TCH_curve_rings* outer_;
};
