// LOP_COPY_FACES: makes new bodies out of faces of a body without changing
// it. `LOP_copy_faces` copies the faces: whole shells become marked bodies
// of their own, every other connected set of faces is copied with the
// edges of its boundary circuits (`copy_face_sets`), closed by rubber faces
// and healed like the wounds of deleting faces. `LOP_create_sheet_from_faces`
// copies one connected set of faces into an open sheet.
// `LOP__copy_to_new_body` is the plain copy of entities into a fresh body.
//
// Invariants:
//  - the source body keeps its faces; its face sets, and everything else
//    the operations make besides the new bodies, live in the operation's
//    temporary frame;
//  - a sheet source body is in manifold form only inside `LOP_copy_faces`:
//    the rubber faces the conversion added are deleted again on every way
//    out;
//  - each circuit of a copied face set starts at the copy of the source
//    circuit's first halfedge and keeps the source circuit's link to the
//    circuit on the other side of its edges;
//  - a failure leaves no new body: both entries run under the local
//    operations' restore point (lop_restore_point.h), which takes back what
//    they made, and the caller's lists with it, on any answer but success.
#include <algorithm>
#include <optional>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/qtp.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/local_ops/eul.h"
#include "kernel/local_ops/lop.h"
#include "kernel/local_ops/lop_restore_point.h"
#include "kernel/local_ops/mdu.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_COPY_FACES";
constexpr int walk_limit = 1000000;

constexpr int code_boundary_not_linked = 11;
constexpr int code_inner = 12;
constexpr int code_different_bodies = 15;
constexpr int code_wire_body = 17;
constexpr int code_more_than_one_shell = 41;
constexpr int code_face_is_rubber = 42;
constexpr int code_grow_child = 52;
constexpr int code_cap_child = 53;

constexpr int circuit_bits = 8 | 512;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }
BODY_s* body_at(LIST_s* list, int i) { return reinterpret_cast<BODY_s*>(LIS_pointer_at(list, i)); }
FACE_s* face_at(LIST_s* list, int i) { return reinterpret_cast<FACE_s*>(LIS_pointer_at(list, i)); }

std::vector<SHELL_s*> shells_of(const BODY_s* body)
{
    std::vector<SHELL_s*> out;
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr && n < walk_limit; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && n < walk_limit; s = s->next, ++n)
            if (s->face != nullptr || s->front_face == nullptr) out.push_back(s);
    return out;
}

bool is_marked_copy(const BODY_s* body) { return DS_find_ephemeral(body, EUL_eph_tmp_marker) != nullptr; }

// The halfedge sets of a face set that are boundary circuits (bit 8 or 512),
// in ring order.
std::vector<HALFEDGE_SET_s*> circuits_of(const FACE_SET_s* set)
{
    std::vector<HALFEDGE_SET_s*> out;
    HALFEDGE_SET_s* first = set->he_set;
    int n = 0;
    for (HALFEDGE_SET_s* h = first; h != nullptr && n < walk_limit; ++n) {
        if ((h->class_ & circuit_bits) != 0) out.push_back(h);
        h = h->next;
        if (h == first) break;
    }
    return out;
}

HALFEDGE_s* first_halfedge(const HALFEDGE_SET_s* set)
{
    return set->tag == nullptr ? nullptr : reinterpret_cast<HALFEDGE_s*>(set->tag->node);
}

// The boundary circuit of the body's face sets that holds the halfedge, with
// the halfedge's tag in it; null when none does.
SET_ELEMENT_TAG_s* circuit_tag_of(const HALFEDGE_s* h)
{
    auto* first = reinterpret_cast<SET_ELEMENT_TAG_s*>(DS_find_ephemeral(h, LOP_eph_set_tags));
    int n = 0;
    for (SET_ELEMENT_TAG_s* t = first; t != nullptr && n < walk_limit; ++n) {
        if (t->set != nullptr && DS_node_type(t->set) == HALFEDGE_SET_nt &&
            (reinterpret_cast<HALFEDGE_SET_s*>(t->set)->class_ & circuit_bits) != 0)
            return t;
        t = t->next;
        if (t == first) break;
    }
    return nullptr;
}

