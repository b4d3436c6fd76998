// Erasing what the blends replace: flooding the region between the blend
// boundaries from the twinned halfedges, stripping its faces and removing
// the edges on its border (keeping, on request, the loops the region's
// faces hold against faces it does not reach, each moved into a face of
// its own and described by a transfer record with its candidate faces);
// removing the edges on the border of an erased region (joining bare edges where two meet at a vertex, killing
// rings, removing edges whose ends lie within their tolerances) and
// releasing the blend records of the halfedges, edges and vertices that go.
//
// Kept true: one traversal bit marks the twinned halfedges and the faces of
// the region, and every mark is cleared before the bit goes back (the
// guard clears it on an unwind); a failed erase touches neither faces nor
// edges; an edge leaves the features and loses its attributes and
// blend records before it is removed; a halfedge alone in its loop is
// removed with the ring it makes, whatever lies on its other side; every
// walk along a list or a loop is bounded by its length; transfer records
// and their first candidates live next to the caller's record list, every
// other temporary of the call goes with the call's frame.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/lop.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <vector>

namespace {

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

double erase_tolerance(double t) { return t == NULL_DOUBLE ? 0.5 * RES_session_linear() : t; }

// Whether both vertices have points within the sum of their tolerances,
// coordinate differences below 1e-18 counted as 0.
bool ends_within_tolerances(const VERTEX_s* a, const VERTEX_s* b)
{
    if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return false;
    const vector p = a->point->pvec, q = b->point->pvec;
    const double d[3] = {p.x - q.x, p.y - q.y, p.z - q.z};
    double sum = 0.0;
    for (double c : d)
        if (c > 1e-18 || c < -1e-18) sum += c * c;
    const double reach = erase_tolerance(a->tolerance) + erase_tolerance(b->tolerance);
    return sum <= reach * reach;
}

bool face_has_surface(const HALFEDGE_s* h)
{
    return h != nullptr && h->loop != nullptr && h->loop->face != nullptr && h->loop->face->surface != nullptr;
}

// A halfedge neither of whose curves nor its edge's curve exists, with no
// surface on either side unless `keep` lets surfaced faces pass.
bool bare(const HALFEDGE_s* h, bool keep)
{
    if (h == nullptr || h->edge == nullptr || h->other == nullptr) return false;
    if (h->edge->curve != nullptr || h->curve != nullptr || h->other->curve != nullptr) return false;
    return keep || (!face_has_surface(h) && !face_has_surface(h->other));
}

// The 1-based position of the halfedge in the entries, or 0.
int position_of(const std::vector<HALFEDGE_s*>& entries, const HALFEDGE_s* h)
{
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k] == h) return static_cast<int>(k) + 1;
    return 0;
}

void release_edge_geometry(HALFEDGE_s* x)
{
    EDGE_s* edge = x->edge;
    if (edge->curve != nullptr) MOD_release_geometry(as_node(edge), true);
    if (x->curve != nullptr) MOD_release_geometry(as_node(x), true);
    if (x->other->curve != nullptr) MOD_release_geometry(as_node(x->other), true);
    if (edge->tolerance != NULL_DOUBLE) {
        DS_log_if_old(as_node(edge));
        edge->tolerance = NULL_DOUBLE;
    }
}

// Removes the edge of a halfedge whose two ends are one vertex.
void remove_closed_edge(HALFEDGE_s* x)
{
    if (x->forward == x) {
        kill_ring_halfedge(x);
        return;
    }
    EDGE_s* edge = x->edge;
    const bool plus = edge->halfedge == x;
    EUL_g_make_face(1, &edge, &plus, nullptr, false);
    EUL_kill_edge_face(x);
}

constexpr const char* erase_module = "BLE";
constexpr const char* erase_file = "BLE_ERASE";
constexpr int twin_record_ephemeral = 37;
constexpr int erase_walk_limit = 1000000;

void erase_report(const char* routine, const char* text, HALFEDGE_s* he)
{
    ERR_report(erase_module, erase_file, routine, ERR_mild_internal, 0, text, he);
}

