// BLE_EXTERNAL: the blend fix, which turns the blend requests of one body's
// edges into blend faces, and its two entries.
//
// The fix runs its phases in a fixed order under two flags: `result` (the
// answer) and `going` (whether later phases run). Request and boundary-block
// failures clear only `going` and leave their codes in the coded-node list;
// later failures clear both. Invariants kept on every way out:
// - an outer call that made the body manifold reverts it, an error caught
//   by the fix's handler included;
// - all five outputs are written on every return;
// - the fix's own lists are freed; only the three result lists (and the
//   coded-node list) are handed out.
// A nested call (sheet making blending the spokes of a vertex face) starts
// no coded-node list, converts nothing to manifold form and runs no face
// check.
//
// The answer tells the truth about the body: true with no coded node means
// every blend asked for is in the body; a false answer leaves the body as it
// was before the call. Where no rollback mark stands (the usual case) an
// outer call takes a restore point of its own before it changes anything and
// goes back to it on every failure, a caught or passed-on error included;
// the failure is then named in the coded-node list (the face check's code,
// else the internal code) with the failing edge where it is known. Under a
// caller's rollback mark the fix takes none, as folding the log would spoil
// the caller's mark; going back is then the caller's own recovery.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/check/qtp.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_restore_point.h"
#include "kernel/data/lis.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_EXTERNAL";

// Bound on walks over attribute chains and over segment chains.
constexpr int chain_limit = 10000000;

// Kernel error codes of the blend module that the fix answers itself.
constexpr int first_caught_code = 151;
constexpr int last_caught_code = 155;

// Codes of the coded-node list for a failed face check.
constexpr int code_face_clash = 48;
constexpr int code_face_self_intersecting = 49;

// The vertex type of a blend end where the blend must be imprinted whatever
// its segments say.
constexpr int vertex_type_kept = 30;

thread_local BLE_fix_hooks fix_hooks{};

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// A temporary list owned by the fix: freed on every way out unless handed
// over.
class owned_list {
public:
    explicit owned_list(int type) : list_(LIS_create(type, LIS_temporary)) {}
    owned_list() = default;
    ~owned_list()
    {
        if (list_ != nullptr) LIS_free(list_);
    }
    owned_list(const owned_list&) = delete;
    owned_list& operator=(const owned_list&) = delete;
    LIST_s* get() const { return list_; }
    LIST_s** slot() { return &list_; }
    LIST_s* release()
    {
        LIST_s* l = list_;
        list_ = nullptr;
        return l;
    }

private:
    LIST_s* list_ = nullptr;
};

// A new temporary pointer list of the body's blended edges: the owners of
// the blend attributes on the body's chain of that definition whose second
// field holds a value, in chain order.
LIST_s* blended_edges_of(BODY_s* body)
{
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    LIST_s* chains = body != nullptr ? body->attribute_chains : nullptr;
    if (definition == nullptr || chains == nullptr) return edges;
    const int n_chains = LIS_length(chains);
    for (int i = 1; i <= n_chains; ++i) {
        auto* head = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(chains, i));
        if (head == nullptr || head->definition != definition) continue;
        int n = 0;
        for (ATTRIBUTE_s* a = head; a != nullptr && n < chain_limit; a = a->next_of_type, ++n)
            if (a->owner != nullptr && DS_node_type(a->owner) == EDGE_nt && ASS_field_length(a, 1) > 0)
                LIS_append_pointer(edges, a->owner);
        break;
    }
    return edges;
}

EDGE_s* edge_at(LIST_s* list, int i) { return reinterpret_cast<EDGE_s*>(LIS_pointer_at(list, i)); }

// Runs fn on each blended edge of the body while `going`.
template <class Fn>
void for_each_blended_edge(BODY_s* body, const bool& going, Fn&& fn)
{
    owned_list edges;
    *edges.slot() = blended_edges_of(body);
    const int n = LIS_length(edges.get());
    for (int i = 1; i <= n && going; ++i) fn(edge_at(edges.get(), i));
}