// The sheet's manifold form for the call, and the rubber faces it added.
class manifold_sheet {
public:
    explicit manifold_sheet(BODY_s* body) : body_(body)
    {
        if (body->body_type != EUL_sheet_body) return;
        const std::vector<FACE_s*> before = LOP_rubber_faces_of(body);
        EUL_make_body_manifold(body);
        for (FACE_s* f : LOP_rubber_faces_of(body))
            if (std::find(before.begin(), before.end(), f) == before.end()) added_.push_back(f);
        active_ = true;
    }

    // Deletes the rubber faces the conversion added (those still alive).
    void undo()
    {
        if (!active_) return;
        active_ = false;
        LOP_delete_rubber_faces_among(body_, added_);
    }

private:
    BODY_s* body_;
    std::vector<FACE_s*> added_;
    bool active_ = false;
};

int copy_result_for_code(int code)
{
    switch (code) {
    case code_inner: return 0;
    case code_different_bodies: return 1;
    case code_more_than_one_shell: return 2;
    case code_boundary_not_linked: return 3;
    case code_wire_body: return 4;
    case code_cap_child: return 5;
    case code_grow_child: return 6;
    default: return -1;
    }
}

int sheet_result_for_code(int code)
{
    switch (code) {
    case code_inner: return 0;
    case code_face_is_rubber: return 1;
    case code_boundary_not_linked: return 2;
    case code_different_bodies: return 4;
    default: return -1;
    }
}

int status_of(int check_result, bool* failed)
{
    if (check_result != 0 && check_result != 1 && check_result != 2) *failed = true;
    return check_result == 0 ? 0 : check_result == 1 ? 1 : 2;
}

// A copy of a whole shell needs no healing; when its shells come out inside
// out it is turned the right way (status 1).
int whole_shell_status(BODY_s* body)
{
    SHELL_s* named = nullptr;
    if (QTP_check_shells(&named, body, false) != 2) return 0;
    EUL_reverse_body(body);
    if (named != nullptr) EUL_make_shell_first(named);
    return 1;
}

void resignal(const char* routine, int code) { ERR_report(module_name, file_label, routine, ERR_resignal, code, ""); }

}  // namespace