// The region's marks: set and cleared through one traversal bit, each
// marked node remembered so that every mark can be cleared.
struct region_marks {
    int bit;
    std::vector<node*> marked;
    bool is(const void* n) const { return n != nullptr && DS_traverse_is_set(static_cast<const node*>(n), bit); }
    void set(void* n)
    {
        DS_traverse_set(static_cast<node*>(n), bit);
        marked.push_back(static_cast<node*>(n));
    }
    void unset(void* n) { DS_traverse_unset(static_cast<node*>(n), bit); }
    void clear_all()
    {
        for (node* n : marked) DS_traverse_unset(n, bit);
    }
};

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// Whether the flood may cross from X's face into its partner's while
// loops are kept: only over edges without curves and smooth edges of one
// convexity.
bool crossable_while_keeping_loops(HALFEDGE_s* X)
{
    if (X->curve == nullptr && (X->edge == nullptr || X->edge->curve == nullptr)) return true;
    return BLE_get_he_convexity(X, false) == BLE_tangent && !BLE__variable_convexity(X);
}

// The kind of a kept loop from the convexities of its border halfedges.
int loop_kind(const std::vector<HALFEDGE_s*>& border)
{
    int k = BLE_cvx_unknown;
    for (HALFEDGE_s* h : border) {
        const int c = BLE_get_he_convexity(h, false);
        if (c == BLE_cvx_rubber || c == BLE_cvx_error || c == BLE_cvx_unknown) k = BLE_cvx_error;
        else if (c == BLE_cvx_variable) k = BLE_cvx_variable;
        else if (k == BLE_cvx_unknown || k == BLE_tangent) k = c;
        else if (c != BLE_tangent && c != k) k = BLE_cvx_variable;
    }
    return k;
}

bool has_record_for_any(LIST_s* transfers, const std::vector<HALFEDGE_s*>& border)
{
    const int n = LIS_length(transfers);
    for (int i = 1; i <= n; ++i) {
        auto* rec = reinterpret_cast<BLE_transfer_loop*>(LIS_pointer_at(transfers, i));
        for (HALFEDGE_s* h : border)
            if (rec->loop_tag == DS_tag_of_node(h)) return true;
    }
    return false;
}

// The second pass over a loop kept in the region: walks the region's
// border from X back to X and, when no record names a halfedge of it yet,
// makes one with its candidates and kind. False when the border leaves
// the surfaced faces or does not close.
bool keep_loop(LIST_s* transfers, HALFEDGE_s* X, const region_marks& marks)
{
    std::vector<HALFEDGE_s*> border;
    HALFEDGE_s* h = X;
    bool closed = false;
    for (int k = 0; h != nullptr && k < erase_walk_limit; ++k) {
        FACE_s* own = face_of(h);
        FACE_s* beyond = face_of(h->other);
        if (own == nullptr || beyond == nullptr || own->surface == nullptr || beyond->surface == nullptr ||
            !marks.is(own) || marks.is(beyond))
            return false;
        border.push_back(h);
        h = next_region_boundary_he(h, true, marks.bit);
        if (h == X) {
            closed = true;
            break;
        }
    }
    if (!closed) return false;
    if (has_record_for_any(transfers, border)) return true;
    BLE_transfer_loop* rec = BLE_create_transfer_loop(DS_tag_of_node(X));
    rec->first = LIS_create(LIS_pointer_type, LIS_temporary);
    FACE_s* previous = nullptr;
    for (HALFEDGE_s* b : border) {
        FACE_s* f = face_of(b);
        if (f != previous) collect_transfer_faces(rec->first, f);
        previous = f;
    }
    rec->kind = loop_kind(border);
    LIS_append_pointer(transfers, rec);
    return true;
}

// One loop of a reached face. Crossing into unmarked surfaced faces puts
// their halfedges on the chain (while loops are kept, in the first pass,
// only over smooth or curveless edges; in the second pass such a crossing
// is a loop to keep); halfedges against faces without a surface go on the
// border list (not in the first pass while loops are kept). False (after a
// mild report) when the flood meets a twinned halfedge from the region's
// side.
bool process_loop(std::vector<HALFEDGE_s*>& border, LIST_s* transfers, std::vector<HALFEDGE_s*>* chain,
                  LOOP_s* loop, region_marks& marks, bool transfer, bool first_pass)
{
    HALFEDGE_s* X = loop->halfedge;
    for (int k = 0; X != nullptr && k < erase_walk_limit; ++k) {
        HALFEDGE_s* P = X->other;
        if (marks.is(X)) {
            if (!marks.is(P)) erase_report("process_loop", "he $p marked as twinned; escaped from blended region", X);
            else
                erase_report("process_loop",
                             "should have already dealt with coincident blend b'dries on body edge, he $p", X);
            return false;
        }
        if (P != nullptr && !marks.is(P)) {
            FACE_s* beyond = face_of(P);
            if (beyond != nullptr && beyond->surface != nullptr) {
                if (!marks.is(beyond)) {
                    if (!transfer) {
                        chain->push_back(P);
                    } else if (first_pass) {
                        if (crossable_while_keeping_loops(X)) chain->push_back(P);
                    } else if (transfers != nullptr && !keep_loop(transfers, X, marks)) {
                        return false;
                    }
                }
            } else if (!(transfer && first_pass)) {
                border.push_back(X);
            }
        }
        X = X->forward;
        if (X == loop->halfedge) break;
    }
    return true;
}