// The request check of one edge: 1 the blend can be made, 2 nothing to
// make there, 3 it cannot (its code recorded).
int check_edge_blend(EDGE_s* edge, const BLE_fix_options* options)
{
    HALFEDGE_s* H = edge->halfedge;
    BLE_parameters params{};
    switch (BLE_he_blend_parameters(&params, H)) {
    case BLE_fp_no_blend: return 2;
    case BLE_fp_rubber: BLE_add_coded_node(BLE_err_rubber_ed, nullptr); return 3;
    case BLE_fp_illegal: BLE_add_coded_node(BLE_err_illegal_blend, nullptr); return 3;
    case BLE_fp_ok:
    case BLE_fp_variable: {
        // A variable-radius request carries the tolerance its law is fitted
        // to; the request writer refuses one without it, and a received part
        // can still carry such a request. Refused here, before anything is
        // made, rather than by the edge check of what the blend made.
        if (params.type == BLE_var_rad && RES_is_within_half_precision(params.tolerance)) {
            ERR_report(module_name, file_label, "BLE__fix", ERR_warning, 0,
                       "blend edge $=node asks for a variable radius with no tolerance", as_node(edge));
            BLE_add_coded_node(BLE_err_illegal_blend, as_node(edge));
            return 3;
        }
        const int first = check_blend_end_vertex(H, &params);
        int partner = 3;
        if (first == 1 || first == 2) partner = check_blend_end_vertex(H->other, &params);
        const bool entries = check_vertex_blend_entries(H, options) && check_vertex_blend_entries(H->other, options);
        return first == 1 && partner == 1 && entries ? 1 : 3;
    }
    default: BLE_add_coded_node(BLE_err_internal, as_node(edge)); return 3;
    }
}

BODY_s* body_of_edge(EDGE_s* edge)
{
    node* owner = edge->owner;
    if (owner == nullptr) return nullptr;
    if (DS_node_type(owner) == BODY_nt) return reinterpret_cast<BODY_s*>(owner);
    if (DS_node_type(owner) != SHELL_nt) return nullptr;
    auto* shell = reinterpret_cast<SHELL_s*>(owner);
    if (shell->body != nullptr) return shell->body;
    return shell->region != nullptr ? shell->region->body : nullptr;
}

// Deletes the blend attribute of every edge on the list.
void delete_blend_attribs(LIST_s* edges)
{
    const int n = LIS_length(edges);
    for (int i = 1; i <= n; ++i)
        if (EDGE_s* e = edge_at(edges, i)) BLE_delete_blend_attrib(e);
}

// Sets the owning segment of the five blocks of a segment.
void own_blocks(BLE_segment* seg)
{
    for (BLE_boundary* b : {seg->fbb, seg->febb, seg->xbb, seg->sbb, seg->ebb})
        if (b != nullptr) b->segment = seg;
}

int tag_at(LIST_s* list, int i)
{
    int value = 0;
    return LIS_get_entries(&value, list, i, 1) == 1 ? value : 0;
}

bool live_tag(int tag) { return tag > 0 && DS_node_of_tag(tag) != nullptr; }

void append_tag_once(LIST_s* list, int tag)
{
    if (list != nullptr && tag > 0 && LIS_find_entry(list, 1, &tag) == NULL_INT) LIS_append_integer(list, tag);
}

// Step 16: merges the vertices that imprinting left redundant, then offers
// the boundary edges next to the imprinted ends for merging.
void merge_imprinted_vertices(LIST_s* merged, LIST_s* before, LIST_s* after, LIST_s* blend_faces,
                              LIST_s* side_face_lists, LIST_s* origins)
{
    const int n_merged = LIS_length(merged);
    for (int i = 1; i <= n_merged; ++i) {
        const int vertex_tag = tag_at(merged, i);
        if (!live_tag(vertex_tag)) continue;
        auto* vertex = reinterpret_cast<VERTEX_s*>(DS_node_of_tag(vertex_tag));
        if (DS_node_type(vertex) != VERTEX_nt) continue;
        int before_tag = 0, after_tag = 0;
        for (int k = 1; k <= LIS_length(before); ++k) {
            const int t = tag_at(before, k);
            if (!live_tag(t)) continue;
            auto* he = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(t));
            if (he->other != nullptr && he->other->vertex == vertex && he->backward != nullptr)
                before_tag = DS_tag_of_node(he->backward);
        }
        for (int k = 1; k <= LIS_length(after); ++k) {
            const int t = tag_at(after, k);
            if (!live_tag(t)) continue;
            auto* he = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(t));
            if (he->vertex == vertex && he->forward != nullptr) after_tag = DS_tag_of_node(he->forward);
        }
        if (LOP_merge_vertex(vertex) == 1) {
            append_tag_once(before, before_tag);
            append_tag_once(after, after_tag);
        }
    }
    for (LIST_s* list : {before, after}) {
        const bool direction = list == before;
        for (int k = 1; k <= LIS_length(list); ++k) {
            const int t = tag_at(list, k);
            if (!live_tag(t)) continue;
            auto* he = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(t));
            FACE_s* face = BLE__he_face(he);
            if (merge_boundary_edge(he, direction) && face != nullptr)
                remove_sliver_face(blend_faces, side_face_lists, origins, face, NULL_INT);
        }
    }
}

