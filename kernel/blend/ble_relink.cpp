// Relinking the sheets into the body: each body loop left open by erasing
// is stitched to the sheet loop twinned with it. The two loops are first
// made equal in length (splitting sheet-boundary vertices, removing short
// sheet edges), brought into one face (moving a loop, or merging the sheet
// body into the body), and zipped edge by edge. Short body edges left along
// the twinned halfedges are removed afterwards, and sheets that replace a
// whole shell are merged in at the end.
//
// Kept true: one traversal bit marks the twinned halfedges that a zip has
// consumed, and every mark is cleared before the bit goes back (the guard
// clears the bit on an unwind); a zip walks at most one step per halfedge
// of the body loop and raises the relinking failure (code 153) beyond it;
// both bodies are typed general while their regions merge and get their
// own types back; a sheet entry loses its body once that body is merged.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* relink_module = "BLE";
constexpr const char* relink_file = "BLE_RELINK";
constexpr int relink_walk_limit = 1000000;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

void relink_failure(const char* routine, int code, const char* text)
{
    ERR_report(relink_module, relink_file, routine, ERR_severe, code, text);
}

// Severe: unwinds to the blend fix's handler.
void lengths_do_not_match(const char* routine, int sh_length, LOOP_s* sh, int og_length, LOOP_s* og)
{
    ERR_report(relink_module, relink_file, routine, ERR_severe, BLE_relink_failure_code,
               "loop lengths do not match (sh $d $=node, og $d $=node)", sh_length, as_node(sh), og_length,
               as_node(og));
}

double tolerance_or_half_precision(double t) { return t == NULL_DOUBLE ? 0.5 * RES_session_linear() : t; }

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

bool in_face_without_surface(const HALFEDGE_s* h)
{
    const FACE_s* f = face_of(h);
    return f != nullptr && f->surface == nullptr;
}

BODY_s* body_of_face(const FACE_s* f) { return f->shell->region->body; }

// Number of halfedges of the loop, following `forward`.
int loop_length(const LOOP_s* loop)
{
    if (loop == nullptr || loop->halfedge == nullptr) return 0;
    int n = 0;
    const HALFEDGE_s* h = loop->halfedge;
    do {
        ++n;
        h = h->forward;
    } while (h != nullptr && h != loop->halfedge && n < relink_walk_limit);
    return n;
}

// The vertex at the start of the halfedge: by its sense, the vertex of the
// edge's first halfedge's `other` ('+') or of the first halfedge ('-').
VERTEX_s* far_vertex(const HALFEDGE_s* h)
{
    if (h->edge == nullptr || h->edge->halfedge == nullptr) return h->other != nullptr ? h->other->vertex : nullptr;
    const HALFEDGE_s* first = h->edge->halfedge;
    if (h->sense == EUL_plus) return first->other != nullptr ? first->other->vertex : nullptr;
    return first->vertex;
}

// The halfedges round a vertex: for each edge there, the halfedges of that
// edge with the sense of the vertex's halfedge on it; a halfedge without
// edge counts for itself.
std::vector<HALFEDGE_s*> halfedges_round(const VERTEX_s* v)
{
    std::vector<HALFEDGE_s*> out;
    int guard = 0;
    for (HALFEDGE_s* x = v->halfedge; x != nullptr && guard < relink_walk_limit; x = x->next_at_vx, ++guard) {
        if (x->edge == nullptr || x->other == nullptr) {
            out.push_back(x);
            continue;
        }
        HALFEDGE_s* f = x;
        int k = 0;
        do {
            if (f->sense == x->sense) out.push_back(f);
            f = f->other;
        } while (f != nullptr && f != x && ++k < relink_walk_limit);
    }
    return out;
}

// Exactly two of the halfedges round the vertex lie in faces without surface.
bool sheet_boundary_vertex(const VERTEX_s* v)
{
    if (v == nullptr) return false;
    int n = 0;
    for (HALFEDGE_s* h : halfedges_round(v))
        if (in_face_without_surface(h)) ++n;
    return n == 2;
}

