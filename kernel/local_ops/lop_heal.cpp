// LOP_HEAL: heals the wounds that deleting or copying faces leaves, by
// capping (one surface through the whole boundary of the rubber face) or by
// preparing each wound for growing the faces round it; and caps one face on
// its own.
//
// Invariants:
//  - a capped face ends with a surface that passed the face check, or, when
//    capping fails, with the surface it had before (none for a rubber
//    face); candidate copies that were rejected are deleted;
//  - the healed faces of a body are the faces of its class-1 face sets,
//    each once; every heal driver answers, per body in list order, either a
//    check result or a healed-face list;
//  - wound face sets are deleted once their body is capped.
#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/construct/fix.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_HEAL";
constexpr int walk_limit = 1000000;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

std::vector<LOOP_s*> loops_of(const FACE_s* face)
{
    std::vector<LOOP_s*> out;
    int n = 0;
    for (LOOP_s* l = face->loop; l != nullptr && n < walk_limit; l = l->next, ++n) out.push_back(l);
    return out;
}

std::vector<SHELL_s*> shells_of(const BODY_s* body)
{
    std::vector<SHELL_s*> out;
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr && n < walk_limit; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr && n < walk_limit; s = s->next, ++n) out.push_back(s);
    return out;
}

// The SP-curve of a curve (itself, or the basis of a trimmed curve), or null.
SP_CURVE_s* sp_curve_of(node* curve)
{
    if (curve == nullptr) return nullptr;
    node* basis = LOP_basis_curve(curve);
    return DS_node_type(basis) == SP_CURVE_nt ? reinterpret_cast<SP_CURVE_s*>(basis) : nullptr;
}

// The SP-curves of one side of a face's fins: how many, the surface of the
// first, and whether every later one lies on a duplicate of it.
struct sp_side {
    int count = 0;
    node* surface = nullptr;
    bool one_surface = true;

    void add(node* curve)
    {
        SP_CURVE_s* sp = sp_curve_of(curve);
        if (sp == nullptr) return;
        if (count++ == 0) {
            surface = sp->surface;
        } else if (one_surface && sp->surface != surface) {
            one_surface = COI_duplicate_surface(surface, sp->surface, NULL_DOUBLE);
        }
    }
};

// The face check with every test on.
int check_face(FACE_s* face)
{
    const QTP_check_tests all{1, 1, 1, 1, 1};
    return QTP_check_face(nullptr, face, false, all, nullptr);
}

// Checks the face, turning it over and checking again when its edges stand
// in the wrong order or its loops are wrong; true when it passes.
bool face_passes(FACE_s* face)
{
    int status = check_face(face);
    if (status == 13 || status == 14) {
        MOD_invert_face_sense(face);
        status = check_face(face);
    }
    return status == 1;
}

// The bounded curve of a halfedge's curve, run along the halfedge.
bounded_curve along(cvec* start, cvec* end, HALFEDGE_s* fin)
{
    bool sense = true;
    bounded_curve b = QTP_bcurve_of_halfedge(&sense, start, end, fin, true);
    if (!sense) std::swap(b.start, b.end);
    return b;
}

// The list of the faces of every class-1 face set of the body, each once
// (a temporary list).
LIST_s* wound_faces(BODY_s* body)
{
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    for (SHELL_s* shell : shells_of(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) {
            LIST_s* list = LOP__fa_set_to_list(set);
            if (list == nullptr) continue;
            for (int i = 1; i <= LIS_length(list); ++i) {
                node* f = LIS_pointer_at(list, i);
                if (f != nullptr && !LIS_holds_pointer(faces, f)) LIS_append_pointer(faces, f);
            }
            LIS_free(list);
        }
    return faces;
}

int check_wound_faces(BODY_s* body, int level)
{
    LIST_s* faces = wound_faces(body);
    LOP_check_level_scope at_level(level);
    const int result = LIS_length(faces) == 0 ? 0 : LOP_check_face_list(faces, 0, 1, 1);
    LIS_free(faces);
    return result;
}

void collect_wound_faces(LIST_s* face_lists, BODY_s* body) { LIS_append_pointer(face_lists, wound_faces(body)); }

void collect_or_check(LIST_s* results, LIST_s* face_lists, BODY_s* body, bool check_now, int level)
{
    if (check_now)
        LIS_append_integer(results, check_wound_faces(body, level));
    else
        collect_wound_faces(face_lists, body);
}

// The wounds of one class on a body's shells.
std::vector<FACE_SET_s*> wounds_of(const BODY_s* body, int wound_class)
{
    std::vector<FACE_SET_s*> out;
    for (SHELL_s* shell : shells_of(body))
        for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), wound_class)) out.push_back(set);
    return out;
}