void copy_face_sets(LIST_s* children, BODY_s* body)
{
    for (SHELL_s* shell : shells_of(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) {
            LIST_s* faces = LOP__fa_set_to_list(set);
            if (faces == nullptr) continue;
            const int n_faces = LIS_length(faces);
            const std::vector<HALFEDGE_SET_s*> circuits = circuits_of(set);
            std::vector<node*> entities;
            for (int i = 1; i <= n_faces; ++i) entities.push_back(as_node(face_at(faces, i)));
            std::vector<HALFEDGE_SET_s*> copied_circuits;
            for (HALFEDGE_SET_s* c : circuits) {
                HALFEDGE_s* h = first_halfedge(c);
                if (h == nullptr || h->edge == nullptr) continue;
                copied_circuits.push_back(c);
                entities.push_back(as_node(h->edge));
            }
            std::vector<node*> copies(entities.size(), nullptr);
            REGION_s* region = EUL_copy_entities(copies.data(), static_cast<int>(entities.size()), entities.data());
            BODY_s* copy = region->body;
            LIS_append_pointer(children, copy);
            LIS_clear(faces);
            for (int i = 0; i < n_faces; ++i) LIS_append_pointer(faces, copies[i]);

            EUL_set_body_type(copy, EUL_sheet_body);
            EUL_make_body_manifold(copy);
            auto* first_face = reinterpret_cast<FACE_s*>(copies[0]);
            if (first_face != nullptr && first_face->front_shell != nullptr)
                EUL_set_first_region(first_face->front_shell->region);
            if (body->body_type == EUL_solid_body) EUL_set_body_type(copy, EUL_solid_body);

            LOP__make_face_sets(faces, false);
            for (SHELL_s* s : shells_of(copy))
                for (FACE_SET_s* own : LOP_fa_sets_of_class(as_node(s), 1))
                    for (HALFEDGE_SET_s* inside : LOP_he_sets_of_class(own, 4)) LOP_delete_he_set(inside);

            for (std::size_t k = 0; k < copied_circuits.size(); ++k) {
                HALFEDGE_SET_s* source = copied_circuits[k];
                auto* edge = reinterpret_cast<EDGE_s*>(copies[n_faces + k]);
                if (edge == nullptr || edge->halfedge == nullptr) continue;
                HALFEDGE_s* h = first_halfedge(source)->sense == '+' ? edge->halfedge : edge->halfedge->other;
                SET_ELEMENT_TAG_s* tag = h == nullptr ? nullptr : circuit_tag_of(h);
                if (tag == nullptr) continue;
                auto* target = reinterpret_cast<HALFEDGE_SET_s*>(tag->set);
                target->tag = tag;
                target->co_he_set = source->co_he_set;
            }
            LIS_free(faces);
        }
}

bool faces_are_connected(LIST_s* faces)
{
    const int n = LIS_length(faces);
    if (n <= 1) return true;
    const DS_traverse_scope mark;
    const int bit = mark.bit();
    std::vector<FACE_s*> listed;
    std::vector<EDGE_s*> edges;
    for (int i = 1; i <= n; ++i) {
        FACE_s* f = face_at(faces, i);
        if (f == nullptr) continue;
        listed.push_back(f);
        DS_traverse_set(as_node(f), bit);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
            for (HALFEDGE_s* h : EUL__fins_of_loop(l))
                if (h->edge != nullptr && !DS_traverse_is_set(as_node(h->edge), bit)) {
                    DS_traverse_set(as_node(h->edge), bit);
                    edges.push_back(h->edge);
                }
    }
    // The flood unmarks every face it reaches and every edge it passes, and
    // goes into a face at once, as a recursion would: each frame walks, in
    // order, the edge of every fin of its face's loops and every edge at the
    // fin's vertex, and an edge still marked is unmarked and leads into the
    // first face across it that is still marked before the walk goes on.
    struct frame {
        std::vector<EDGE_s*> near;
        std::size_t next = 0;
    };
    auto frame_of = [](FACE_s* f) {
        frame fr;
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
            for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
                if (h->edge != nullptr) fr.near.push_back(h->edge);
                if (h->vertex != nullptr)
                    for (HALFEDGE_s* at : EUL__vertex_chain(h->vertex, file_label, "faces_are_connected"))
                        if (at->edge != nullptr) fr.near.push_back(at->edge);
            }
        return fr;
    };
    std::vector<frame> stack;
    if (!listed.empty()) {
        DS_traverse_unset(as_node(listed.front()), bit);
        stack.push_back(frame_of(listed.front()));
    }
    int steps = 0;
    while (!stack.empty() && steps < walk_limit) {
        frame& top = stack.back();
        if (top.next >= top.near.size()) {
            stack.pop_back();
            continue;
        }
        EDGE_s* e = top.near[top.next++];
        ++steps;
        if (!DS_traverse_is_set(as_node(e), bit)) continue;
        DS_traverse_unset(as_node(e), bit);
        for (HALFEDGE_s* across : EUL__ring_of(e))
            if (across->loop != nullptr && DS_traverse_is_set(as_node(across->loop->face), bit)) {
                FACE_s* into = across->loop->face;
                DS_traverse_unset(as_node(into), bit);
                stack.push_back(frame_of(into));
                break;
            }
    }
    bool connected = true;
    for (FACE_s* f : listed)
        if (DS_traverse_is_set(as_node(f), bit)) {
            connected = false;
            DS_traverse_unset(as_node(f), bit);
        }
    for (EDGE_s* e : edges) DS_traverse_unset(as_node(e), bit);
    return connected;
}