int index_in(LIST_s* list, const void* entry)
{
    const int n = LIS_length(list);
    for (int i = 1; i <= n; ++i)
        if (LIS_pointer_at(list, i) == entry) return i;
    return 0;
}

// Writes `entry` over `old` in the list (appending it when `old` is not
// there) and moves `old`'s twin record to `entry`.
void take_over_twin(LIST_s* twinned, HALFEDGE_s* old, HALFEDGE_s* entry)
{
    const int at = index_in(twinned, old);
    if (at != 0) LIS_set_entries(twinned, &entry, at, 1, LIS_overwrite_mode);
    else LIS_append_pointer(twinned, entry);
    void* twin = DS_detach_any_ephemeral(old, twin_record_ephemeral);
    if (twin != nullptr) DS_attach_ephemeral(entry, twin, twin_record_ephemeral);
}

bool only_loop_of_face(const LOOP_s* loop) { return loop->face->loop == loop && loop->next == nullptr; }

}  // namespace

void release_blend_records(HALFEDGE_s* he, bool keep)
{
    if (he == nullptr) return;
    auto release = [keep](void* owner, int kind) {
        if (owner == nullptr) return;
        if (keep) DS_detach_any_ephemeral(owner, kind);
        else DS_free_any_ephemeral(owner, kind);
    };
    release(he, BLE_he_data_ephemeral);
    if (he->edge != nullptr && he->edge->halfedge == he) release(he->edge, BLE_vertex_blend_ephemeral);
    release(he->vertex, BLE_vertex_blend_ephemeral);
}

void kill_ring_halfedge(HALFEDGE_s* x)
{
    if (x->vertex != nullptr) EUL_kill_vertex_make_ring(x->vertex);
    HALFEDGE_s* partner = x->other;
    if (partner->loop == nullptr) {
        EUL_g_kill_laminar_ring(x->edge, false);
    } else if (only_loop_of_face(partner->loop)) {
        EUL_kill_ring_face(x);
    } else if (only_loop_of_face(x->loop)) {
        // Moving the partner's loop over and killing the ring's loops would
        // leave this face without a loop: the face goes with the ring.
        EUL_kill_ring_face(partner);
    } else {
        EUL_transfer_loop(partner->loop, x->loop->face);
        EUL_kill_ring_loops(x);
    }
}

void erase_edges(LIST_s* halfedges, bool keep)
{
    if (halfedges == nullptr) return;
    std::vector<HALFEDGE_s*> entries;
    const int n = LIS_length(halfedges);
    for (int i = 1; i <= n; ++i) entries.push_back(reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(halfedges, i)));

    for (HALFEDGE_s* h : entries) {
        if (h == nullptr || h->edge == nullptr) continue;
        MOD_remove_from_features(as_node(h->edge));
        ASS_delete_attribs_of_owner(as_node(h->edge));
        release_blend_records(h, true);
        release_blend_records(h->other, true);
    }

    // Tags keep the walk safe from halfedges that earlier joins removed.
    std::vector<int> tags;
    for (HALFEDGE_s* h : entries) tags.push_back(h != nullptr ? DS_tag_of_node(h) : 0);
    auto alive = [&](int k) { return reinterpret_cast<HALFEDGE_s*>(tags[k] != 0 ? DS_node_of_tag(tags[k]) : nullptr); };

    for (int k = 0; k < n; ++k) {
        const int i = k + 1;
        HALFEDGE_s* X = alive(k);
        if (X == nullptr || X->edge == nullptr || X->other == nullptr) continue;
        entries[k] = X;
        release_edge_geometry(X);
        if (X->forward == X) {
            kill_ring_halfedge(X);
            continue;
        }
        HALFEDGE_s* F = X->forward;
        HALFEDGE_s* B = X->backward;
        const int f_position = position_of(entries, F);
        bool replaced = false;
        if (bare(F, keep) && BLE_n_edges_at_he_vertex(X) == 2) {
            if (f_position != 0) EUL_join_edges(X->other);
            X = F;
            replaced = true;
        }
        if (B != F && bare(B, keep) && BLE_n_edges_at_he_vertex(B) == 2) {
            const int b_position = position_of(entries, B);
            if (b_position != 0 && b_position < i) EUL_join_edges(B->other);
        }
        if (replaced && !(f_position != 0 && f_position <= i)) continue;
        if (X->edge == nullptr || X->other == nullptr) continue;
        VERTEX_s* end = X->vertex;
        VERTEX_s* start = X->other->vertex;
        if (end == start) remove_closed_edge(X);
        else if (ends_within_tolerances(end, start)) BLE__remove_he_edge(X);
    }
}