// Step 14: tidies the vertices that the two faces of each removed short
// sheet edge share.
void tidy_sheet_face_pairs(LIST_s* face_pairs)
{
    const int n = LIS_length(face_pairs);
    for (int i = 1; i <= n; ++i) {
        const auto* tags = reinterpret_cast<const int*>(LIS_pointer_at(face_pairs, i));
        if (tags == nullptr || !live_tag(tags[0]) || !live_tag(tags[1])) continue;
        auto* first = reinterpret_cast<FACE_s*>(DS_node_of_tag(tags[0]));
        auto* second = reinterpret_cast<FACE_s*>(DS_node_of_tag(tags[1]));
        // The vertices are gathered (once per matching pair of halfedges)
        // before any is tidied: tidying can remove edges of these very
        // loops, so the walk must not run on through them.
        std::vector<int> shared;
        int guard = 0;
        for (LOOP_s* l1 = first->loop; l1 != nullptr && ++guard < chain_limit; l1 = l1->next) {
            HALFEDGE_s* h1 = l1->halfedge;
            do {
                if (h1 == nullptr) break;
                if (h1->vertex != nullptr)
                    for (LOOP_s* l2 = second->loop; l2 != nullptr && ++guard < chain_limit; l2 = l2->next) {
                        HALFEDGE_s* h2 = l2->halfedge;
                        do {
                            if (h2 == nullptr) break;
                            if (h2->vertex == h1->vertex) shared.push_back(DS_tag_of_node(h1->vertex));
                            h2 = h2->forward;
                        } while (h2 != l2->halfedge && ++guard < chain_limit);
                    }
                h1 = h1->forward;
            } while (h1 != l1->halfedge && ++guard < chain_limit);
        }
        for (const int tag : shared) {
            node* vertex = live_tag(tag) ? DS_node_of_tag(tag) : nullptr;
            if (vertex != nullptr && DS_node_type(vertex) == VERTEX_nt) tidy_vertex(reinterpret_cast<VERTEX_s*>(vertex));
        }
    }
}

// The restore point the fix takes for itself when no rollback mark stands
// (the store's, kernel/data/ds_restore_point.h). Entities of the coded-node
// list that the undo will remove are cleared first, so that no entry names
// a dead node.
class restore_point {
public:
    bool taken() const { return point_.taken(); }
    void keep() { point_.keep(); }
    void undo(LIST_s* coded)
    {
        if (!point_.open()) return;
        const int n = coded != nullptr ? LIS_length(coded) : 0;
        for (int i = 1; i <= n; ++i) {
            auto* e = static_cast<BLE_error_entry*>(LIS_entry_address(coded, i));
            if (e != nullptr && e->entity != nullptr && DS_header_kind(*DS__header_of(e->entity)) == DS_kind_new)
                e->entity = nullptr;
        }
        point_.undo();
    }

private:
    DS_restore_point point_;
};

// The tag of the origin of the blend face; for a face the fix made or
// touched that is no blend face of its own (a corner face where blends
// meet, a face beside a blend), the origin of the first blend face next to
// it across one of its edges; 0 when there is none.
int origin_at_or_next_to(FACE_s* face, LIST_s* blend_faces, LIST_s* origins)
{
    const auto origin_of = [&](const FACE_s* f) {
        const void* p = f;
        const int at = f != nullptr ? LIS_find_entry(blend_faces, 1, &p) : NULL_INT;
        return at != NULL_INT && at >= 1 && at <= LIS_length(origins) ? tag_at(origins, at) : 0;
    };
    if (face == nullptr) return 0;
    if (const int own = origin_of(face)) return own;
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        for (int k = 0; h != nullptr && k < chain_limit; ++k) {
            const HALFEDGE_s* across = h->other;
            if (across != nullptr && across->loop != nullptr)
                if (const int next = origin_of(across->loop->face)) return next;
            h = h->forward;
            if (h == l->halfedge) break;
        }
    }
    return 0;
}