namespace {

std::vector<int> face_tags(LIST_s* faces)
{
    std::vector<int> out;
    for (int i = 1; i <= LIS_length(faces); ++i)
        if (node* f = LIS_pointer_at(faces, i); f != nullptr && DS_validate(f, FACE_nt)) out.push_back(DS_tag_of_node(f));
    return out;
}

// The copy and the sheet themselves; the entries below run them under the
// answer contract.
int copy_faces(LIST_s* children, LIST_s* statuses, LIST_s* faces, int heal, bool check)
{
    const DS_temp_scope frame;
    std::optional<manifold_sheet> sheet;
    return ERR_protect(
        [&]() -> int {
            LIST_s* to_heal = LIS_create(LIS_pointer_type, LIS_temporary);
            LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
            auto body_of = [](FACE_s* f) { return f == nullptr ? nullptr : EUL__body_of_face(f); };
            BODY_s* body = LIS_length(faces) == 0 ? nullptr : body_of(face_at(faces, 1));
            if (body == nullptr)
                ERR_report(module_name, file_label, "LOP_copy_faces", ERR_severe, code_different_bodies,
                           "Faces in different bodies");
            for (int i = 2; i <= LIS_length(faces); ++i)
                if (body_of(face_at(faces, i)) != body)
                    ERR_report(module_name, file_label, "LOP_copy_faces", ERR_severe, code_different_bodies,
                               "Faces in different bodies");
            if (body->body_type == EUL_wire_body)
                ERR_report(module_name, file_label, "LOP_copy_faces", ERR_severe, code_wire_body,
                           "Wire bodies not allowed");
            LIS_append_pointer(bodies, body);
            box b = RES_size_box();
            {
                box found{};
                const int status = BOX_topol_item(&found, as_node(body), 0);
                if (status == 0 || status == 1) b = found;
            }
            sheet.emplace(body);

            bool all_shells = false;
            LOP__extract_faces(&all_shells, bodies, children, faces, 0);
            for (int i = 1; i <= LIS_length(children); ++i) {
                BODY_s* child = body_at(children, i);
                EUL_set_body_type(child, EUL_solid_body);
                if (!is_marked_copy(child)) LIS_append_pointer(to_heal, child);
            }
            // Set as a face deletion sets it, and left set on return.
            const int level = check ? 0 : 1;
            LOP__set_check_level(level);
            const bool check_now = level == 1;
            LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
            LIST_s* face_lists = LIS_create(LIS_pointer_type, LIS_temporary);
            if (LIS_length(to_heal) > 0) {
                if (heal == 0)
                    LOP__cap_bodies(results, face_lists, to_heal, false, check_now, level);
                else if (heal == 1 || heal == 2)
                    LOP__grow_children(results, face_lists, to_heal, b, heal == 1 ? 1 : 0, check_now, level);
                for (int i = 1; i <= LIS_length(to_heal); ++i)
                    for (SHELL_s* shell : shells_of(body_at(to_heal, i)))
                        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1))
                            for (HALFEDGE_SET_s* circuit : LOP_he_sets_of_class(set, 512))
                                LOP__kill_circuit_edges(face_lists, circuit, true);
            }

            bool failed = false;
            int healed = 0;
            for (int i = 1; i <= LIS_length(children); ++i) {
                BODY_s* child = body_at(children, i);
                if (healed < LIS_length(to_heal) && body_at(to_heal, healed + 1) == child) {
                    ++healed;
                    if (heal == 3 || (heal != 0 && heal != 1 && heal != 2)) {
                        LIS_append_integer(statuses, 0);
                        continue;
                    }
                    int value = 0;
                    if (check_now) {
                        if (healed <= LIS_length(results)) LIS_get_entries(&value, results, healed, 1);
                    } else if (healed <= LIS_length(face_lists)) {
                        auto* list = reinterpret_cast<LIST_s*>(LIS_pointer_at(face_lists, healed));
                        LOP_check_level_scope at_level(level);
                        value = LIS_length(list) == 0 ? 0 : LOP_check_face_list(list, 0, 1, 1);
                    }
                    LIS_append_integer(statuses, status_of(value, &failed));
                } else {
                    LIS_append_integer(statuses, whole_shell_status(child));
                }
            }
            const int result = !failed ? 7 : heal != 0 ? 6 : 5;
            for (int i = 1; i <= LIS_length(face_lists); ++i)
                LIS_free(reinterpret_cast<LIST_s*>(LIS_pointer_at(face_lists, i)));
            LIS_free(face_lists);
            LIS_free(results);
            LIS_free(to_heal);
            LIS_free(bodies);
            sheet->undo();
            return result;
        },
        [&](const ERR_record& failure) -> int {
            if (sheet) sheet->undo();
            const int result = copy_result_for_code(failure.code);
            if (result >= 0) return result;
            resignal("LOP_copy_faces", failure.code);
            return 0;
        });
}

