// Curing faces that failed the face check after replacement (file label
// "LOP_POST_REPLACE"): exact edges whose curves lie off the face's surface
// are made tolerant, trying a short ladder of tolerances.
//
// Invariants: an edge is made tolerant only with a positive tolerance, so
// an operation given no tolerance cures nothing; a refused try leaves the
// edge as it was (`MOD_set_edge_tol` undoes itself); a face leaves the error
// topology only when every edge that needed curing was cured.
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/mod.h"

namespace {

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
