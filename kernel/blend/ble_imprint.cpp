// The blend imprint: every boundary of every blend goes into the body as
// edges before the sheets are twinned with them. Intervals that lie in a
// face are chained to it and the face is imprinted once in one go; the
// kinds near a blend end (face extensions, merges, sheet edges) are kept and
// imprinted one by one by vertex type afterwards. Then the edges the general
// imprint left for removal go, blend records whose halfedges were replaced
// follow the replacements, and the tolerances of imprinted edges and
// vertices at blend ends are settled.
//
// Kept true: the list of blended halfedges keeps its length and stays
// aligned with the list of blend records (a dead entry is overwritten in
// place, never removed); a face is imprinted at most once; every walk over
// records and loops is bounded. Imprint failures of the general imprint
// unwind with code 151, which the blend fix catches.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/model/ass.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_IMPRINT";
constexpr int chain_limit = 100000;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }

// An interval kept for the direct imprint by vertex type.
struct deferred_entry {
    HALFEDGE_s* he;
    BLE_interval* interval;
    bool xbb;
};

double tolerance_or_half_precision(double t) { return t == NULL_DOUBLE ? 0.5 * RES_session_linear() : t; }

// The face to imprint for one interval of H's blend, or null when the
// interval is kept for the direct imprint or has nothing to imprint.
FACE_s* sort_imprint_interval(std::vector<deferred_entry>& deferred, FACE_s* face, bool xbb, BLE_interval* B,
                              HALFEDGE_s* H, BLE_segment*)
{
    switch (B->type) {
    case BLE_in_face:
    case BLE_pnt_face:
        if (B->imp != nullptr && face != nullptr && IFA_chain_interval(face, B->imp)) return face;
        return nullptr;
    case BLE_in_face_ext:
    case BLE_pnt_face_ext:
    case BLE_in_merged:
    case BLE_side_face_ext:
    case BLE_in_sheet_edge:
    case BLE_many_face_ext:
        deferred.push_back({H, B, xbb});
        return nullptr;
    default:
        return nullptr;
    }
}

// Sorts every interval of the blocks of H's blended segments: faces to
// imprint onto `faces` (once each), the rest onto `deferred`. False when
// H's edge has no usable convexity or a blended segment lacks a block.
bool chain_he_boundaries(std::vector<FACE_s*>& faces, std::vector<deferred_entry>& deferred, HALFEDGE_s* H)
{
    const int convexity = BLE_get_he_convexity(H, false);
    if (convexity != BLE_convex && convexity != BLE_concave) {
        ERR_report(module_name, file_label, "chain_he_boundaries", ERR_mild_internal, 0,
                   "Failed to get convexity of halfedge $BLE_convexity_enum", convexity);
        return false;
    }
    BLE_he_data* rec = BLE__he_record(H);
    if (rec == nullptr) return false;
    for (BLE_segment* S : BLE_segments_of(rec)) {
        if (S->type == BLE_unblended) continue;
        if (S->sbb == nullptr || S->xbb == nullptr || S->ebb == nullptr) return false;
        const BLE_boundary* blocks[3] = {S->sbb, S->xbb, S->ebb};
        for (int k = 0; k < 3; ++k)
            for (BLE_interval* B : BLE_intervals_of(blocks[k])) {
                FACE_s* f = sort_imprint_interval(deferred, B->face, k == 1, B, H, S);
                if (f != nullptr && std::find(faces.begin(), faces.end(), f) == faces.end()) faces.push_back(f);
            }
    }
    return true;
}

// Clears H (or its partner) as the imprint halfedge of the boundary's
// intervals and moves intersection results naming H's edge or vertex onto
// the vertex of H's partner.
bool forget_in_boundary(BLE_boundary* boundary, HALFEDGE_s* H)
{
    for (BLE_interval* B : BLE_intervals_of(boundary)) {
        if (B->imprint != nullptr && (B->imprint == N(H) || B->imprint == N(H->other))) {
            B->imprint = nullptr;
        } else if (B->imp != nullptr && B->imp->result != nullptr &&
                   (B->imp->result == N(H->edge) || B->imp->result == N(H->vertex))) {
            B->imp->result = H->other != nullptr ? N(H->other->vertex) : nullptr;
        }
    }
    return true;
}

void forget_imprinted_halfedge(BLE_he_data* rec, HALFEDGE_s* H)
{
    for (BLE_segment* S : BLE_segments_of(rec)) {
        forget_in_boundary(S->sbb, H);
        forget_in_boundary(S->xbb, H);
        forget_in_boundary(S->ebb, H);
    }
}

HALFEDGE_s* partner_of(HALFEDGE_s* h) { return h != nullptr ? h->other : nullptr; }
HALFEDGE_s* forward_of(HALFEDGE_s* h) { return h != nullptr ? h->forward : nullptr; }
HALFEDGE_s* backward_of(HALFEDGE_s* h) { return h != nullptr ? h->backward : nullptr; }