void give_point(VERTEX_s* v, vector p)
{
    if (v != nullptr && v->point == nullptr)
        MOD_attach_geometry(as_node(v), as_node(EUL_create_point(p, DS_permanent)), 1);
}

void append_sheet_entry(LIST_s* shells, SHELL_s* shell, BODY_s* sheet)
{
    if (shells == nullptr) return;
    auto* entry = static_cast<BLE_shell_list*>(LIS_open_entries(shells, NULL_INT, 1));
    entry->shell = shell;
    entry->body = sheet;
}

// Splits a sheet-boundary vertex between its first two halfedges in faces
// without surface and removes the new edge again, each vertex keeping a
// copy of the point. When both sides of the new edge lie in one loop, the
// part of the sheet beyond it is cut off into a sheet body of its own,
// listed with `og_face`'s shell.
void split_sheet_vertex(LIST_s* shells, FACE_s* og_face, VERTEX_s* v)
{
    HALFEDGE_s* A = nullptr;
    HALFEDGE_s* B = nullptr;
    for (HALFEDGE_s* h : halfedges_round(v)) {
        if (!in_face_without_surface(h)) continue;
        if (A == nullptr) A = h;
        else if (B == nullptr) B = h;
    }
    if (A == nullptr || B == nullptr) return;
    const bool had_point = v->point != nullptr;
    const vector p = had_point ? v->point->pvec : vector{};
    if (had_point) MOD_release_geometry(as_node(v), true);
    HALFEDGE_s* made = EUL_split_vertex(A, B);
    if (had_point) {
        give_point(made->vertex, p);
        give_point(made->other->vertex, p);
    }

    HALFEDGE_s* X = A->forward;
    HALFEDGE_s* Y = X->other;
    if (face_of(X) != face_of(Y)) {
        EUL_kill_edge_face(X);
    } else if (X->loop != Y->loop) {
        EUL_kill_edge_loop(X);
    } else {
        HALFEDGE_s* N = A->forward;
        EUL_make_edge_face(A, N->other);
        EUL_kill_edge_make_loop(N);
        EUL_add_face_shell_kill_loop(A->forward->other->loop);
        LIST_s* cut_shells = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(cut_shells, A->loop->face->shell);
        BODY_s* cut = EUL_make_body_from_shells(cut_shells, nullptr);
        LIS_free(cut_shells);
        EUL_set_body_type(cut, EUL_sheet_body);
        EUL_kill_edge_face(A->forward);
        append_sheet_entry(shells, og_face->shell, cut);
    }
}

// The first sheet-boundary vertex walking the sheet loop backward from T
// (vertices at the halfedges' starts) and forward (their own vertices); the
// second only when it differs from the first.
void split_sheet_vertices(LIST_s* shells, HALFEDGE_s* H, HALFEDGE_s* T)
{
    const int n = loop_length(T->loop);
    VERTEX_s* found[2] = {nullptr, nullptr};
    HALFEDGE_s* X = T;
    for (int k = 0; k < n; ++k, X = X->backward)
        if (sheet_boundary_vertex(far_vertex(X))) {
            found[0] = far_vertex(X);
            break;
        }
    X = T;
    for (int k = 0; k < n; ++k, X = X->forward)
        if (sheet_boundary_vertex(X->vertex)) {
            found[1] = X->vertex;
            break;
        }
    if (found[1] == found[0]) found[1] = nullptr;
    // Splitting the first may take the second's halfedges along; its tag
    // tells whether it is still there.
    const int second = found[1] != nullptr ? DS_tag_of_node(found[1]) : 0;
    if (found[0] != nullptr) split_sheet_vertex(shells, face_of(H->other), found[0]);
    if (second != 0) {
        auto* v = reinterpret_cast<VERTEX_s*>(DS_node_of_tag(second));
        if (v != nullptr) split_sheet_vertex(shells, face_of(H->other), v);
    }
}

