// The repair after face replacement (file label "LOP_POST_REPLACE"): faces
// that failed the face check are first cured by making their exact edges
// tolerant (a short ladder of tolerances), then the repair phases run in
// order, the part's data structure is checked, invalid faces go, split-off
// faces are settled and the faces the repair made are reported.
//
// Invariants: an edge is made tolerant only with a positive tolerance, so
// an operation given no tolerance cures nothing; a refused try leaves the
// edge as it was (`MOD_set_edge_tol` undoes itself); a face leaves the error
// topology only when every edge that needed curing was cured. The repair's
// four phase lists and the loop data of every reported face are freed on
// every return; a failed repair leaves `state` 17 and keeps what the phases
// did to the body.
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/tch.h"
#include "kernel/geometry/qsu.h"
#include "kernel/local_ops/mdu.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_POST_REPLACE";

thread_local LOP_repair_phase_hook phase_hook = nullptr;

void starting(int phase)
{
    if (phase_hook != nullptr) phase_hook(phase);
}

// Makes the edge tolerant: first at the tolerance it needs when that is at
// most half the operation's, then at half, one, two and four times it.
static bool __cure_edge(EDGE_s* edge, double tolerance)
{
    std::vector<double> tries;
    double needed = 0;
    if (MOD_edge_tol_needed(&needed, edge) == 7 && needed > 0 && needed <= tolerance / 2) tries.push_back(needed);
    for (double factor : {0.5, 1.0, 2.0, 4.0}) tries.push_back(tolerance * factor);
    for (double t : tries)
        if (MOD_set_edge_tol(nullptr, edge, t, true, true, false) == 7) return true;
    return false;
}

// Removes the face's tag (its original one when it has a stored tag) from
// the error topology.
static void __forget_face(replace_data* rd, FACE_s* face)
{
    if (rd->err_topol == nullptr) return;
    const auto* stored = static_cast<const int*>(DS_find_ephemeral(face, LOP_eph_stored_tag));
    const int tag = stored != nullptr ? *stored : DS_tag_of_node(reinterpret_cast<node*>(face));
    for (int i = LIS_length(rd->err_topol); i >= 1; --i) {
        int entry = 0;
        LIS_get_entries(&entry, rd->err_topol, i, 1);
        if (entry == tag) LIS_delete_entries(rd->err_topol, i, 1);
    }
}

}  // namespace

bool LOP__cure_failed_faces(replace_data* rd, LIST_s* failures, LIST_s* results)
{
    // A null or non-positive tolerance gives nothing to try: no edge is
    // made tolerant and the faces stay uncured.
    if (rd->tolerance == NULL_DOUBLE || !(rd->tolerance > 0)) return false;
    bool changed = false;
    int face_index = 0;
    for (int i = 1; i <= LIS_length(failures); ++i) {
        node* entry = LIS_pointer_at(failures, i);
        if (entry == nullptr || DS_node_type(entry) != FACE_nt) continue;
        ++face_index;
        int code = 0;
        if (results == nullptr || face_index > LIS_length(results)) continue;
        LIS_get_entries(&code, results, face_index, 1);
        if (code != 6 && code != 9) continue;
        auto* face = reinterpret_cast<FACE_s*>(entry);
        if (face->surface == nullptr) continue;
        bool all_cured = true;
        for (LOOP_s* l : QTP__face_loops(face))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                EDGE_s* edge = h->edge;
                if (edge == nullptr || edge->tolerance != NULL_DOUBLE) continue;
                bool sense = true;
                cvec start{}, end{};
                QTP_bcurve_of_halfedge(&sense, &start, &end, h, true);
                if (COI_cvecs_surface_apprx(&start, &end, face->surface)) continue;
                if (__cure_edge(edge, rd->tolerance))
                    changed = true;
                else
                    all_cured = false;
            }
        if (all_cured) __forget_face(rd, face);
    }
    return changed;
}

// ---------------------------------------------------------------------------
// The repair driver
// ---------------------------------------------------------------------------

std::vector<SHELL_s*> LOP_shells_to_walk(BODY_s* body)
{
    std::vector<SHELL_s*> out;
    int guard = 0;
    for (REGION_s* r = body->region; r != nullptr && ++guard < 1000000; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && ++guard < 1000000; sh = sh->next)
            if (sh->face != nullptr || sh->front_face == nullptr) out.push_back(sh);
    return out;
}