HALFEDGE_s* next_region_boundary_he(HALFEDGE_s* he, bool forward, int bit)
{
    auto marked = [bit](const FACE_s* f) { return f != nullptr && DS_traverse_is_set(reinterpret_cast<const node*>(f), bit); };
    HALFEDGE_s* h = forward ? he->forward : he->backward;
    for (int k = 0; h != nullptr && h->other != nullptr && k < erase_walk_limit; ++k) {
        if (!marked(face_of(h)) || !marked(face_of(h->other))) break;
        h = forward ? h->other->forward : h->other->backward;
    }
    return h;
}

BLE_transfer_face* add_transfer_face(LIST_s* candidates, FACE_s* face, double tolerance, int convexity)
{
    const int tag = DS_tag_of_node(face);
    const int n = LIS_length(candidates);
    for (int i = 1; i <= n; ++i) {
        auto* c = reinterpret_cast<BLE_transfer_face*>(LIS_pointer_at(candidates, i));
        if (c->face_tag == tag) return c;
    }
    BLE_transfer_face* c = BLE_create_transfer_face(tag);
    c->tolerance = tolerance;
    c->convexity = convexity;
    c->valid = true;
    LIS_append_pointer(candidates, c);
    return c;
}

void collect_transfer_faces(LIST_s* candidates, FACE_s* face)
{
    auto twin_of = [](const HALFEDGE_s* h) {
        return h != nullptr ? static_cast<BLE_interval*>(DS_find_ephemeral(h, twin_record_ephemeral)) : nullptr;
    };
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && loops < erase_walk_limit; l = l->next, ++loops) {
        if (l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
        HALFEDGE_s* H = l->halfedge;
        for (int k = 0; H != nullptr && k < erase_walk_limit; ++k) {
            const BLE_interval* T1 = twin_of(H->other);
            const BLE_interval* T2 = H->forward != nullptr ? twin_of(H->forward->other) : nullptr;
            auto* S = T1 != nullptr ? reinterpret_cast<HALFEDGE_s*>(T1->sheet) : nullptr;
            if (S != nullptr && S->other != nullptr) {
                const BLE_segment* seg = T1->owner != nullptr ? T1->owner->segment : nullptr;
                const double tolerance = seg != nullptr ? seg->tolerance : NULL_DOUBLE;
                const int convexity = seg != nullptr ? seg->convexity : BLE_cvx_unknown;
                HALFEDGE_s* SO = S->other;
                if (T2 == nullptr || T2->sheet == nullptr || SO->vertex == nullptr) {
                    if (FACE_s* f = face_of(SO)) add_transfer_face(candidates, f, tolerance, convexity);
                } else {
                    int m = 0;
                    for (HALFEDGE_s* v = SO->vertex->halfedge; v != nullptr && m < erase_walk_limit;
                         v = v->next_at_vx, ++m) {
                        if (v->edge == nullptr) continue;
                        const bool v_plus = v->edge->halfedge == v;
                        for (HALFEDGE_s* e : {v->edge->halfedge, v->edge->halfedge->other}) {
                            if (e == nullptr || e->loop == nullptr) continue;
                            if ((e->edge->halfedge == e) != v_plus) continue;
                            FACE_s* f = face_of(e);
                            if (f != nullptr && f->surface != nullptr)
                                add_transfer_face(candidates, f, tolerance, convexity);
                        }
                    }
                }
            }
            H = H->forward;
            if (H == l->halfedge) break;
        }
    }
}

