// Splitting vertices on a sheet's boundary (file label
// "LOP_OFFSET_SHEET_VX"). At a vertex where one interior edge of a sheet
// meets two boundary edges, the hits recorded on the boundary halfedges are
// accepted when one fits every new surface; otherwise the vertex is split
// by a new edge along the interior edge's new curve, each boundary edge
// ending at its own hit, or, when the hits do not lie on that curve, the
// other edges' curves are lengthened for the caller to intersect again.
//
// Invariants: a face without surface marks the outside of the sheet; a call
// makes at most one split; when curves were lengthened instead, `finished`
// is clear and every hit list round the vertex is emptied.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

// Settles the new position of a three-edge vertex by trying the cheapest answer first.
// LOP__process_sheet_bdry_vx checks the vertex, then tests recorded hits as a single point, at the
// vertex's own tolerance and then at a larger optional one. When no shared point is accepted, it
// hands over to split_sht_bdry_vx, which orders the hits along the interior edge's new curve and
// either splits the vertex or lengthens curves. The two share their state through trial data held
// on vertices, edges and halfedges: hits and curves are read from it, and chosen points and the
// new edge's curve are written back to it.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_SHEET_VX";


// A vertex without its own tolerance counts as having half the session's linear resolution, so
// callers get a usable number, not NULL_DOUBLE.
double vertex_tolerance(const VERTEX_s* v)
{
    return v->tolerance != NULL_DOUBLE ? v->tolerance : RES_session_linear() / 2;
}

// Steps to the next halfedge round the same vertex by way of the forward link's partner.
// prev_round undoes this step, and both pass null through, so calls can be chained without tests.
HALFEDGE_s* next_round(const HALFEDGE_s* h) { return h != nullptr && h->forward != nullptr ? h->forward->other : nullptr; }
HALFEDGE_s* prev_round(const HALFEDGE_s* h) { return h != nullptr && h->other != nullptr ? h->other->backward : nullptr; }

bool without_surface(const HALFEDGE_s* h)
{
    return h == nullptr || h->loop == nullptr || h->loop->face == nullptr || h->loop->face->surface == nullptr;
}

// A halfedge of a boundary edge: its face or its partner's has no surface.
bool on_boundary_edge(const HALFEDGE_s* h) { return without_surface(h) || without_surface(h->other); }

node* temporary_point(vector p) { return LOP_as_node(EUL_create_point(p, DS_temporary)); }

node* trial_curve_of(const node* entity)
{
    const LOP_trial_record* r = entity != nullptr ? LOP_get_trial_data(entity) : nullptr;
    return r != nullptr ? r->geometry : nullptr;
}

// Drops a point orthogonally onto the curve, starting from an estimated parameter. False means
// there was no curve, no estimate or no convergence; callers then treat the point as having no
// place on the curve.
bool relax_onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    int code = 0;
    if (curve == nullptr || REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    if (!REL_to_curve(out, &code, REL_orthogonal, &estimate, 0)) return false;
    out->curve = curve;
    // The parameter is blanked so that the one stored is worked out afresh from the relaxed
    // position.
    out->t = NULL_DOUBLE;
    QCU_parameterise_cvec(out, 0);
    return true;
}

// Slot 0 holds the far end of the interior edge and slot i + 1 the first hit of hs[i]. A null
// position means nothing was recorded, as for the interior halfedge itself.
struct slot {
    vector position = null_vector;
    cvec relaxed{};
    bool has_relaxed = false;
};

// Lengthens the curve at both ends by a tenth and widens its surface.
void lengthen(node* curve)
{
    if (curve == nullptr) return;
    LOP__extend_sp_curve(curve, 0.1, NULL_INT);
    LOP_extend_surface_under_sp_curve(curve);
}

}  // namespace