bool edge_curve_short(EDGE_s* edge, double tolerance)
{
    DS_temp_scope work;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve b = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (b.start == nullptr || b.end == nullptr) return false;
    cvec s = *b.start, e = *b.end;
    return QCU_short_curve(&s, &e, tolerance, tolerance, tolerance, nullptr, nullptr, false);
}

// Removes short sheet edges beside the first sheet-boundary vertex of the
// body loop in each direction, the sheet vertex taking that vertex's
// tolerance.
void remove_short_sheet_edges(HALFEDGE_s* H, HALFEDGE_s* T)
{
    const int n = std::min(loop_length(H->other->loop), loop_length(T->loop));
    struct pair {
        double tolerance;
        int sheet_tag;
    };
    std::vector<pair> pairs;
    HALFEDGE_s* O = H->other;
    HALFEDGE_s* S = T;
    for (int k = 0; k < n; ++k, O = O->backward, S = S->forward)
        if (VERTEX_s* v = far_vertex(O); sheet_boundary_vertex(v)) {
            pairs.push_back({tolerance_or_half_precision(v->tolerance), DS_tag_of_node(S)});
            break;
        }
    O = H->other;
    S = T;
    for (int k = 0; k < n; ++k, O = O->forward, S = S->backward)
        if (sheet_boundary_vertex(O->vertex)) {
            pairs.push_back({tolerance_or_half_precision(O->vertex->tolerance), DS_tag_of_node(S->backward)});
            break;
        }

    for (const pair& p : pairs) {
        for (int k = 0; k < relink_walk_limit; ++k) {
            auto* sheet = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(p.sheet_tag));
            if (sheet == nullptr || sheet->other == nullptr || sheet->other->backward == nullptr) break;
            HALFEDGE_s* X = sheet->other->backward;
            if (X->edge == nullptr || X->edge == sheet->edge || X->other == nullptr) break;
            const FACE_s* beyond = face_of(X->other);
            if (beyond == nullptr || beyond->surface == nullptr) break;
            if (!edge_curve_short(X->edge, p.tolerance)) break;
            BLE__remove_he_edge(X);
            if (sheet->vertex != nullptr) MOD_set_vertex_tol(sheet->vertex, p.tolerance);
        }
    }
}

// Moves every loop of the face other than the two given to the first face
// without surface of the face's shell (else any other face of it).
void gather_other_loops(FACE_s* face, LOOP_s* keep_1, LOOP_s* keep_2)
{
    FACE_s* target = nullptr;
    FACE_s* any = nullptr;
    int guard = 0;
    for (FACE_s* f = face->shell->face; f != nullptr && guard < relink_walk_limit; f = f->next, ++guard) {
        if (f == face) continue;
        if (any == nullptr) any = f;
        if (f->surface == nullptr) {
            target = f;
            break;
        }
    }
    if (target == nullptr) target = any;
    if (target == nullptr) return;
    std::vector<LOOP_s*> moving;
    guard = 0;
    for (LOOP_s* l = face->loop; l != nullptr && guard < relink_walk_limit; l = l->next, ++guard)
        if (l != keep_1 && l != keep_2) moving.push_back(l);
    for (LOOP_s* l : moving) EUL_transfer_loop(l, target);
}

int loop_count(const FACE_s* face)
{
    int n = 0;
    for (const LOOP_s* l = face->loop; l != nullptr && n < relink_walk_limit; l = l->next) ++n;
    return n;
}

