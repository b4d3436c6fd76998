// Fragmenting (file label "LOP_FRAGMENT"): stripping a patch of faces down
// to rubber faces.
//
// Invariant: a stripped patch is one face per connected piece, with no
// surface and no fin curve; the traversal mark it claims is released on
// every exit.
#include "kernel/model/lop.h"

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/intersect/boo.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <vector>

// Works in place on the list: interior marks go on first, the merge then shrinks the patch, and
// the faces left in the list lose their surface and fin curves. Edge curves are not released here,
// so an edge with its own curve keeps its shape.
void LOP_strip_face_geometry(LIST_s* faces)
{
    DS_traverse_scope traversal;
    if (!traversal.claimed())
        ERR_report("LOP", "LOP_FRAGMENT", "LOP_strip_face_geometry", ERR_severe, 0, "traverse marks unavailable!");
    LOP_mark_set_interior(faces);
    LOP_merge_listed_faces(faces);
    const int bit = traversal.bit();
    // Takes null because a ring fin has no vertex and a vertex-loop fin has no edge.
    auto unmark = [bit](void* n) {
        if (n != nullptr) DS_traverse_unset(reinterpret_cast<node*>(n), bit);
    };
    // The length is read after the merge, so the walk covers the faces that the list holds by
    // then, counting from 1.
    for (int i = 1; i <= faces->list_length; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        if (face->surface != nullptr) MOD_release_geometry(reinterpret_cast<node*>(face), true);
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            if (h == nullptr) continue;
            // The test comes last so that a ring fin, whose forward is itself, is still handled
            // once.
            do {
                if (h->curve != nullptr) MOD_release_geometry(reinterpret_cast<node*>(h), true);
                // Interior vertices and edges the merge kept still carry the
                // mark; it goes before the bit is given back.
                unmark(h);
                unmark(h->vertex);
                unmark(h->edge);
                h = h->forward;
            } while (h != nullptr && h != l->halfedge);
        }
    }
}

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_FRAGMENT";
constexpr int code_faces_in_many_shells = 41;

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

// The shells of the body that have back faces or no front faces.
std::vector<SHELL_s*> fragment_shells(const BODY_s* body)
{
    // Returning a snapshot lets callers make shells and bodies while they iterate without
    // following chains that are changing. A shell with front faces but no back face is left out;
    // one with neither is kept.
    std::vector<SHELL_s*> out;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr || s->front_face == nullptr) out.push_back(s);
    return out;
}

// The face sets of the class on the node, in ring order.
std::vector<FACE_SET_s*> fa_sets_of_class(const node* owner, int bits)
{
    std::vector<FACE_SET_s*> out;
    FACE_SET_s* first = LOP_find_fa_set_of_class(owner, bits);
    // Ends on null or on coming back to the first set, so an owner with no such set gives an empty
    // vector. Collecting before use matters to LOP__fragment_parent, which moves sets to another
    // shell during its loop.
    for (FACE_SET_s* s = first; s != nullptr;) {
        out.push_back(s);
        s = LOP_next_fa_set_of_class(s);
        if (s == first) break;
    }
    return out;
}

std::vector<HALFEDGE_SET_s*> he_sets_of_class(const FACE_SET_s* fa_set, int bits)
{
    std::vector<HALFEDGE_SET_s*> out;
    // Ordinals start at 1 and the first null ends the search, so element i of the result is set
    // number i + 1.
    for (int n = 1;; ++n) {
        HALFEDGE_SET_s* s = LOP_nth_he_set_of_class(fa_set, n, bits);
        if (s == nullptr) break;
        out.push_back(s);
    }
    return out;
}

HALFEDGE_s* first_member_fin(const HALFEDGE_SET_s* set)
{
    // An empty set has no tag and gives null; callers must test for that before following the fin.
    return set->tag == nullptr ? nullptr : reinterpret_cast<HALFEDGE_s*>(set->tag->node);
}

bool holds(LIST_s* faces, const void* face) { return LIS_holds_pointer(faces, face); }

// Gives each lone rubber group to the first other group across its face's
// first loop; a lone group that touches no other group stays.
void absorb_lone_rubber_faces(LIST_s* groups)
{
    // The index advances only when nothing is absorbed, because a deletion slides the next group
    // into position i. With groups {A}, {B, C}, {D} and rubber A touching B, the list becomes {B,
    // C, A}, {D} and i stays 1.
    for (int i = 1; i <= groups->list_length;) {
        auto* group = reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, i));
        auto* face = group->list_length == 1 ? reinterpret_cast<FACE_s*>(LIS_pointer_at(group, 1)) : nullptr;
        int target = 0;
        // Only a single face with no surface qualifies, and it needs a fin in its first loop to
        // have neighbours to look across.
        if (face != nullptr && face->surface == nullptr && face->loop != nullptr && face->loop->halfedge != nullptr) {
            for (int j = 1; j <= groups->list_length && target == 0; ++j) {
                if (j == i) continue;
                auto* other = reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, j));
                const HALFEDGE_s* h = face->loop->halfedge;
                do {
                    if (h->other != nullptr && h->other->loop != nullptr && holds(other, h->other->loop->face)) {
                        target = j;
                        break;
                    }
                    h = h->forward;
                } while (h != face->loop->halfedge);
            }
        }
        if (target == 0) {
            ++i;
            continue;
        }
        // The append must precede the deletion, which shifts later positions: with i = 1 and
        // target = 3, the target would afterwards sit at 2.
        LIS_append_pointer(reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, target)), face);
        LIS_free(group);
        LIS_delete_entries(groups, i, 1);
    }
}

}  // namespace