// Returns 1 only when no interior halfedge is found, otherwise 0. A 0 with `finished` set covers
// both a completed split and the case where no leading halfedge could be chosen and nothing was
// changed.
int split_sht_bdry_vx(bool* finished, HALFEDGE_s** extended, replace_data* rd, HALFEDGE_s* he)
{
    constexpr const char* routine = "split_sht_bdry_vx";
    *finished = true;
    VERTEX_s* v = he->vertex;
    HALFEDGE_s* hs[3] = {he, next_round(he), nullptr};
    hs[2] = next_round(hs[1]);
    HALFEDGE_s* interior = nullptr;
    // The interior halfedge is recognised by having no hits, so the caller must already have made
    // sure that the boundary halfedges have some.
    for (HALFEDGE_s* h : hs)
        if (h != nullptr && LOP_trial_cvec_entries(h).empty()) interior = h;
    if (interior == nullptr || interior->edge == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "No interior halfedge");
        return 1;
    }
    EDGE_s* interior_edge = interior->edge;
    // The edge's own trial curve is preferred, then that of its first halfedge, then that of the
    // partner. `second_curve` is filled only when the curve came from the first halfedge and the
    // partner has one too; `reversed` records that only the partner had one.
    node* curve = trial_curve_of(LOP_as_node(interior_edge));
    node* second_curve = nullptr;
    bool reversed = false;
    HALFEDGE_s* lead_he = interior_edge->halfedge;
    if (curve == nullptr && lead_he != nullptr) {
        curve = trial_curve_of(LOP_as_node(lead_he));
        if (curve != nullptr && lead_he->other != nullptr) second_curve = trial_curve_of(LOP_as_node(lead_he->other));
        if (curve == nullptr && lead_he->other != nullptr) {
            curve = trial_curve_of(LOP_as_node(lead_he->other));
            reversed = curve != nullptr;
        }
    }
    if (curve == nullptr)
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "No new curve available for ICS sheet boundary splitting method");
    curve = LOP_basis_curve(curve);
    if (second_curve != nullptr) second_curve = LOP_basis_curve(second_curve);

    // The far point and the first hit of each halfedge, placed on the
    // interior curve.
    slot slots[4];
    VERTEX_s* far = interior->other != nullptr ? interior->other->vertex : nullptr;
    if (far != nullptr) {
        const node* t = trial_curve_of(LOP_as_node(far));
        if (t != nullptr && DS_node_type(t) == POINT_nt)
            slots[0].position = reinterpret_cast<const POINT_s*>(t)->pvec;
        else if (far->point != nullptr)
            slots[0].position = far->point->pvec;
    }
    // `all_relaxed` allows ordering along the curve and `usable` allows the fallback by distance.
    // A missing far point or a null first hit rules out both, while a point that merely fails to
    // relax rules out only the first.
    bool all_relaxed = true, usable = true;
    if (vector_is_null(slots[0].position)) all_relaxed = usable = false;
    for (int i = 0; i < 3; ++i) {
        const std::vector<LOP_trial_cvec*> entries = hs[i] != nullptr ? LOP_trial_cvec_entries(hs[i]) : std::vector<LOP_trial_cvec*>{};
        if (entries.empty()) continue;
        slots[i + 1].position = entries[0]->cv.pvec;
        if (vector_is_null(slots[i + 1].position)) all_relaxed = usable = false;
    }
    for (slot& s : slots) {
        if (vector_is_null(s.position)) continue;
        s.has_relaxed = relax_onto_curve(&s.relaxed, curve, s.position);
        if (!s.has_relaxed) all_relaxed = false;
    }

    // The leading boundary halfedge: the first met from the far point.
    int leading = -1;
    if (all_relaxed) {
        int first = -1;
        for (int i = 1; i <= 3 && first < 0; ++i)
            if (slots[i].has_relaxed) first = i;
        if (first > 0) {
            bool flipped = false;
            // On a curve that is not periodic, a failed check of the piece from far point to first
            // hit is taken to mean that the curve runs the other way. On a periodic curve either
            // direction gives an arc, so the senses decide: with `reversed` set and he->sense '+',
            // the curve is flipped; with `reversed` set and '-', it is not.
            if (QCU_classify_curve(curve) != QCU_periodic) {
                const cvec a = slots[0].relaxed, b = slots[first].relaxed;
                if (GCH_check_handler(module_name, routine, [&] { return GCH_check_bounded_curve(a, b); }) != 0)
                    flipped = true;
            } else if (reversed != (he->sense != '+')) {
                flipped = true;
            }
            // This changes the shared curve itself, so every path from here must reach the second
            // flip below.
            if (flipped) GDS_flip_sense(curve);
            // Positions are parameterised again because the earlier parameters belong to the
            // curve's sense before any flip. `slot_of` leads back from the packed index to the
            // slot: with hs[1] interior, slots 0, 1 and 3 are packed and `slot_of` is {0, 1, 3}.
            std::vector<cvec> copies;
            std::vector<int> slot_of;
            for (int i = 0; i <= 3; ++i)
                if (slots[i].has_relaxed) {
                    cvec c{curve, slots[i].relaxed.pvec, NULL_DOUBLE};
                    QCU_parameterise_cvec(&c, 0);
                    copies.push_back(c);
                    slot_of.push_back(i);
                }
            // Addresses are taken only once `copies` is full, since growing the vector could move
            // its elements.
            std::vector<cvec*> pointers;
            for (cvec& c : copies) pointers.push_back(&c);
            std::vector<int> order(copies.size(), -1);
            int count = 0;
            cvec start = copies[0];
            cvec end{curve, slots[first].relaxed.pvec, NULL_DOUBLE};
            QCU_parameterise_cvec(&end, 0);
            if (QCU_cvecs_order_on_b_curve(&count, order.data(), &start, &end, pointers.data(),
                                           static_cast<int>(pointers.size())) == 0)
                for (int i = 0; i < count; ++i)
                    if (order[i] == 0 && count > 1) {
                        const int following = order[(i + 1) % count];
                        if (following > 0) leading = slot_of[following] - 1;
                        break;
                    }
            // Puts the curve back in its original sense, as it may yet become the new edge's
            // curve.
            if (flipped) GDS_flip_sense(curve);
        }
    } else if (usable) {
        // Without an order along the curve, the hit nearest the far point leads. On equal
        // distances the earlier halfedge is kept.
        double best = NULL_DOUBLE;
        for (int i = 1; i <= 3; ++i) {
            if (vector_is_null(slots[i].position)) continue;
            const vector p = slots[i].has_relaxed ? slots[i].relaxed.pvec : slots[i].position;
            const double d = LOP_snapped_distance(p, slots[0].position);
            if (best == NULL_DOUBLE || d < best) {
                best = d;
                leading = i - 1;
            }
        }
    }
    if (leading < 0 || hs[leading] == nullptr || hs[leading] == interior) return 0;

    HALFEDGE_s* lead = hs[leading];
    // The trailing halfedge is the other boundary one, neither interior nor leading.
    HALFEDGE_s* trail = he;
    for (int i = 0; i < 3; ++i)
        if (hs[i] != nullptr && hs[i] != interior && hs[i] != lead) {
            trail = hs[i];
            break;
        }
    int trail_slot = 0;
    for (int i = 0; i < 3; ++i)
        if (hs[i] == trail) trail_slot = i + 1;
    const vector lead_point = slots[leading + 1].position;
    const vector trail_point = trail_slot > 0 ? slots[trail_slot].position : null_vector;
    const double vtol = vertex_tolerance(v);
    const double option = LOP_tolerance_option(rd);
    // With a vertex tolerance of 0.01 and an option of 0.05 the test uses 0.05, plus half the
    // linear resolution; without an option it uses 0.01 plus that half.
    const double tol = std::max(vtol, option != NULL_DOUBLE ? option : vtol) + RES_linear() / 2;
    cvec on{};
    const bool both_on = !vector_is_null(lead_point) && !vector_is_null(trail_point) &&
                         COI_pvec_curve_apprx(&on, lead_point, curve, tol, false) &&
                         COI_pvec_curve_apprx(&on, trail_point, curve, tol, false);
    if (both_on) {
        HALFEDGE_s* made = EUL_split_vertex(prev_round(trail), trail);
        VERTEX_s* new_vertex = made->vertex;
        // The new vertex starts at the old vertex's present point, so the new edge has no length
        // in the current model. The two hits are stored only as trial geometry: `v` takes the
        // leading one and the new vertex the trailing one.
        MOD_attach_geometry(LOP_as_node(new_vertex), GDS_plagiarize(temporary_point(v->point->pvec), DS_permanent), 1);
        LOP_set_trial_geom(LOP_as_node(v), temporary_point(lead_point));
        LOP_set_trial_geom(LOP_as_node(new_vertex), temporary_point(trail_point));
        if (v->tolerance != NULL_DOUBLE) {
            MOD_set_vertex_tol(new_vertex, vtol);
            log_split_change(LOP_as_node(new_vertex));
        }
        // Insertion is tried first without a reference halfedge, and again with `he` only if that
        // fails.
        bool interior_flag = false;
        if (!insert_new_hes(&interior_flag, made, nullptr) && !insert_new_hes(&interior_flag, made, he))
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "New edge was not inserted");
        node* new_curve = curve;
        // With a curve on each side, the new edge takes the one lying on the surface of the new
        // halfedge's face, or of its partner's face when the first is outside the sheet.
        if (second_curve != nullptr) {
            const FACE_s* face = made->loop != nullptr ? made->loop->face : nullptr;
            node* surface = face != nullptr ? face->surface : nullptr;
            if (surface == nullptr && made->other != nullptr && made->other->loop != nullptr)
                surface = made->other->loop->face->surface;
            const bool sp_on_face = DS_node_type(curve) == SP_CURVE_nt &&
                                    reinterpret_cast<SP_CURVE_s*>(curve)->surface == surface;
            if (!sp_on_face) new_curve = second_curve;
        }
        LOP_set_edge_trial_curve(made->edge, new_curve);
        return 0;
    }

    // The hits are off the interior curve: lengthen the other curves.
    *finished = false;
    // The limit ends the walk even if the chain of halfedges at the vertex does not end in null.
    int guard = 0;
    for (HALFEDGE_s* h = v->halfedge; h != nullptr && guard < 1000; h = h->next_at_vx, ++guard) {
        EDGE_s* edge = h->edge;
        if (edge == nullptr || edge == interior_edge) continue;
        // Curves are looked for on the edge first, then on its halfedges, each of which is
        // lengthened. Only when neither has a trial curve is the edge's present curve used.
        if (node* c = trial_curve_of(LOP_as_node(edge))) {
            lengthen(c);
        } else {
            bool any = false;
            for (HALFEDGE_s* r : EUL__ring_of(edge))
                if (node* c2 = trial_curve_of(LOP_as_node(r))) {
                    lengthen(c2);
                    any = true;
                }
            if (!any) {
                node* own = edge->curve;
                if (own == nullptr && edge->halfedge != nullptr) own = edge->halfedge->curve;
                if (own == nullptr && edge->halfedge != nullptr && edge->halfedge->other != nullptr)
                    own = edge->halfedge->other->curve;
                lengthen(own);
            }
        }
        // Tells the caller which edge besides he's own was lengthened; if several qualify, the
        // last one visited stands.
        if (edge != he->edge) *extended = edge->halfedge;
    }
    return 0;
}