// The edge check an import runs on a received body, on every edge of the
// blend faces made: the first edge it refuses, with the index of its blend
// face in `at` and the check's status in `status`; null when none. An exact
// edge whose curve misses a vertex is left to the faceter there, and a
// check that cannot decide refuses nothing, as on import.
EDGE_s* edge_refused_on_import(int* at, int* status, LIST_s* blend_faces)
{
    const int n = LIS_length(blend_faces);
    std::unordered_set<const EDGE_s*> checked;  // an edge between two blend faces is checked once
    for (int i = 1; i <= n; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(blend_faces, i));
        if (face == nullptr) continue;
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            for (int k = 0; h != nullptr && k < chain_limit; ++k) {
                EDGE_s* e = h->edge;
                const int found = e == nullptr || !checked.insert(e).second ? 1 : QTP_received_edge_status(e);
                if (found != 0 && found != 1 && !QTP_received_edge_left_to_the_faceter(e, found)) {
                    *at = i;
                    *status = found;
                    return e;
                }
                h = h->forward;
                if (h == l->halfedge) break;
            }
        }
    }
    return nullptr;
}

// Drops the blend records left on the halfedges of the body's edges: after
// an undo their segments name sheets that are gone.
void drop_blend_records(BODY_s* body)
{
    int n = 0;
    for (EDGE_s* e = body != nullptr ? body->edge : nullptr; e != nullptr && n < chain_limit; e = e->next, ++n)
        for (HALFEDGE_s* he : {e->halfedge, e->halfedge != nullptr ? e->halfedge->other : nullptr})
            if (he != nullptr) DS_detach_any_ephemeral(he, BLE_he_data_ephemeral);
}

}  // namespace

BLE_fix_hooks BLE_set_fix_hooks(BLE_fix_hooks hooks)
{
    const BLE_fix_hooks previous = fix_hooks;
    fix_hooks = hooks;
    return previous;
}

LIST_s* BLE_blended_edges_of(BODY_s* body) { return blended_edges_of(body); }