// Expects the parent as entry 1 of the list and appends each body split off. The listed fins bound
// the regions; the first region's faces stay in the parent and every further region becomes a body
// of its own.
void LOP__fragment_parent(LIST_s* bodies)
{
    auto* parent = reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, 1));
    LIST_s* fins = LIS_create(LIS_pointer_type, LIS_temporary);
    for (SHELL_s* s : fragment_shells(parent))
        for (FACE_SET_s* fs : fa_sets_of_class(as_node(s), 1))
            for (HALFEDGE_SET_s* hs : he_sets_of_class(fs, 8)) {
                const SET_ELEMENT_TAG_s* t = hs->tag;
                if (t == nullptr) continue;
                // Tags form a closed ring, so the walk stops on returning to the first; tags
                // without a node add nothing.
                do {
                    if (t->node != nullptr) LIS_append_pointer(fins, t->node);
                    t = t->forward;
                } while (t != hs->tag);
            }
    if (fins->list_length == 0) {
        LIS_free(fins);
        return;
    }
    const SHELL_s* shell = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(fins, 1))->loop->face->shell;
    for (int i = 2; i <= fins->list_length; ++i)
        if (reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(fins, i))->loop->face->shell != shell) {
            // Freed before the report, because a severe report unwinds past the cleanup at the
            // end.
            LIS_free(fins);
            ERR_report(module_name, file_label, "LOP__fragment_parent", ERR_severe, code_faces_in_many_shells,
                       "cannot remove faces from more than one shell");
        }

    LIST_s* groups = nullptr;
    // Without a usable grouping the parent is left undivided and no face set is moved.
    if (BOO_enquire_regions(&groups, fins) != 1 || groups == nullptr) {
        LIS_free(fins);
        return;
    }
    // Has to run before the split, or a lone rubber face beside another group would be made into a
    // separate body.
    absorb_lone_rubber_faces(groups);
    if (groups->list_length > 1) {
        // Starts at 2 because group 1 remains in the parent. Three groups thus give two new
        // bodies, and the list grows from one entry to three.
        for (int i = 2; i <= groups->list_length; ++i) {
            SHELL_s* back = EUL_make_shell_pair_from_faces(reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, i)));
            LIST_s* shells = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(shells, back);
            BODY_s* made = EUL_make_body_from_shells(shells, nullptr);
            LIS_free(shells);
            LIS_append_pointer(bodies, made);
            // Called after the append, so the list passed in already includes the new body as well
            // as the parent.
            MOD_unshare_geometry(made, bodies, true);
        }
    }
    // Splitting moves faces but can leave their face set on the old shell. The shell of the set's
    // first member decides where it belongs, and a set already moved is passed over when its new
    // shell is reached, since home then equals s.
    for (int b = 1; b <= bodies->list_length; ++b)
        for (SHELL_s* s : fragment_shells(reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, b))))
            for (FACE_SET_s* fs : fa_sets_of_class(as_node(s), 1)) {
                if (fs->tag == nullptr || fs->tag->node == nullptr) continue;
                SHELL_s* home = reinterpret_cast<FACE_s*>(fs->tag->node)->shell;
                if (home != s) LOP__move_fa_set(as_node(s), as_node(home), fs, nullptr);
            }
    // The inner lists go first, as they can be reached only through the outer one.
    for (int i = 1; i <= groups->list_length; ++i) LIS_free(reinterpret_cast<LIST_s*>(LIS_pointer_at(groups, i)));
    LIS_free(groups);
    LIS_free(fins);
}

// For each face set of the parent, slits its class 8 fin sets, caps the openings with new faces
// and makes a body from the shell that results. New bodies are appended to the output list; the
// parent itself is not.
void LOP__fragment_children(LIST_s* out, BODY_s* parent)
{
    // Gathers the parent and the bodies made so far, so that geometry is unshared against the
    // whole group and not just the newest body.
    LIST_s* kept = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(kept, parent);
    for (SHELL_s* s : fragment_shells(parent))
        for (FACE_SET_s* fs : fa_sets_of_class(as_node(s), 1)) {
            const std::vector<HALFEDGE_SET_s*> loops = he_sets_of_class(fs, 512);
            if (loops.empty() || first_member_fin(loops[0]) == nullptr) continue;  // nothing to cut out
            // Read before any slitting or capping, while this fin still leads to the shell being
            // cut; it later gives the body whose geometry is unshared.
            SHELL_s* home = first_member_fin(loops[0])->loop->face->shell;
            std::size_t n = 0;
            for (HALFEDGE_SET_s* hs : he_sets_of_class(fs, 8)) {
                LOP__slit_he_set(hs);
                ++n;
            }
            if (n == 0 || loops.size() < n) continue;
            // Works on the loop across each fin, not the fin's own. The last loop is held back for
            // the call that also makes a shell: with n = 3, loops 0 and 1 are capped here and loop
            // 2 closes the piece.
            for (std::size_t i = 0; i + 1 < n; ++i) EUL_add_face_kill_loop(first_member_fin(loops[i])->other->loop);
            FACE_s* closing = EUL_add_face_shell_kill_loop(first_member_fin(loops[n - 1])->other->loop);
            LIST_s* shells = LIS_create(LIS_pointer_type, LIS_temporary);
            // The closing face leads to the newly made shell, which is what the new body is built
            // from.
            LIS_append_pointer(shells, closing->shell);
            BODY_s* made = EUL_make_body_from_shells(shells, nullptr);
            LIS_free(shells);
            LIS_append_pointer(kept, made);
            MOD_unshare_geometry(home->region->body, kept, true);
            LIS_append_pointer(out, made);
        }
    LIS_free(kept);
}