// Releases the surfaces of the shell's faces and, round each loop, the
// curves, the points and the blend records of halfedges, edges and vertices.
void strip_shell_geometry(SHELL_s* shell)
{
    int guard = 0;
    for (FACE_s* f = shell->face; f != nullptr && guard < relink_walk_limit; f = f->next, ++guard) {
        if (f->surface != nullptr) MOD_release_geometry(as_node(f), true);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            for (int k = 0; h != nullptr && k < relink_walk_limit; ++k) {
                if (h->edge != nullptr && h->edge->curve != nullptr) MOD_release_geometry(as_node(h->edge), true);
                DS_free_any_ephemeral(h, BLE_he_data_ephemeral);
                if (h->curve != nullptr) MOD_release_geometry(as_node(h), true);
                if (h->vertex != nullptr) {
                    if (h->vertex->point != nullptr) MOD_release_geometry(as_node(h->vertex), true);
                    DS_free_any_ephemeral(h->vertex, BLE_vertex_blend_ephemeral);
                }
                h = h->forward;
                if (h == l->halfedge) break;
            }
        }
    }
}

bool body_has_surfaced_face(const BODY_s* b)
{
    for (const REGION_s* r = b->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (const FACE_s* f = s->face; f != nullptr; f = f->next)
                if (f->surface != nullptr) return true;
    return false;
}

FACE_s* first_face_of(const BODY_s* b)
{
    for (const REGION_s* r = b->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr) return s->face;
    return nullptr;
}

// Merges the sheet body of region `gone` into the body of region `kept`,
// `gone` into `kept`; the sheet's outer region joins the body's, so that
// the body keeps one outer region, first in its chain.
void merge_sheet_body(REGION_s* kept, REGION_s* gone)
{
    BODY_s* body = kept->body;
    REGION_s* outer = gone->body->region;
    EUL_g_merge_bodies(kept, gone);
    if (outer != nullptr && outer != gone && outer != body->region && outer->type == body->region->type)
        EUL_merge_regions(body->region, outer);
}

// Merges each sheet still listed into the body in place of its shell's
// faces, which are deleted; a sheet without any surface is deleted.
void merge_sheet_entries(LIST_s* shells, BODY_s* body)
{
    const int n = LIS_length(shells);
    for (int i = 1; i <= n; ++i) {
        auto* entry = static_cast<BLE_shell_list*>(LIS_entry_address(shells, i));
        if (entry == nullptr || entry->body == nullptr) continue;
        BODY_s* sheet = entry->body;
        SHELL_s* S = entry->shell;
        entry->body = nullptr;
        if (!body_has_surfaced_face(sheet)) {
            MOD_delete_body(sheet);
            continue;
        }
        FACE_s* P = first_face_of(sheet);
        if (S == nullptr || P == nullptr) continue;
        std::vector<FACE_s*> doomed;
        for (FACE_s* f = S->face; f != nullptr && static_cast<int>(doomed.size()) < relink_walk_limit; f = f->next)
            doomed.push_back(f);
        strip_shell_geometry(S);

        const int body_type = body->body_type;
        EUL_set_body_type(body, EUL_general_body);
        EUL_set_body_type(sheet, EUL_general_body);
        SHELL_s* sheet_shell = P->shell;
        if (sheet_shell->region->body != S->region->body) merge_sheet_body(S->region, sheet_shell->region);
        else if (sheet_shell->region != S->region) EUL_merge_regions(S->region, sheet_shell->region);
        if (sheet_shell != S) EUL_merge_shells(S, sheet_shell);

        if (!doomed.empty()) {
            std::vector<EUL_face_side> sides;
            for (FACE_s* f : doomed) sides.push_back({f, false});
            // With both sides of the faces in the region in front of them,
            // deleting them leaves the regions they separated apart.
            REGION_s* in_front = doomed.front()->front_shell->region;
            SHELL_s* gone = EUL_g_move_to_new_shell(static_cast<int>(sides.size()), sides.data(), 0, nullptr);
            if (gone->region != in_front) EUL_move_shell_to_region(gone, in_front);
            LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
            for (FACE_s* f : doomed) LIS_append_pointer(faces, f);
            EUL_g_delete_entities(faces, 1, 1);
            LIS_free(faces);
        }
        EUL_set_body_type(body, body_type);
    }
}

// Brings the two loops into one face; answers it.
FACE_s* bring_loops_together(LIST_s* shells, HALFEDGE_s* H, HALFEDGE_s* T)
{
    FACE_s* og = face_of(H->other);
    FACE_s* sh = face_of(T);
    BODY_s* og_body = body_of_face(og);
    BODY_s* sh_body = body_of_face(sh);
    if (og_body == sh_body) {
        if (og != sh) EUL_transfer_loop(H->other->loop, sh);
        return sh;
    }
    const int n = LIS_length(shells);
    for (int i = 1; i <= n; ++i) {
        auto* entry = static_cast<BLE_shell_list*>(LIS_entry_address(shells, i));
        if (entry != nullptr && entry->body == sh_body) entry->body = nullptr;
    }
    const int og_type = og_body->body_type;
    EUL_set_body_type(og_body, EUL_general_body);
    EUL_set_body_type(sh_body, EUL_general_body);
    merge_sheet_body(og->shell->region, sh->shell->region);
    // The sheet's face goes into the body's; shells and regions on either
    // side of the two faces become one where they differ.
    if (sh->shell == og->shell && sh->front_shell == og->front_shell) EUL_merge_faces(sh, og);
    else EUL_g_merge_faces(sh, og);
    EUL_set_body_type(og_body, og_type);
    return og;
}

}  // namespace