namespace {

// Chains of class-99 records and of their source faces are walked at most
// this far; a longer chain is corrupt.
constexpr int chain_limit = 10000;

// Whether the face stands on a surface that cannot hold a face bounded by
// a single hole: a plane, cylinder or cone, or another surface but a sphere
// or torus that is not periodic in both directions.
static bool __needs_outer_boundary(FACE_s* face)
{
    node* surface = LOP_as_node(face->surface);
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt: return true;
    case SPHERE_nt:
    case TORUS_nt: return false;
    default: {
        QSU_p_space_info info{};
        QSU_p_space_data(&info, surface);
        return info.u_start != QSU_periodic || info.v_start != QSU_periodic;
    }
    }
}

// The face's class-99 record, made when it has none, with its failed byte
// set.
static void __mark_face_failed(FACE_s* face)
{
    LOP_split_face* record = nullptr;
    if (!LOP__find_split_face(&record, LOP_as_node(face))) {
        LOP__add_to_split_face_list(DS_tag_of_node(face), nullptr, face);
        LOP__find_split_face(&record, LOP_as_node(face));
    }
    if (record != nullptr) record->failed = 1;
}

// Every face of a changed body must still be bounded: on a surface that
// needs an outer boundary, a face without loops, or with one loop that is
// a hole, fails (and is marked failed). False when the part check or a
// face fails.
static bool __changed_body_is_sound(BODY_s* body, const replace_data* rd)
{
    if (TCH_check_part(LOP_as_node(body), rd->kind != 5, false) != 0) return false;
    bool sound = true;
    for (FACE_s* face : LOP_faces_of_body(body)) {
        if (face->surface == nullptr || !__needs_outer_boundary(face)) continue;
        const std::vector<LOOP_s*> loops = QTP__face_loops(face);
        if (loops.size() > 1 || (loops.size() == 1 && QTP_loop_type(loops[0], false) != QTP_loop_simple_negative))
            continue;
        __mark_face_failed(face);
        sound = false;
    }
    return sound;
}

// The face the class-99 record's face came from, or the face itself when
// that one is gone.
static FACE_s* __source_face(FACE_s* face, const LOP_split_face* record)
{
    FACE_s* source = LOP_live_face(record->old_face);
    return source != nullptr ? source : face;
}

// The original tag of the first face along the chain of source faces from
// `face` that carries one; 0 when none does.
static int __original_tag_along_chain(FACE_s* face)
{
    FACE_s* f = face;
    for (int step = 0; f != nullptr && step < chain_limit; ++step) {
        if (const auto* stored = static_cast<const int*>(DS_find_ephemeral(f, LOP_eph_stored_tag))) return *stored;
        LOP_split_face* record = nullptr;
        if (!LOP__find_split_face(&record, LOP_as_node(f)) || record->old_face == DS_tag_of_node(f)) return 0;
        f = LOP_live_face(record->old_face);
    }
    return 0;
}

static void __free_loop_data(FACE_s* face)
{
    DS_free_any_ephemeral(face, LOP_eph_face_loop_data);
    for (LOOP_s* l : QTP__face_loops(face)) DS_free_any_ephemeral(l, LOP_eph_loop_data);
}

// Regroups the shells of a changed solid into regions and makes every
// walked shell's region solid.
static void __sort_regions(LOP_prr_record* prr)
{
    {
        LOP_general_body_scope general(prr);
        std::vector<SHELL_s*> shells;
        int guard = 0;
        for (REGION_s* r = prr->body->region; r != nullptr && ++guard < 1000000; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr && ++guard < 1000000; sh = sh->next) shells.push_back(sh);
        if (!shells.empty()) MDU_sort_shell_regions(shells.data(), static_cast<int>(shells.size()));
    }
    for (SHELL_s* sh : LOP_shells_to_walk(prr->body))
        if (sh->region != nullptr && sh->region->type != 'S') EUL_set_region_type(sh->region, true);
}

// Appends the faces the repair made (class-99 records naming another face)
// to the working lists, giving each an original tag from its chain, and
// frees the loop data of those faces and of the working faces.
static void __report_new_faces(LOP_prr_record* prr)
{
    for (FACE_s* face : LOP_faces_of_body(prr->body)) {
        LOP_split_face* record = nullptr;
        if (!LOP__find_split_face(&record, LOP_as_node(face)) || record->old_face == DS_tag_of_node(face)) continue;
        if (!LIS_holds_pointer(prr->faces, face)) {
            LIS_append_pointer(prr->faces, face);
            if (prr->face_tags != nullptr) LIS_append_integer(prr->face_tags, DS_tag_of_node(face));
        }
        if (DS_find_ephemeral(face, LOP_eph_stored_tag) == nullptr) {
            if (const int tag = __original_tag_along_chain(face); tag != 0) {
                auto* stored = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
                *stored = tag;
                DS_attach_ephemeral(face, stored, LOP_eph_stored_tag);
            }
        }
        __free_loop_data(face);
    }
    for (int i = 1; i <= LIS_length(prr->faces); ++i) {
        node* f = LIS_pointer_at(prr->faces, i);
        if (f != nullptr && DS_validate(f, FACE_nt)) __free_loop_data(reinterpret_cast<FACE_s*>(f));
    }
}