void clear_segment_links(FACE_SET_s* wound)
{
    std::vector<HALFEDGE_SET_s*> seen;
    for (HALFEDGE_SET_s* s = LOP_find_he_set_of_class(wound, LOP_set_segment);
         s != nullptr && std::find(seen.begin(), seen.end(), s) == seen.end(); s = LOP_next_he_set_of_class(s)) {
        seen.push_back(s);
        s->co_he_set = nullptr;
    }
}

// Whether a surface is still held by a face (another face sharing it).
bool used_by_a_face(node* surface)
{
    const int offset = DS_field_offset(DS_node_type(surface), "owner");
    if (offset < 0) return false;
    node* owner = *reinterpret_cast<node**>(reinterpret_cast<char*>(surface) + offset);
    return owner != nullptr && DS_node_type(owner) == FACE_nt;
}

}  // namespace

void reset_edge_tolerances(FACE_s* face)
{
    for (LOOP_s* l : loops_of(face))
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
            EDGE_s* e = h->edge;
            if (e == nullptr || e->tolerance == NULL_DOUBLE) continue;
            MOD_set_edge_tol(nullptr, e, e->tolerance, true, true, false);
        }
}

int cap_face(FACE_s* face)
{
    std::vector<EDGE_s*> exact;
    std::vector<HALFEDGE_s*> own;
    std::vector<HALFEDGE_s*> opposite;
    sp_side own_sp;
    sp_side opposite_sp;
    double largest = NULL_DOUBLE;
    for (LOOP_s* l : loops_of(face))
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
            EDGE_s* e = h->edge;
            if (e == nullptr) continue;
            if (e->tolerance == NULL_DOUBLE) {
                if (e->curve != nullptr) exact.push_back(e);
                continue;
            }
            if (largest == NULL_DOUBLE || e->tolerance > largest) largest = e->tolerance;
            if (h->curve != nullptr) {
                own.push_back(h);
                own_sp.add(h->curve);
            } else if (h->other != nullptr && h->other != h && h->other->curve != nullptr) {
                opposite.push_back(h->other);
                opposite_sp.add(h->other->curve);
            }
        }
    const int n = static_cast<int>(exact.size() + own.size() + opposite.size());
    if (n == 0) return 0;

    std::vector<cvec> ends(2 * static_cast<std::size_t>(n));
    std::vector<bounded_curve> pieces;
    pieces.reserve(static_cast<std::size_t>(n));
    int k = 0;
    for (EDGE_s* e : exact) {
        bool sense = true;
        pieces.push_back(QTP_bcurve_of_edge(&sense, &ends[2 * k], &ends[2 * k + 1], e, true));
        ++k;
    }
    for (HALFEDGE_s* h : own) {
        pieces.push_back(along(&ends[2 * k], &ends[2 * k + 1], h));
        ++k;
    }
    for (HALFEDGE_s* h : opposite) {
        pieces.push_back(along(&ends[2 * k], &ends[2 * k + 1], h));
        ++k;
    }

    if (own_sp.count > 0) {
        if (!own_sp.one_surface) return 0;
        if (MOD_attach_geometry(as_node(face), own_sp.surface, 1) != MOD_done) return 0;
        reset_edge_tolerances(face);
        if (face_passes(face)) return 1;
        MOD_unattach_geometry(as_node(face), true);
        return 0;
    }

    int status = FIX_no_surface;
    node* candidates = FIX_surface_to_bounded(&status, n, pieces.data(), largest);
    int result = 0;
    switch (status) {
    case FIX_one_surface:
        result = candidates != nullptr && DS_node_type(candidates) == PE_SURF_nt ? 0 : 1;
        break;
    case FIX_several_surfaces: result = 3; break;
    case FIX_unchecked_single: result = 2; break;
    default: result = 0; break;
    }
    if (result == 0) return 0;
    int guard = 0;
    for (node* c = candidates; c != nullptr && guard < walk_limit; c = FIX_next_of(c), ++guard) {
        node* copy = GDS_copy_with_dependents(c, DS_permanent);
        if (MOD_attach_geometry(as_node(face), copy, 1) != MOD_done) {
            MOD_delete_unowned_geom(copy);
            continue;
        }
        reset_edge_tolerances(face);
        if (face_passes(face)) return result;
        MOD_unattach_geometry(as_node(face), true);
        MOD_delete_unowned_geom(copy);
    }
    return 0;
}