int create_sheet_from_faces(BODY_s** sheet, LIST_s* faces)
{
    const DS_temp_scope frame;
    *sheet = nullptr;
    return ERR_protect(
        [&]() -> int {
            const int n = LIS_length(faces);
            for (int i = 1; i <= n; ++i) {
                FACE_s* f = face_at(faces, i);
                if (f == nullptr || f->surface == nullptr)
                    ERR_report(module_name, file_label, "LOP_create_sheet_from_faces", ERR_severe, code_face_is_rubber,
                               "Face is rubber");
            }
            BODY_s* body = n == 0 ? nullptr : EUL__body_of_face(face_at(faces, 1));
            for (int i = 2; i <= n; ++i)
                if (EUL__body_of_face(face_at(faces, i)) != body)
                    ERR_report(module_name, file_label, "LOP_create_sheet_from_faces", ERR_severe,
                               code_different_bodies, "Faces in different bodies");
            if (n == 0 || !faces_are_connected(faces))
                ERR_report(module_name, file_label, "LOP_create_sheet_from_faces", ERR_severe,
                           code_boundary_not_linked, "Not single connected face set");
            std::vector<node*> entities;
            for (int i = 1; i <= n; ++i) entities.push_back(as_node(face_at(faces, i)));
            REGION_s* region = EUL_copy_entities(nullptr, n, entities.data());
            BODY_s* copy = region->body;
            std::vector<SHELL_s*> shells = shells_of(copy);
            if (!shells.empty()) MDU_sort_shell_regions(shells.data(), static_cast<int>(shells.size()));
            EUL_set_body_type(copy, EUL_sheet_body);
            *sheet = copy;
            return 3;
        },
        [&](const ERR_record& failure) -> int {
            const int result = sheet_result_for_code(failure.code);
            if (result >= 0) return result;
            resignal("LOP_create_sheet_from_faces", failure.code);
            return 0;
        });
}

}  // namespace

int LOP_copy_faces(LIST_s* children, LIST_s* statuses, LIST_s* faces, int heal, bool check, LIST_s** err_topol)
{
    if (err_topol != nullptr) *err_topol = nullptr;
    return LOP_run_coded_entry(err_topol, face_tags(faces), {children, statuses}, 7, 0,
                               [&] { return copy_faces(children, statuses, faces, heal, check); });
}

int LOP_create_sheet_from_faces(BODY_s** sheet, LIST_s* faces, LIST_s** err_topol)
{
    if (err_topol != nullptr) *err_topol = nullptr;
    *sheet = nullptr;
    return LOP_run_coded_entry(
        err_topol, face_tags(faces), {}, 3, 0, [&] { return create_sheet_from_faces(sheet, faces); },
        [&] { *sheet = nullptr; });
}

int LOP__copy_to_new_body(BODY_s** body, node** copies, int count, node* const* entities)
{
    std::vector<node*> own_copies(copies == nullptr ? static_cast<std::size_t>(std::max(count, 0)) : 0u, nullptr);
    if (copies == nullptr) copies = own_copies.data();
    REGION_s* region = EUL_copy_entities(copies, count, entities);
    BODY_s* copy = region->body;
    *body = copy;
    std::vector<SHELL_s*> shells;
    bool started = false;
    int n = 0;
    for (SHELL_s* s = region->shell; s != nullptr && n < walk_limit; s = s->next, ++n) {
        // Sorting starts at the first shell that is more than one vertex.
        if (!started && s->vertex != nullptr && s->face == nullptr && s->edge == nullptr) continue;
        started = true;
        shells.push_back(s);
    }
    if (region->shell != nullptr) {
        if (!shells.empty()) MDU_sort_shell_regions(shells.data(), static_cast<int>(shells.size()));
        return 3;
    }
    // The new region stayed empty: the copy of the first listed region that
    // led its own body leads the new body.
    REGION_s* lead = nullptr;
    for (int i = 0; i < count && lead == nullptr; ++i) {
        if (entities[i] == nullptr || DS_node_type(entities[i]) != REGION_nt) continue;
        auto* source = reinterpret_cast<REGION_s*>(entities[i]);
        if (source->body != nullptr && source->body->region == source)
            lead = reinterpret_cast<REGION_s*>(copies[i]);
    }
    EUL_kill_region(region);
    if (lead != nullptr) EUL_set_first_region(lead);
    return 3;
}