static void __merge_listed_vertices(LIST_s* vertices)
{
    const std::vector<int> tags = LOP_tags_of(vertices);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        node* vx = DS_node_of_tag(tags[i]);
        if (vx == nullptr || !DS_validate(vx, VERTEX_nt)) {
            ERR_report(module_name, file_label, "LOP__post_replace_repair", ERR_warning, 0,
                       "dissappeared vx $d = $node", static_cast<int>(i + 1), vx);
            continue;
        }
        LOP_merge_vertex(reinterpret_cast<VERTEX_s*>(vx));
    }
}

}  // namespace

LOP_repair_phase_hook LOP_set_repair_phase_hook(LOP_repair_phase_hook hook)
{
    const LOP_repair_phase_hook previous = phase_hook;
    phase_hook = hook;
    return previous;
}

bool LOP__post_replace_repair(unsigned char* changed, replace_data* rd, LIST_s* faces, LIST_s* face_tags, BODY_s* body,
                              LIST_s* failures, LIST_s* failure_tags, LIST_s* results, LIST_s* points)
{
    (void)failure_tags;
    (void)points;
    LOP_prr_record prr{};
    prr.operation = rd;
    prr.body = body;
    prr.body_type = static_cast<int>(body->body_type);
    prr.faces = faces;
    prr.face_tags = face_tags;
    prr.glued_faces = LIS_create(LIS_tag_type, LIS_temporary);
    prr.invalid_loop_faces = LIS_create(LIS_tag_type, LIS_temporary);
    prr.collapsed_loop_faces = LIS_create(LIS_tag_type, LIS_temporary);
    prr.merge_vertices = LIS_create(LIS_tag_type, LIS_temporary);
    prr.sort_regions = rd->sort_regions;
    struct lists_freed {
        LOP_prr_record& prr;
        ~lists_freed()
        {
            for (LIST_s* l : {prr.glued_faces, prr.invalid_loop_faces, prr.collapsed_loop_faces, prr.merge_vertices})
                LIS_free(l);
        }
    } freed{prr};

    if (rd->state == 17) {
        starting(LOP_repair_cure);
        if (LOP__cure_failed_faces(rd, failures, results)) prr.changed = 1;
    }

    // The phases regions are deleted by search in; none keeps its regions.
    constexpr bool keep_regions = false;
    const bool phases = (starting(LOP_repair_loop_data), LOP__prr_init_loop_data(&prr) != 0) &&
                        (starting(LOP_repair_twists), LOP__prr_repair_twists(&prr)) &&
                        (starting(LOP_repair_clashes), LOP__prr_clash_faces(&prr, keep_regions)) &&
                        (starting(LOP_repair_invalid_loops),
                         LOP__prr_phase_3(&prr, prr.invalid_loop_faces, keep_regions));
    if (prr.changed) LOP__prr_check_loops(&prr, true);

    const bool check_flag = (prr.changed && prr.sort_regions) || rd->kind == 5;
    bool succeeded = false;
    starting(LOP_repair_part_check);
    if (TCH_check_part(LOP_as_node(body), !check_flag, false) == 0) {
        starting(LOP_repair_invalid_faces);
        const bool deleted = LOP__prr_delete_invalid_faces(&prr);
        succeeded = deleted && (phases || prr.changed);
        if (TCH_check_part(LOP_as_node(body), !check_flag, false) != 0) succeeded = false;
    }
    if (succeeded) {
        starting(LOP_repair_split_faces);
        succeeded = LOP__prr_phase_5(&prr);
        if (succeeded && check_flag && rd->kind != 5 && prr.body_type != EUL_sheet_body) __sort_regions(&prr);
    }
    if (succeeded && prr.changed) {
        starting(LOP_repair_sound_check);
        if (!__changed_body_is_sound(body, rd)) succeeded = false;
    }

    if (!succeeded) {
        rd->state = 17;
        for (FACE_s* face : LOP_faces_of_body(body)) {
            LOP_split_face* record = nullptr;
            if (LOP__find_split_face(&record, LOP_as_node(face)) && record->failed)
                LOP__add_err_topol(rd, LOP_as_node(__source_face(face, record)), 17);
        }
    }
    __report_new_faces(&prr);
    if (succeeded) __merge_listed_vertices(prr.merge_vertices);
    *changed = prr.changed;
    return succeeded;
}