// The halfedge that took the place of a blended halfedge the general
// imprint killed, found from the imprinted start intervals of the record's
// last segment and its partner; null when none.
HALFEDGE_s* replacement_of(const BLE_he_data* rec)
{
    BLE_segment* S = rec->last;
    BLE_segment* P = S != nullptr ? S->other : nullptr;
    if (P == nullptr || S->sbb == nullptr || P->sbb == nullptr) return nullptr;
    BLE_interval* s_last = S->sbb->last;
    BLE_interval* s_first = S->sbb->first;
    BLE_interval* p_first = P->sbb->first;
    BLE_interval* p_last = P->sbb->last;
    if (s_last == nullptr || p_first == nullptr || s_first == nullptr || p_last == nullptr) return nullptr;
    const auto old_of = [](BLE_interval* B) { return B->imp != nullptr ? BLE__old_halfedge(B->imp) : nullptr; };
    if (s_last->type == BLE_in_face && p_first->type == BLE_in_face) {
        HALFEDGE_s* I = old_of(s_last);
        HALFEDGE_s* J = old_of(p_first);
        if (I == nullptr || J == nullptr) return nullptr;
        HALFEDGE_s* X = backward_of(partner_of(I));
        if (X != nullptr && X == partner_of(forward_of(partner_of(J)))) return X;
    } else if (s_first->type == BLE_in_face && p_last->type == BLE_in_face) {
        HALFEDGE_s* I = old_of(s_first);
        HALFEDGE_s* J = old_of(p_last);
        if (I == nullptr || J == nullptr) return nullptr;
        HALFEDGE_s* Y = backward_of(partner_of(J));
        if (Y != nullptr && Y == partner_of(forward_of(partner_of(I)))) return partner_of(Y);
    }
    return nullptr;
}

// Gives the edge the tolerance with every option of the tolerance call: 7
// done, 6 the edge became too short, other values refusals; a call that
// split the edge counts as a refusal (0).
int give_edge_tolerance(EDGE_s* edge, double tolerance)
{
    LIST_s* made = nullptr;
    const int result = MOD_set_edge_tol(&made, edge, tolerance, true, true, true);
    if (made != nullptr) {
        const int n = LIS_length(made);
        LIS_free(made);
        if (n > 0) return 0;
    }
    return result;
}

// Whether the tolerance is worth giving to an edge: set, and more than the
// session linear precision.
bool tolerance_matters(double t) { return t != NULL_DOUBLE && !RES_is_within_half_precision(0.5 * t); }

}  // namespace

std::vector<EDGE_s*> BLE__blended_edges(BODY_s* body)
{
    std::vector<EDGE_s*> out;
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    if (body == nullptr || definition == nullptr || body->attribute_chains == nullptr) return out;
    LIST_s* chains = body->attribute_chains;
    ATTRIBUTE_s* head = nullptr;
    const int n = LIS_length(chains);
    for (int i = 1; i <= n && head == nullptr; ++i) {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(chains, i));
        if (a != nullptr && a->definition == definition) head = a;
    }
    int steps = 0;
    for (ATTRIBUTE_s* a = head; a != nullptr && steps < chain_limit; a = a->next_of_type, ++steps)
        if (a->owner != nullptr && DS_node_type(a->owner) == EDGE_nt && ASS_field_length(a, 1) > 0)
            out.push_back(reinterpret_cast<EDGE_s*>(a->owner));
    return out;
}