bool BLE__fix(LIST_s** blend_faces_out, LIST_s** side_face_lists_out, LIST_s** origins_out, LIST_s** coded_nodes,
              EDGE_s** failing_edge, BODY_s* body, bool nested, const BLE_fix_options* options)
{
    bool result = true;
    bool going = true;
    static const unsigned char no_flags[5] = {0, 0, 0, 0, 0};
    const unsigned char* flags = options != nullptr && options->flags != nullptr ? options->flags : no_flags;
    const unsigned char vertex_origins = options != nullptr ? options->vertex_origins : 0;

    // Step 1.
    LIST_s* blend_faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* side_face_lists = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* origins = LIS_create(LIS_integer_type, LIS_temporary);
    owned_list records(LIS_pointer_type), blended_halfedges(LIS_pointer_type), merged(LIS_integer_type);
    if (!nested) BLE_start_coded_nodes();
    owned_list slit(LIS_pointer_type), face_pairs(LIS_pointer_type), transfers(LIS_pointer_type),
        attributed(LIS_pointer_type);
    owned_list shells, sheet_faces, twinned, touched, before, after, relinked;
    const unsigned char transfer_loops = options != nullptr ? options->transfer_loops : 0;
    EDGE_s* failed_on = nullptr;
    bool manifold = false;
    // The restore point of an outer call, the one edge asked for (its tag;
    // 0 with none or several), and what failed after imprinting began: its
    // code and the tag of its edge where known.
    std::optional<restore_point> point;
    if (!nested) point.emplace();
    int sole_edge_tag = 0;
    {
        owned_list asked;
        *asked.slot() = blended_edges_of(body);
        if (LIS_length(asked.get()) == 1) sole_edge_tag = DS_tag_of_node(edge_at(asked.get(), 1));
    }
    int failure_code = BLE_err_internal;
    int failure_edge_tag = 0;

    auto write_outputs = [&] {
        *blend_faces_out = blend_faces;
        *side_face_lists_out = side_face_lists;
        *origins_out = origins;
        *coded_nodes = BLE_coded_nodes();
        *failing_edge = failed_on;
    };
    auto fail_on = [&](EDGE_s* edge) {
        going = false;
        failed_on = edge;
    };
    // A failure of an outer call after the request and boundary phases:
    // the body goes back to the restore point (where one was taken) and the
    // result lists, which name what the undo removed, are emptied; the
    // failure is recorded with its edge where known.
    auto undo_failure = [&] {
        if (nested) return;
        if (point && point->taken()) {
            point->undo(BLE_coded_nodes());
            drop_blend_records(body);
            LIS_clear(blend_faces);
            LIS_clear(side_face_lists);
            LIS_clear(origins);
        }
        int tag = failure_edge_tag != 0 ? failure_edge_tag : sole_edge_tag;
        node* edge = tag != 0 ? DS_node_of_tag(tag) : nullptr;
        if (edge != nullptr && DS_node_type(edge) != EDGE_nt) edge = nullptr;
        if (failed_on == nullptr) failed_on = reinterpret_cast<EDGE_s*>(edge);
        BLE_add_coded_node(failure_code, edge);
    };

    ERR_handler_scope handler;
    int resignal_code = -1;
    try {
        // Step 2: request checks.
        for_each_blended_edge(body, going, [&](EDGE_s* e) {
            const int check = check_edge_blend(e, options);
            if (check != 1 && check != 2) fail_on(e);
        });
        // Step 3: vertex set-up of the halfedge blend records.
        for_each_blended_edge(body, going, [&](EDGE_s* e) {
            if (!link_records_at_vertices(e->halfedge, nullptr)) fail_on(e);
        });
        for_each_blended_edge(body, going, [&](EDGE_s* e) { relink_overrunning_blend(e->halfedge); });
        // Step 4: face boundary blocks, over the edges blended before it.
        for_each_blended_edge(body, going, [&](EDGE_s* e) {
            if (!BLE_make_he_fbbs(attributed.get(), e->halfedge, true)) fail_on(e);
        });
        // Step 5: blocks across the ends of blends.
        for_each_blended_edge(body, going, [&](EDGE_s* e) {
            if (!BLE_make_he_febbs(attributed.get(), BLE_get_he_data(e->halfedge), true)) fail_on(e);
        });
        // Steps 6 and 7: side blocks, then end blocks, of every segment.
        for (int phase = 0; phase < 2; ++phase)
            for_each_blended_edge(body, going, [&](EDGE_s* e) {
                BLE_he_data* record = BLE__he_record(e->halfedge);
                int n = 0;
                for (BLE_segment* s = record != nullptr ? record->first : nullptr;
                     s != nullptr && going && n < chain_limit; s = s->next, ++n) {
                    const bool made = phase == 0 ? BLE_make_seg_sbb(e->halfedge, s) &&
                                                       BLE_make_seg_sbb(e->halfedge->other, s->other)
                                                 : BLE_make_seg_ebb(e->halfedge, s) &&
                                                       BLE_make_seg_ebb(e->halfedge->other, s->other);
                    if (!made) fail_on(e);
                }
            });
        // Step 8.
        if (!going) {
            delete_blend_attribs(attributed.get());
        } else {
            const bool all = true;
            for_each_blended_edge(body, all, [&](EDGE_s* e) {
                BLE_he_data* record = BLE__he_record(e->halfedge);
                int n = 0;
                for (BLE_segment* s = record != nullptr ? record->first : nullptr;
                     s != nullptr && s->type != BLE_unblended && n < chain_limit; s = s->next, ++n) {
                    own_blocks(s);
                    if (s->other != nullptr) own_blocks(s->other);
                }
            });
        }
        // Step 9.
        if (!nested) {
            EUL_make_body_manifold(body);
            manifold = true;
        }
        // Step 10: sheets.
        if (going) {
            auto make_sheets = fix_hooks.make_sheets != nullptr ? fix_hooks.make_sheets : BLE_make_sheets;
            const int sheets = make_sheets(shells.slot(), sheet_faces.slot(), face_pairs.get(), body);
            if (sheets == 3) {
                result = going = false;
                // The sheet making names the edge whose sheet failed and why.
                if (make_sheets == BLE_make_sheets) {
                    const BLE_sheet_failure failed = BLE__last_sheet_failure();
                    failure_code = failed.code;
                    failure_edge_tag = failed.edge_tag;
                }
            }
            if (sheets == 2) going = false;
        }
        // Step 11: what to imprint.
        if (going) {
            owned_list skip(LIS_pointer_type);
            const bool all = true;
            for_each_blended_edge(body, all, [&](EDGE_s* e) {
                BLE_he_data* a = BLE__he_record(e->halfedge);
                BLE_he_data* b = BLE__he_record(e->halfedge->other);
                if (a == nullptr || b == nullptr || a->first == nullptr || b->first == nullptr) return;
                const bool kept_end = (a->last != nullptr && a->last->vxt == vertex_type_kept) ||
                                      (b->last != nullptr && b->last->vxt == vertex_type_kept);
                if (a->first->type == BLE_unblended && !kept_end && BLE_drawn_blend_type(e->halfedge) != 0) {
                    LIS_append_pointer(skip.get(), e);
                } else {
                    LIS_append_pointer(records.get(), a);
                    LIS_append_pointer(records.get(), b);
                    LIS_append_pointer(blended_halfedges.get(), e->halfedge);
                    LIS_append_pointer(blended_halfedges.get(), e->halfedge->other);
                }
            });
            delete_blend_attribs(skip.get());
        }
        // Step 12: imprint and twinning.
        if (going) {
            auto imprint = fix_hooks.imprint != nullptr ? fix_hooks.imprint : BLE__imprint;
            if (imprint(merged.get(), body, records.get(), blended_halfedges.get()) != 1) result = going = false;
        }
        auto twin = fix_hooks.twin != nullptr ? fix_hooks.twin : twin_blends;
        if (going && !twin(twinned.slot(), blend_faces, side_face_lists, touched.slot(), before.slot(), after.slot(),
                           origins, body, vertex_origins != 0))
            result = going = false;
        // Step 13: erasing and relinking.
        auto erase = fix_hooks.erase != nullptr ? fix_hooks.erase : BLE__erase;
        auto relink = fix_hooks.relink != nullptr ? fix_hooks.relink : BLE__relink;
        if (going && !erase(slit.get(), transfers.get(), twinned.get(), transfer_loops)) result = going = false;
        if (going && !relink(relinked.slot(), body, shells.get(), twinned.get(), flags[3] != 0))
            result = going = false;
        if (going) {
            // Steps 14 to 16: tidying where the blends end.
            tidy_sheet_face_pairs(face_pairs.get());
            const int n_slit = LIS_length(slit.get());
            for (int i = 1; i <= n_slit; ++i) {
                auto* he = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(slit.get(), i));
                if (he != nullptr && he->forward != nullptr) MOD_g_unslit_edge(he->forward, he);
            }
            LIS_clear(slit.get());
            auto remove_slivers = fix_hooks.remove_slivers != nullptr ? fix_hooks.remove_slivers : remove_sliver_faces;
            remove_slivers(blend_faces, side_face_lists, origins);
            merge_imprinted_vertices(merged.get(), before.get(), after.get(), blend_faces, side_face_lists, origins);
        }
        // Step 17: loop transfer.
        if (going && transfer_loops != 0 && LIS_length(transfers.get()) > 0) {
            unsigned char redo = 0;
            LIST_s* relinked_list = relinked.get();
            LIST_s* touched_list = touched.get();
            const bool moved = transfer_loops_to_faces(&redo, &blend_faces, &side_face_lists, &relinked_list,
                                                       &touched_list, transfers.get());
            // The transfer may have replaced the two lists it was handed.
            if (relinked_list != relinked.get()) {
                relinked.release();
                *relinked.slot() = relinked_list;
            }
            if (touched_list != touched.get()) {
                touched.release();
                *touched.slot() = touched_list;
            }
            if (!moved || redo != 0) result = going = false;
        }
        // Step 18.
        if (manifold) {
            manifold = false;
            MOD_revert_manifold_body(body);
        }
        // Step 19: the check of the faces made.
        if (going && !nested) {
            owned_list faulty(LIS_pointer_type);
            auto fast_check = fix_hooks.fast_check != nullptr ? fix_hooks.fast_check : BLE__fast_check;
            const int check =
                fast_check(faulty.get(), blend_faces, side_face_lists, relinked.get(), touched.get(), body, flags);
            if ((check == 2 || check == 4) && flags[4] != 0) {
                node* face = nullptr;
                for (int i = 1; i <= LIS_length(faulty.get()) && face == nullptr; ++i)
                    if (LIS_holds_pointer(blend_faces, LIS_pointer_at(faulty.get(), i)))
                        face = LIS_pointer_at(faulty.get(), i);
                if (face == nullptr) face = LIS_pointer_at(faulty.get(), 1);
                BLE_add_coded_node(check == 4 ? code_face_clash : code_face_self_intersecting, face);
            } else if (check != 0) {
                result = false;
                failure_code = check == 4 ? code_face_clash : check == 2 ? code_face_self_intersecting
                                                                        : BLE_err_internal;
                for (int i = 1; i <= LIS_length(faulty.get()) && failure_edge_tag == 0; ++i)
                    failure_edge_tag = origin_at_or_next_to(
                        reinterpret_cast<FACE_s*>(LIS_pointer_at(faulty.get(), i)), blend_faces, origins);
            }
        }
        // Step 19, continued: the edges of the blend faces must pass the
        // check an import runs on them, so that a body answered as made is
        // one the import accepts.
        if (going && !nested && result) {
            int at = 0, status = 0;
            if (EDGE_s* refused = edge_refused_on_import(&at, &status, blend_faces)) {
                ERR_report(module_name, file_label, "BLE__fix", ERR_warning, 0,
                           "blend edge $=node fails the edge check (status $d)", as_node(refused), status);
                result = false;
                failure_code = BLE_err_internal;
                if (at >= 1 && at <= LIS_length(origins)) failure_edge_tag = tag_at(origins, at);
            }
        }
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) {
            if (manifold) MOD_revert_manifold_body(body);
            if (point) point->undo(BLE_coded_nodes());
            throw;
        }
        if (manifold) MOD_revert_manifold_body(body);
        const int code = failure.record.code;
        if (code >= first_caught_code && code <= last_caught_code) {
            undo_failure();
            write_outputs();
            return false;
        }
        resignal_code = code;
    }
    if (resignal_code >= 0) {
        if (point) {
            point->undo(BLE_coded_nodes());
            drop_blend_records(body);
        }
        ERR_report(module_name, file_label, "BLE__fix", ERR_resignal, resignal_code, "");
    }
    // Step 20.
    if (!result) undo_failure();
    write_outputs();
    return result;
}