// Returns 1 when the vertex is not of the kind handled here, otherwise 0, even if no point was
// accepted. `finished` is written only by the split routine, so the caller must give it a value
// before the call.
int LOP__process_sheet_bdry_vx(bool* finished, HALFEDGE_s** extended, replace_data* rd, HALFEDGE_s* he,
                               node** surfaces, int n_surfaces, box b)
{
    constexpr const char* routine = "LOP__process_sheet_bdry_vx";
    VERTEX_s* v = he->vertex;
    const int n_edges = LOP_n_edges_at_he_vertex(he);
    if (n_edges != 3) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Vertex does not have 3 edges ($d)", n_edges);
        return 1;
    }
    const std::vector<HALFEDGE_s*> round = LOP_halfedges_round_vertex(v, true);
    // Sectors outside the sheet are taken off the number of surfaces. Three surfaces with one
    // outside sector leave the required 2; three with none outside are refused.
    int count = n_surfaces;
    for (HALFEDGE_s* h : round)
        if (without_surface(h)) --count;
    if (count != 2) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Insufficient surfaces ($d) at vertex", count);
        return 1;
    }
    const double vtol = vertex_tolerance(v);
    const double option = LOP_tolerance_option(rd);
    // Set only when the option really exceeds the vertex tolerance; NULL_DOUBLE switches off each
    // second try below.
    const double larger = option != NULL_DOUBLE && option > vtol ? option : NULL_DOUBLE;
    const auto fits = [&](node* point, double tol) {
        return test_vx_point(v, reinterpret_cast<POINT_s*>(point), surfaces, n_surfaces, b, tol);
    };

    // A boundary halfedge without hits: only the recorded points are tried.
    if (std::any_of(round.begin(), round.end(),
                    [](HALFEDGE_s* h) { return on_boundary_edge(h) && LIS_length(LOP_trial_cvec_list(h, false)) == 0; })) {
        for (HALFEDGE_s* h : round)
            for (LOP_trial_cvec* e : LOP_trial_cvec_entries(h)) {
                if (vector_is_null(e->cv.pvec)) continue;
                node* point = temporary_point(e->cv.pvec);
                if (fits(point, vtol)) {
                    LOP_set_trial_geom(LOP_as_node(v), point);
                    return 0;
                }
                // The larger tolerance comes second, so that the vertex's tolerance is raised only
                // for a point that fails at its present value.
                if (larger != NULL_DOUBLE && fits(point, larger)) {
                    MOD_set_vertex_tol(v, larger);
                    LOP_set_trial_geom(LOP_as_node(v), point);
                    return 0;
                }
            }
        return 0;
    }

    // The first hits of the first two halfedges with hits.
    std::vector<vector> firsts;
    for (HALFEDGE_s* h : round) {
        const std::vector<LOP_trial_cvec*> entries = LOP_trial_cvec_entries(h);
        if (!entries.empty() && firsts.size() < 2) firsts.push_back(entries[0]->cv.pvec);
    }
    if (firsts.size() == 2 && !vector_is_null(firsts[0]) && !vector_is_null(firsts[1])) {
        const double d = LOP_snapped_distance(firsts[0], firsts[1]);
        // Two hits can share one vertex when they are no more than twice the tolerance apart. With
        // tolerances 0.01 and 0.05, a gap of 0.015 is tight, 0.08 is only loose, and 0.12 goes on
        // to the split.
        const bool tight = d <= 2 * vtol;
        const bool loose = larger != NULL_DOUBLE ? d <= 2 * larger : tight;
        if (tight || loose) {
            vector p1 = null_vector, p2 = null_vector;
            node* candidate = nullptr;
            // The search stops at the first hit that fits at the vertex's own tolerance; meanwhile
            // `p2` keeps the first that fits only at the larger one.
            for (const vector& p : firsts) {
                if (!vector_is_null(p1)) break;
                node* point = temporary_point(p);
                if (tight && fits(point, vtol)) {
                    p1 = p;
                    candidate = point;
                    if (larger != NULL_DOUBLE) p2 = p;
                } else if (vector_is_null(p2) && larger != NULL_DOUBLE && fits(point, larger)) {
                    p2 = p;
                }
            }
            if (tight && candidate != nullptr) {
                LOP_set_trial_geom(LOP_as_node(v), candidate);
                return 0;
            }
            if (loose && !vector_is_null(p2)) {
                MOD_set_vertex_tol(v, larger);
                LOP_set_trial_geom(LOP_as_node(v), temporary_point(p2));
                return 0;
            }
        }
    }
    const int result = split_sht_bdry_vx(finished, extended, rd, he);
    // The recorded hits were found on the curves before lengthening, so they are dropped to keep
    // them from mixing with those of the next intersection.
    if (!*finished)
        for (HALFEDGE_s* h : round)
            if (LIST_s* list = LOP_trial_cvec_list(h, false)) LIS_clear(list);
    return result;
}