int BLE__imprint(LIST_s* merged_vertices, BODY_s* body, LIST_s* records, LIST_s* blended_hes)
{
    std::vector<FACE_s*> faces;
    std::vector<deferred_entry> deferred;
    std::vector<BLE_interval*> end_tolerances;
    std::vector<BLE_interval*> point_intervals;
    bool ok = true;

    // 1. Sort every interval of every blended edge.
    for (EDGE_s* edge : BLE__blended_edges(body)) {
        HALFEDGE_s* H = edge->halfedge;
        if (H == nullptr) continue;
        if (!chain_he_boundaries(faces, deferred, H) || !chain_he_boundaries(faces, deferred, H->other)) {
            ok = false;
            break;
        }
        for (HALFEDGE_s* h : {H, H->other}) {
            BLE_he_data* rec = BLE__he_record(h);
            BLE_segment* last = rec != nullptr ? rec->last : nullptr;
            if (last == nullptr || (last->vxt != 10 && last->vxt != 14 && last->vxt != 26)) continue;
            for (BLE_interval* B : BLE_intervals_of(last->xbb))
                if (B->imp != nullptr && B->tolerance != NULL_DOUBLE && !RES_is_within_half_precision(B->tolerance))
                    end_tolerances.push_back(B);
        }
    }
    if (!ok) return 2;

    // 2. The general imprint, face by face.
    LIST_s* kept_edges = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* face : faces) {
        LIST_s* made = nullptr;
        const int result = BLE_direct_imprint(&made, face, 1, 1, kept_edges, nullptr);
        if (made != nullptr) LIS_free(made);
        if (result != 0) {
            LIS_free(kept_edges);
            ERR_report(module_name, file_label, "BLE__imprint", ERR_severe, BLE_imprint_failure_code,
                       "imprinting failed $d on $=node", result, static_cast<void*>(face));
        }
    }

    // 3. The edges the general imprint left for removal.
    const int n_records = LIS_length(records);
    const int n_kept = LIS_length(kept_edges);
    for (int k = 1; k <= n_kept; ++k) {
        auto* edge = reinterpret_cast<EDGE_s*>(LIS_pointer_at(kept_edges, k));
        if (edge == nullptr || !DS_validate(edge, EDGE_nt) || edge->halfedge == nullptr) continue;
        HALFEDGE_s* h = edge->halfedge;
        for (int r = 1; r <= n_records; ++r)
            if (auto* rec = reinterpret_cast<BLE_he_data*>(LIS_pointer_at(records, r)); rec != nullptr)
                forget_imprinted_halfedge(rec, h);
        if (BLE__remove_he_edge(h) != 1) {
            LIS_free(kept_edges);
            ERR_report(module_name, file_label, "BLE__imprint", ERR_severe, 0, "imprinting failed");
        }
    }
    LIS_free(kept_edges);

    // 4. Blended halfedges the imprint killed: their replacements take
    //    their places in the list and their records.
    for (int r = 1; r <= n_records; ++r) {
        auto* rec = reinterpret_cast<BLE_he_data*>(LIS_pointer_at(records, r));
        node* dead = LIS_pointer_at(blended_hes, r);
        if (rec == nullptr || r > LIS_length(blended_hes) || DS_validate(dead, HALFEDGE_nt)) continue;
        HALFEDGE_s* X = replacement_of(rec);
        if (X == nullptr || BLE__he_record(X) != nullptr || !BLE_he_is_blended(X)) continue;
        LIS_put_entries(blended_hes, &X, r, 1, 0);
        rec->he = X;
        DS_attach_ephemeral(X, rec, BLE_he_data_ephemeral);
    }

    // 5. The deferred intervals, one by one by vertex type.
    for (const deferred_entry& d : deferred) {
        if (!ok) break;
        ok = BLE__direct_imprint(merged_vertices, d.he, d.interval);
    }

    // 6. Tolerances of the deferred intervals' edges.
    for (const deferred_entry& d : deferred) {
        if (!ok) break;
        BLE_interval* B = d.interval;
        if (B->type == BLE_pnt_face_ext) {
            if (std::find(point_intervals.begin(), point_intervals.end(), B) == point_intervals.end())
                point_intervals.push_back(B);
            continue;
        }
        HALFEDGE_s* P = as_he(B->imprint);
        if (!tolerance_matters(B->tolerance) || P == nullptr || P->edge == nullptr) continue;
        const int result = give_edge_tolerance(P->edge, B->tolerance);
        if (result == 7) continue;
        if (result != 6) {
            ok = false;
            break;
        }
        if (BLE__remove_he_edge(P) == 3) {
            ok = false;
            break;
        }
        if (HALFEDGE_s* sheet = as_he(B->sheet); sheet != nullptr && sheet->edge != nullptr)
            if (BLE__remove_he_edge(sheet) == 3) ok = false;
        B->imprint = nullptr;
        B->sheet = nullptr;
    }

    // 7. Tolerances of end intervals at vertex types 10, 14 and 26.
    for (BLE_interval* B : end_tolerances) {
        if (!ok) break;
        HALFEDGE_s* old = B->imp != nullptr ? BLE__old_halfedge(B->imp) : nullptr;
        if (old == nullptr || old->edge == nullptr) continue;
        if (give_edge_tolerance(old->edge, B->tolerance) != 7) ok = false;
    }

    // 8. Point intervals: their edges go, the vertex left takes the larger
    //    tolerance of the two.
    for (BLE_interval* B : point_intervals) {
        if (!ok) break;
        HALFEDGE_s* P = as_he(B->imprint);
        HALFEDGE_s* prior = backward_of(P);
        if (P == nullptr || prior == nullptr) continue;
        const double t_prior = prior->vertex != nullptr ? tolerance_or_half_precision(prior->vertex->tolerance)
                                                        : tolerance_or_half_precision(NULL_DOUBLE);
        const double t_own = P->vertex != nullptr ? tolerance_or_half_precision(P->vertex->tolerance)
                                                  : tolerance_or_half_precision(NULL_DOUBLE);
        const double tolerance = std::max(t_prior, t_own);
        BLE__remove_he_edge(P);
        if (DS_validate(prior, HALFEDGE_nt) && prior->forward == prior && prior->loop != nullptr &&
            prior->loop->face != nullptr && prior->loop->face->loop == prior->loop && prior->loop->next == nullptr) {
            HALFEDGE_s* ring = prior->other;
            if (ring != nullptr) {
                prior = BLE_previous_he(ring);
                BLE__remove_he_edge(ring);
            }
        }
        if (prior != nullptr && DS_validate(prior, HALFEDGE_nt) && prior->vertex != nullptr &&
            !RES_is_within_half_precision(tolerance))
            MOD_set_vertex_tol(prior->vertex, tolerance);
        B->imprint = nullptr;
    }
    return ok ? 1 : 2;
}