bool BLE_fix_blends(LIST_s** blend_faces, LIST_s** side_face_lists, LIST_s** origins, LIST_s** coded_nodes,
                    EDGE_s** failing_edge, BODY_s* body, const BLE_fix_options* options)
{
    unsigned char flags[5] = {0, 0, 0, 0, 0};
    BLE_fix_options defaults{};
    if (options == nullptr) {
        const ROLL_DATA_s* roll = DS_roll_data();
        const unsigned char local = roll != nullptr && roll->local_check_on ? 1 : 0;
        flags[2] = flags[3] = local;
        defaults.flags = flags;
        options = &defaults;
    }
    return BLE__fix(blend_faces, side_face_lists, origins, coded_nodes, failing_edge, body, false, options);
}

int BLE_check_edge(LIST_s** coded_nodes, EDGE_s* edge, int mode)
{
    BLE_start_coded_nodes();
    int check = check_edge_blend(edge, nullptr);
    if (check != 1) {
        *coded_nodes = BLE_coded_nodes();
        return check;
    }
    if (mode != 2) {
        *coded_nodes = BLE_start_coded_nodes();
        return 1;
    }
    BODY_s* body = body_of_edge(edge);
    const bool all = true;
    for_each_blended_edge(body, all, [](EDGE_s* e) { check_edge_blend(e, nullptr); });
    for_each_blended_edge(body, all, [](EDGE_s* e) { link_records_at_vertices(e->halfedge, nullptr); });
    for_each_blended_edge(body, all, [](EDGE_s* e) { relink_overrunning_blend(e->halfedge); });
    BLE_start_coded_nodes();
    owned_list attributed(LIS_pointer_type);
    check = BLE_make_edge_blocks(attributed.get(), edge) ? 1 : 3;
    delete_blend_attribs(attributed.get());
    if (check != 1) {
        *coded_nodes = BLE_coded_nodes();
        return 3;
    }
    *coded_nodes = BLE_start_coded_nodes();
    return 1;
}