int LOP_fix_face(int* status, FACE_s* face, bool check)
{
    const DS_temp_scope frame;
    const int level = check ? 0 : 1;
    node* kept = nullptr;
    return ERR_protect(
        [&] {
            // The level stays set when the call returns, as a face
            // deletion leaves it: the caller's later local checks run at
            // the level this fix asked for.
            LOP__set_check_level(level);
            // The old surface waits aside: it goes back when capping fails
            // and is released only after a cap succeeded.
            if (face->surface != nullptr) {
                kept = face->surface;
                MOD_detach_keep_geometry(as_node(face), true);
            }
            const int capped = cap_face(face);
            if (capped == 0) {
                if (kept != nullptr) MOD_affix_geometry(as_node(face), kept, 1);
                return 0;
            }
            if (kept != nullptr && !used_by_a_face(kept)) MOD_delete_unowned_geom(kept);
            LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(faces, face);
            const int checked = LOP_check_face_list(faces, 0, 1, 1);
            LIS_free(faces);
            *status = checked == 0 ? 0 : checked == 1 ? 1 : 2;
            return capped;
        },
        [&](const ERR_record& failure) -> int {
            if (kept != nullptr && face->surface == nullptr) MOD_affix_geometry(as_node(face), kept, 1);
            if (failure.code == 12) return 0;
            // Passed on with its code, so that the caller can tell what failed.
            ERR_report(module_name, file_label, "LOP_fix_face", ERR_resignal, failure.code, "");
            return 0;
        });
}

void LOP__cap_bodies(LIST_s* results, LIST_s* face_lists, LIST_s* bodies, bool parent, bool check_now, int level)
{
    const int n = LIS_length(bodies);
    for (int i = 1; i <= n; ++i) {
        auto* body = reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i));
        for (SHELL_s* shell : shells_of(body))
            for (FACE_SET_s* set : LOP_fa_sets_of_class(as_node(shell), 1)) {
                auto* first = set->tag == nullptr ? nullptr : reinterpret_cast<FACE_s*>(set->tag->node);
                if (first != nullptr && first->surface == nullptr && cap_face(first) == 0) {
                    if (parent)
                        ERR_report(module_name, file_label, "LOP__cap_bodies", ERR_severe, 51,
                                   "failed to cap wound on parent");
                    else
                        ERR_report(module_name, file_label, "LOP__cap_bodies", ERR_severe, 53,
                                   "failed to cap wound on child");
                }
                if (!parent) EUL_set_body_type(body, EUL_solid_body);
            }
    }
    for (int i = 1; i <= n; ++i) {
        auto* body = reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i));
        for (int wound_class : {LOP_set_parent_wound, LOP_set_child_wound})
            for (FACE_SET_s* wound : wounds_of(body, wound_class)) {
                DS_free_any_ephemeral(wound, LOP_eph_he_set);
                auto* member = wound->tag == nullptr ? nullptr : reinterpret_cast<FACE_s*>(wound->tag->node);
                node* owner = member != nullptr ? as_node(member->shell) : nullptr;
                if (owner != nullptr) LOP_delete_fa_set(wound, owner);
            }
    }
    for (int i = 1; i <= n; ++i)
        collect_or_check(results, face_lists, reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i)), check_now, level);
}