int relink_loop(LIST_s* shells, BODY_s* body, HALFEDGE_s* H, HALFEDGE_s* T, int bit, std::vector<int>* marked)
{
    (void)body;
    if (H == nullptr || T == nullptr || H->other == nullptr) {
        relink_failure("relink_loop", BLE_relink_failure_code, "null halfedge in twinned pair");
        return 0;
    }

    if (loop_length(H->other->loop) != loop_length(T->loop)) {
        split_sheet_vertices(shells, H, T);
        if (loop_length(H->other->loop) != loop_length(T->loop)) remove_short_sheet_edges(H, T);
        if (loop_length(H->other->loop) != loop_length(T->loop)) {
            split_sheet_vertices(shells, H, T);
            const int sh = loop_length(T->loop);
            const int og = loop_length(H->other->loop);
            if (sh != og) {
                lengths_do_not_match("relink_loop", sh, T->loop, og, H->other->loop);
                return 0;
            }
        }
    }
    const int length = loop_length(H->other->loop);

    FACE_s* working = bring_loops_together(shells, H, T);
    if (loop_count(working) >= 3) gather_other_loops(working, T->loop, H->other->loop);

    if (T->vertex == nullptr && H->vertex == nullptr) {
        MOD_g_unslit_edge(T, H->other);
        return 1;
    }
    if (T->vertex != nullptr && H->vertex == nullptr && H->other->forward == H->other) {
        EUL_make_vertex_on_ring(H->other);
        if (T->vertex->point != nullptr) give_point(H->other->vertex, T->vertex->point->pvec);
    } else if (T->vertex == nullptr) {
        EUL_make_vertex_on_ring(T->other);
        if (H->vertex != nullptr && H->vertex->point != nullptr) give_point(T->vertex, H->vertex->point->pvec);
    }

    HALFEDGE_s* U = H->other->backward->other;
    HALFEDGE_s* W = T->forward;
    MOD_g_merge_vertices(U->other, W->backward);

    // The merged loop holds both loops' halfedges; each step closes one
    // pair, so a walk of more steps than the body loop has halfedges means
    // the two loops were never a twinned pair.
    for (int step = 0;; ++step) {
        HALFEDGE_s* next_U = U->other->backward->other;
        HALFEDGE_s* next_W = W->forward;
        if (DS_find_ephemeral(U, BLE_twin_ephemeral) != nullptr && !DS_traverse_is_set(as_node(U), bit)) {
            DS_traverse_set(as_node(U), bit);
            if (marked != nullptr) marked->push_back(DS_tag_of_node(U));
        }
        DS_free_any_ephemeral(U->other, BLE_he_data_ephemeral);
        if (U->vertex == W->vertex) break;
        if (step >= length || U->other->forward != W || U->other == W) {
            lengths_do_not_match("relink_loop", length, W->loop, length, U->other->loop);
            return 0;
        }
        if (U->other == U->forward) {
            relink_failure("relink_loop", 0, "MOD_close_zip not implemented  for wire edges");
            return 0;
        }
        MOD_close_zip(U->other, false);
        U = next_U;
        W = next_W;
    }
    // The last pair must be a loop of two halfedges of their own.
    if (U->other == W || W->forward != U->other || U->other->forward != W) {
        lengths_do_not_match("relink_loop", length, W->loop, length, U->other->loop);
        return 0;
    }
    MOD_g_unslit_edge(W, U->other);
    return 1;
}