namespace {

// Moves the records, their first candidate lists and the candidates made
// during the call next to the caller's list, so that they outlive the
// call's temporary frame.
void keep_transfer_records(LIST_s* transfers, int first_new)
{
    node* anchor = as_node(transfers);
    const int n = LIS_length(transfers);
    for (int i = first_new; i <= n; ++i) {
        auto* rec = reinterpret_cast<BLE_transfer_loop*>(LIS_pointer_at(transfers, i));
        DS_reincarnate(rec, 2, anchor);
        if (rec->first == nullptr) continue;
        const int m = LIS_length(rec->first);
        for (int j = 1; j <= m; ++j) DS_reincarnate(LIS_pointer_at(rec->first, j), 2, anchor);
        LIS_reincarnate(rec->first, true, anchor);
    }
}

// Gives each new record its second candidates, from the face that holds
// its loop, drops those another valid candidate already names, and moves
// the loop out into a face of its own.
void move_kept_loops_out(LIST_s* transfers, int first_new)
{
    const int n = LIS_length(transfers);
    for (int i = first_new; i <= n; ++i) {
        auto* rec = reinterpret_cast<BLE_transfer_loop*>(LIS_pointer_at(transfers, i));
        auto* he = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(rec->loop_tag));
        LOOP_s* loop = he != nullptr ? he->loop : nullptr;
        if (loop == nullptr || loop->face == nullptr)
            ERR_report(erase_module, erase_file, "BLE__erase", ERR_severe, 0, "failed to move loop out of face");
        rec->second = LIS_create(LIS_pointer_type, LIS_temporary);
        collect_transfer_faces(rec->second, loop->face);
        const int n_first = rec->first != nullptr ? LIS_length(rec->first) : 0;
        const int n_second = LIS_length(rec->second);
        for (int j = 1; j <= n_second; ++j) {
            auto* c = reinterpret_cast<BLE_transfer_face*>(LIS_pointer_at(rec->second, j));
            if (!c->valid) continue;
            bool named = false;
            for (int a = 1; a <= n_first && !named; ++a) {
                auto* d = reinterpret_cast<BLE_transfer_face*>(LIS_pointer_at(rec->first, a));
                named = d->valid && d->face_tag == c->face_tag;
            }
            for (int a = 1; a <= n_second && !named; ++a) {
                auto* d = reinterpret_cast<BLE_transfer_face*>(LIS_pointer_at(rec->second, a));
                named = a != j && d->valid && d->face_tag == c->face_tag;
            }
            if (named) c->valid = false;
        }
        // A loop that is already its face's only loop has a face of its own.
        if (!only_loop_of_face(loop)) EUL_add_face_kill_loop(loop);
    }
}

}  // namespace