void extend_segment_spines(FACE_SET_s* wound, const box& b)
{
    auto** surfaces = reinterpret_cast<node**>(wound->surfaces);
    const int n = wound->tag == nullptr ? 0 : wound->tag->class_;
    if (surfaces == nullptr) return;
    for (int i = 0; i < n; ++i) {
        node* s = surfaces[i];
        if (s == nullptr || DS_node_type(s) != BLENDED_EDGE_nt) continue;
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s);
        if (blend->spine == nullptr) continue;
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, blend->spine);
        CNS_extend_blend_spine(s, b);
        if (blend->spine == nullptr || DS_node_type(blend->spine) != INTERSECTION_nt || space.start != 2) continue;
        const double d = (space.range.high - space.range.low) * 0.01;
        node* spine = nullptr;
        if (CNS_blend_spine_range(&spine, s, vector{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, space.range.low + d,
                                  space.range.high - d, DS_permanent) &&
            spine != nullptr) {
            node* old = blend->spine;
            blend->spine = spine;
            MOD_delete_unowned_geom(old);
        }
    }
}

void LOP__grow_bodies(LIST_s* results, LIST_s* face_lists, LIST_s* bodies, const box& b, int heal, bool check_now,
                      int level)
{
    for (int i = 1; i <= LIS_length(bodies); ++i) {
        auto* body = reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i));
        const std::vector<FACE_SET_s*> wounds = wounds_of(body, LOP_set_parent_wound);
        for (FACE_SET_s* w : wounds) {
            LOP__segment_circuit(w, 0, false);
            extend_segment_spines(w, b);
        }
        for (FACE_SET_s* w : wounds) clear_segment_links(w);
        LOP__grow_over_holes_on_body(body, LOP_set_parent_wound, b, heal);
        collect_or_check(results, face_lists, body, check_now, level);
    }
}

void LOP__grow_children(LIST_s* results, LIST_s* face_lists, LIST_s* bodies, const box& b, int side, bool check_now,
                        int level)
{
    for (int i = 1; i <= LIS_length(bodies); ++i) {
        auto* body = reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i));
        EUL_set_body_type(body, EUL_solid_body);
        const std::vector<FACE_SET_s*> wounds = wounds_of(body, LOP_set_child_wound);
        for (FACE_SET_s* w : wounds) {
            LOP__segment_circuit(w, side, false);
            extend_segment_spines(w, b);
        }
        for (FACE_SET_s* w : wounds) clear_segment_links(w);
        LOP__grow_over_holes_on_body(body, LOP_set_child_wound, b, 1);
    }
    for (int i = 1; i <= LIS_length(bodies); ++i)
        collect_or_check(results, face_lists, reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i)), check_now, level);
}

void LOP__grow_parents_and_children(LIST_s* parent_results, LIST_s* child_results, LIST_s* parent_lists,
                                    LIST_s* child_lists, LIST_s* parents, LIST_s* children, const box& b,
                                    bool check_now, int level)
{
    for (int i = 1; i <= LIS_length(parents); ++i)
        for (FACE_SET_s* w : wounds_of(reinterpret_cast<BODY_s*>(LIS_pointer_at(parents, i)), LOP_set_parent_wound)) {
            LOP__segment_circuit(w, 0, true);
            extend_segment_spines(w, b);
        }
    for (int i = 1; i <= LIS_length(children); ++i)
        for (FACE_SET_s* w : wounds_of(reinterpret_cast<BODY_s*>(LIS_pointer_at(children, i)), LOP_set_child_wound))
            clear_segment_links(w);
    for (int i = 1; i <= LIS_length(parents); ++i) {
        auto* body = reinterpret_cast<BODY_s*>(LIS_pointer_at(parents, i));
        LOP__grow_over_holes_on_body(body, LOP_set_parent_wound, b, 1);
        collect_or_check(parent_results, parent_lists, body, check_now, level);
    }
    for (int i = 1; i <= LIS_length(children); ++i) {
        auto* body = reinterpret_cast<BODY_s*>(LIS_pointer_at(children, i));
        EUL_set_body_type(body, EUL_solid_body);
        LOP__grow_over_holes_on_body(body, LOP_set_child_wound, b, 1);
        collect_or_check(child_results, child_lists, body, check_now, level);
    }
}