bool BLE__relink(LIST_s** relinked_faces, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    LIST_s* relinked = LIS_create(LIS_pointer_type, LIS_temporary);
    *relinked_faces = relinked;

    if (twinned != nullptr && LIS_length(twinned) > 0) {
        DS_traverse_scope scope;
        const int bit = scope.bit();
        std::vector<int> tags;
        const int n = LIS_length(twinned);
        for (int i = 1; i <= n; ++i) tags.push_back(DS_tag_of_node(LIS_pointer_at(twinned, i)));
        auto alive = [](int tag) { return reinterpret_cast<HALFEDGE_s*>(tag != 0 ? DS_node_of_tag(tag) : nullptr); };
        std::vector<int> marked;

        for (int tag : tags) {
            HALFEDGE_s* H = alive(tag);
            if (H == nullptr || DS_traverse_is_set(as_node(H), bit)) continue;
            auto* twin = static_cast<BLE_interval*>(DS_find_ephemeral(H, BLE_twin_ephemeral));
            relink_loop(shells, body, H, twin != nullptr ? reinterpret_cast<HALFEDGE_s*>(twin->sheet) : nullptr, bit,
                        &marked);
        }

        // Short body edges along the twinned halfedges.
        std::vector<int> kept;
        for (int tag : tags) {
            HALFEDGE_s* H = alive(tag);
            if (H == nullptr) continue;
            VERTEX_s* v1 = H->vertex;
            VERTEX_s* v2 = H->edge != nullptr ? far_vertex(H) : nullptr;
            if (v1 != nullptr && v2 != nullptr && v1 != v2 && v1->point != nullptr && v2->point != nullptr) {
                const vector p = v1->point->pvec, q = v2->point->pvec;
                const double d[3] = {p.x - q.x, p.y - q.y, p.z - q.z};
                double sum = 0.0;
                for (double c : d)
                    if (c > 1e-18 || c < -1e-18) sum += c * c;
                const double reach =
                    tolerance_or_half_precision(v1->tolerance) + tolerance_or_half_precision(v2->tolerance);
                if (sum <= reach * reach && MOD_check_edge_ends(H->edge, 0.0, false) == 6) {
                    DS_traverse_unset(as_node(H), bit);
                    BLE__remove_he_edge(H);
                    continue;
                }
            }
            kept.push_back(tag);
        }

        for (int tag : kept) {
            HALFEDGE_s* H = alive(tag);
            if (H == nullptr) continue;
            FACE_s* f = face_of(H);
            if (flag && f != nullptr && f->surface != nullptr) BLE_add_unique(relinked, f);
            DS_traverse_unset(as_node(H), bit);
        }
        for (int tag : marked)
            if (HALFEDGE_s* h = alive(tag); h != nullptr) DS_traverse_unset(as_node(h), bit);
        scope.end();
    }

    // The entries are used up here; the list itself belongs to the caller,
    // which frees it.
    if (shells != nullptr) {
        merge_sheet_entries(shells, body);
        LIS_clear(shells);
    }
    return true;
}