bool BLE__erase(LIST_s* slit, LIST_s* transfers, LIST_s* twinned, bool transfer_loops)
{
    if (twinned == nullptr || LIS_length(twinned) == 0) return true;
    if (transfer_loops && transfers == nullptr) {
        erase_report("BLE__erase", "no list for the kept loops", nullptr);
        return false;
    }
    const int first_new = transfers != nullptr ? LIS_length(transfers) + 1 : 1;
    DS_traverse_scope scope;
    region_marks marks{scope.bit(), {}};
    std::vector<HALFEDGE_s*> chain;
    std::vector<HALFEDGE_s*> faces_border;
    std::vector<FACE_s*> faces;
    std::vector<HALFEDGE_s*> slivers;
    bool ok = true;

    {
        DS_temp_scope frame;
        for (int i = 1; i <= LIS_length(twinned); ++i) {
            auto* h = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(twinned, i));
            marks.set(h);
            chain.push_back(h->other);
        }

        // Blended edges lie inside the region: seed the flood from them,
        // since it will not cross every edge.
        if (transfer_loops) {
            FACE_s* f = face_of(chain.front());
            LIST_s* blended = f != nullptr ? BLE_blended_edges_of(EUL__body_of_face(f)) : nullptr;
            const int n = blended != nullptr ? LIS_length(blended) : 0;
            for (int i = 1; i <= n; ++i) {
                HALFEDGE_s* H = reinterpret_cast<EDGE_s*>(LIS_pointer_at(blended, i))->halfedge;
                if (!marks.is(H)) chain.push_back(H->other);
                if (!marks.is(H->other)) chain.push_back(H);
            }
        }

        // Twinned pairs that share one edge.
        for (int i = 1; ok && i <= LIS_length(twinned); ++i) {
            auto* H = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(twinned, i));
            HALFEDGE_s* P = H->other;
            if (!marks.is(H) || !marks.is(P)) continue;
            if (P->loop == nullptr) {
                erase_report("BLE__erase", "both edges of sheet edge marked", P);
                ok = false;
                break;
            }
            if (!BLE_he_is_blended(H)) {
                erase_report("BLE__erase", "coincident blend b'dries on body edge,he $p", P);
                const bool tolerant = P->edge->tolerance != NULL_DOUBLE;
                HALFEDGE_s* N = MOD_g_slit_edge(P);
                if (tolerant) {
                    if (P->curve != nullptr)
                        MOD_attach_geometry(as_node(N), GDS_plagiarize(P->curve, DS_permanent), 1);
                    if (N->other->curve != nullptr)
                        MOD_attach_geometry(as_node(P->other), GDS_plagiarize(N->other->curve, DS_permanent), 1);
                }
                FACE_s* sliver = face_of(N);
                FACE_s* from = face_of(P);
                if (sliver != nullptr && from != nullptr && from->surface != nullptr)
                    MOD_attach_geometry(as_node(sliver), GDS_plagiarize(from->surface, DS_permanent), 1);
                LIS_append_pointer(slit, N);
                slivers.push_back(N);
                marks.unset(P);
                marks.set(P->other);
                marks.unset(N->other);
                marks.set(N);
            } else {
                erase_report("BLE__erase", "zero width blend imprint $p", P);
                int p_at = index_in(twinned, P);
                int o_at = index_in(twinned, P->other);
                if (p_at == 0 || o_at == 0) {
                    ok = false;
                    break;
                }
                if (p_at <= i) --i;
                if (o_at <= i) --i;
                LIS_delete_entries(twinned, std::max(p_at, o_at), 1);
                LIS_delete_entries(twinned, std::min(p_at, o_at), 1);
                std::erase(chain, P);
                std::erase(chain, P->other);
                marks.unset(P);
                marks.unset(P->other);
            }
        }

        // The flood, reading the chain from its front while it grows.
        for (size_t c = 0; ok && c < chain.size() && c < erase_walk_limit; ++c) {
            HALFEDGE_s* h = chain[c];
            FACE_s* f = face_of(h);
            if (f == nullptr || marks.is(f)) continue;
            marks.set(f);
            faces.push_back(f);
            if (transfer_loops) {
                ok = process_loop(faces_border, nullptr, &chain, h->loop, marks, true, true);
                continue;
            }
            for (LOOP_s* l = f->loop; ok && l != nullptr; l = l->next)
                if (l->halfedge != nullptr && l->halfedge->edge != nullptr)
                    ok = process_loop(faces_border, nullptr, &chain, l, marks, false, true);
        }

        // The loops the region keeps, and its border with the closing faces.
        if (ok && transfer_loops)
            for (FACE_s* f : faces)
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
                    if (l->halfedge != nullptr && l->halfedge->edge != nullptr)
                        (void)process_loop(faces_border, transfers, nullptr, l, marks, true, false);

        for (size_t k = 0; ok && k < faces.size(); ++k)
            for (LOOP_s* l = faces[k]->loop; l != nullptr; l = l->next) {
                if (l->halfedge == nullptr || l->halfedge->edge == nullptr) continue;
                HALFEDGE_s* h = l->halfedge;
                for (int n = 0; h != nullptr && n < erase_walk_limit; ++n) {
                    release_blend_records(h, transfer_loops);
                    h = h->forward;
                    if (h == l->halfedge) break;
                }
            }

        if (ok && transfer_loops) keep_transfer_records(transfers, first_new);
    }

    marks.clear_all();
    if (ok)
        for (HALFEDGE_s* N : slivers) {
            HALFEDGE_s* F = N->forward;
            take_over_twin(twinned, N->other, F);
            take_over_twin(twinned, F->other, N);
        }
    scope.end();

    if (ok) {
        LIST_s* face_list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(face_list, f);
        LOP_strip_face_geometry(face_list);
        LIS_free(face_list);
        LIST_s* border = LIS_create(LIS_pointer_type, LIS_temporary);
        for (HALFEDGE_s* h : faces_border) LIS_append_pointer(border, h);
        erase_edges(border, false);
        LIS_free(border);
    }
    if (ok && transfer_loops) move_kept_loops_out(transfers, first_new);
    // The records of a failed erase went with its frame.
    if (!ok && transfers != nullptr && LIS_length(transfers) >= first_new)
        LIS_delete_entries(transfers, first_new, LIS_length(transfers) - first_new + 1);
    return ok;
}
