// Completing the candidate points round a vertex (file label
// "LOP_OFFSET_TRIAL_CVECS"). The hits that the intersection method recorded
// on the halfedges round a vertex (class-72 lists) are made consistent:
// each face round the vertex gets a record holding the curve of its
// halfedge's edge and a chain of its distinct points; a point is linked to
// the coincident point on the next face's curve, forming threads round the
// vertex; missing partners are projected or found where two curves meet;
// threads that lead nowhere, or away from the vertex's old position, are
// pruned.
//
// Invariants: every point made is appended to its halfedge's list and
// every point pruned is taken out of it; links are symmetric (a node's
// forward partner has it as backward partner); the ring, chains and
// nodes are work memory of one call and are gone when it returns; every
// walk is capped by the number of faces or of nodes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

namespace {


bool coincide(vector a, vector b) { return LOP_snapped_distance(a, b) <= RES_linear(); }

bool unit_tangent(vector* out, cvec c)
{
    vector along{};
    if (c.curve == nullptr || QCU_tangent(&along, &c) != 0 || vector_is_null(along)) return false;
    const double length = std::sqrt(dot(along, along));
    if (!(length > 0)) return false;
    *out = (1.0 / length) * along;
    return true;
}

bool relax_onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    int code = 0;
    if (curve == nullptr || REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, 0);
}

// The point relaxed onto the bounded curve; its `REL_to_b_curve` code.
bool relax_onto_bounded(cvec* out, int* code, const bounded_curve& piece, vector point)
{
    if (piece.start == nullptr || piece.end == nullptr) return false;
    return REL_to_bounded_curve(out, code, piece.start, piece.end, point, REL_orthogonal, nullptr);
}

struct face_rec {
    HALFEDGE_s* he = nullptr;
    node* curve = nullptr;
    node* surface = nullptr;
    node* trial = nullptr;  // the face's trial surface, else its surface
    std::vector<int> chain;
};

struct thread_node {
    LOP_trial_cvec* record = nullptr;
    int forward = -1;
    int backward = -1;
    int face = -1;
    int state = 7;
};

// One call's ring of face records with their chains and thread nodes.
struct completion {
    std::vector<face_rec> ring;
    std::vector<thread_node> nodes;
    VERTEX_s* vertex = nullptr;

    int n() const { return static_cast<int>(ring.size()); }
    int next(int f) const { return (f + 1) % n(); }
    int prev(int f) const { return (f + n() - 1) % n(); }
    vector position(int node) const { return nodes[node].record->cv.pvec; }

    // The first node of the record's chain within `RES_linear` of p, or -1.
    int chain_point(int f, vector p) const
    {
        for (int k : ring[f].chain)
            if (coincide(position(k), p)) return k;
        return -1;
    }
    bool chain_has_point(int f, vector p) const { return chain_point(f, p) >= 0; }

    int add_node(int f, LOP_trial_cvec* record)
    {
        thread_node t;
        t.record = record;
        t.face = f;
        nodes.push_back(t);
        const int k = static_cast<int>(nodes.size()) - 1;
        ring[f].chain.push_back(k);
        return k;
    }

    // A new record on the record's halfedge (appended to its list) with a
    // node for it.
    int new_point(int f, const cvec& at, node* surface)
    {
        LOP_trial_cvec* record = LOP_append_trial_cvec(get_trial_cvec_list(ring[f].he), at, surface, false);
        return add_node(f, record);
    }

    void link(int earlier, int later)
    {
        nodes[earlier].forward = later;
        nodes[later].backward = earlier;
    }

    // Takes the run from `first` along forward links to `last` out of the
    // threads, the chains and the halfedges' lists.
    void kill_thread(int first, int last)
    {
        if (nodes[first].backward >= 0) nodes[nodes[first].backward].forward = -1;
        if (nodes[last].forward >= 0) nodes[nodes[last].forward].backward = -1;
        int k = first;
        for (int guard = 0; k >= 0 && guard <= static_cast<int>(nodes.size()); ++guard) {
            const int after = k == last ? -1 : nodes[k].forward;
            thread_node& t = nodes[k];
            std::vector<int>& chain = ring[t.face].chain;
            chain.erase(std::remove(chain.begin(), chain.end(), k), chain.end());
            LIST_s* list = LOP_trial_cvec_list(ring[t.face].he, false);
            const int length = LIS_length(list);
            for (int i = 1; i <= length; ++i)
                if (LIS_pointer_at(list, i) == LOP_as_node(t.record)) {
                    LIS_delete_entries(list, i, 1);
                    break;
                }
            t.forward = t.backward = -1;
            t.face = -1;
            if (after >= 0 && nodes[after].backward == k) nodes[after].backward = -1;
            k = after;
        }
    }

    // Walks from node v along the ring (forward or backward), linking each
    // point to a coincident one of the neighbouring record or projecting it
    // onto the neighbour's curve; with `tangent_test` each linked pair is
    // marked doubtful where the two curves run nearly parallel.
    void walk(int v, bool forward, bool tangent_test)
    {
        for (int step = 0; step < n(); ++step) {
            thread_node& t = nodes[v];
            if ((forward ? t.forward : t.backward) >= 0) return;
            const int f = t.face;
            const int to = forward ? next(f) : prev(f);
            const vector p = position(v);
            int made = chain_point(to, p);
            if (made < 0) {
                cvec on{};
                if (ring[to].curve == nullptr || !COI_pvec_curve(&on, p, ring[to].curve, RES_linear())) return;
                // Surface of a new point: forward, that of the record before
                // f; backward, f's own.
                node* surface = tangent_test ? (forward ? ring[prev(f)].trial : ring[f].trial) : nullptr;
                made = new_point(to, on, surface);
            }
            forward ? link(v, made) : link(made, v);
            // The two linked points, the partner found or made, are doubtful
            // where the curves run nearly parallel.
            if (tangent_test) {
                LOP_trial_cvec* own = nodes[v].record;
                own->doubtful = 0;
                node* beyond = forward ? ring[to].trial : ring[prev(to)].trial;
                vector a{}, b{};
                if (own->surface != nullptr && own->surface == beyond && unit_tangent(&a, own->cv) &&
                    unit_tangent(&b, nodes[made].record->cv)) {
                    const unsigned char flag = std::fabs(dot(a, b)) > 0.996 ? 1 : 0;
                    own->doubtful = flag;
                    nodes[made].record->doubtful = flag;
                }
            }
            v = made;
        }
    }

    // Lengthens a new thread backwards from p and forwards from q.
    void extend_thread(int p, int q)
    {
        walk(p, false, false);
        walk(q, true, false);
    }

    // A thread of two new points where the curves of records a and b = next(a)
    // meet, the one on a's curve at `on_a`; false when either chain already
    // has the point.
    bool meet_and_thread(int a, const cvec& on_a, const cvec& on_b)
    {
        const int b = next(a);
        if (chain_has_point(a, on_a.pvec) || chain_has_point(b, on_b.pvec)) return false;
        const int earlier = new_point(a, on_a, ring[b].trial);
        const int later = new_point(b, on_b, ring[prev(a)].trial);
        link(earlier, later);
        extend_thread(earlier, later);
        return true;
    }
};

bool on_same_blend(node* first, node* second)
{
    const auto blend_of = [](node* curve) -> node* {
        if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return nullptr;
        node* noted = nullptr;
        for (node* s : reinterpret_cast<INTERSECTION_s*>(curve)->surface)
            if (s != nullptr && DS_node_type(s) == BLEND_BOUND_nt) noted = reinterpret_cast<BLEND_BOUND_s*>(s)->blend;
        return noted;
    };
    node* a = blend_of(first);
    return a != nullptr && a == blend_of(second);
}

// The classification of step 6 for one node; its state.
int classify_node(const completion& c, int k, int f)
{
    const int order[3] = {f, c.next(f), c.prev(f)};
    REL_su_est_s estimates[3];
    const vector p = c.position(k);
    for (int i = 0; i < 3; ++i) {
        const face_rec& r = c.ring[order[i]];
        svec on{};
        if (!COI_pvec_surface(&on, p, r.trial)) return 0;
        const int parms = QSU_parameterise_svec(&on);
        if (parms != 0 && !(parms == 1 && on.u != NULL_DOUBLE)) return 1;
        svec own = on;
        if (r.surface != r.trial) {
            if (r.surface == nullptr || QSU_svec_at_parms(&own, nullptr, 0, 0, on.u, on.v, r.surface, false, false) != 0)
                return 2;
            own.surface = r.surface;
        }
        REL_init_su_est(&estimates[i], own.surface, own.pvec, own.pvec, own.u, own.v, null_vector, false);
    }
    svec a{}, b{}, d{};
    int status = REL_three_su_fail;
    if (!REL_to_three_surfaces(&a, &b, &d, &status, estimates, 0) || status == REL_three_su_unstable) return 3;
    if (c.vertex->point != nullptr && coincide(a.pvec, c.vertex->point->pvec)) return 4;
    HALFEDGE_s* far = c.ring[f].he->other;
    if (far != nullptr && far->vertex != nullptr && far->vertex->point != nullptr &&
        coincide(a.pvec, far->vertex->point->pvec))
        return 5;
    return 6;
}

}  // namespace

LIST_s* get_trial_cvec_list(HALFEDGE_s* he) { return LOP_trial_cvec_list(he, true); }

node* curve_of_he_edge(HALFEDGE_s* he)
{
    EDGE_s* edge = he->edge;
    if (edge == nullptr) return nullptr;
    node* curve = nullptr;
    if (LOP_has_trial_cu_on_ed(edge)) {
        const LOP_trial_record* r = LOP__get_trial_cu_on_ed(edge);
        if (r != nullptr) curve = r->geometry;
    }
    HALFEDGE_s* first = edge->halfedge;
    if (curve == nullptr && first != nullptr && LOP_has_trial_cu_on_he(first)) {
        const LOP_trial_record* r = LOP__get_trial_cu_on_he(first);
        if (r != nullptr) curve = r->geometry;
    }
    if (curve == nullptr) curve = edge->curve;
    if (curve == nullptr && first != nullptr) curve = first->curve;
    return curve != nullptr ? LOP_basis_curve(curve) : nullptr;
}

bool converge_curves(cvec* out_a, cvec* out_b, cvec a, cvec b)
{
    const double eps = RES_angular();
    const double stop = 0.01 * eps;
    cvec sa{}, ea{}, sb{}, eb{};
    const bounded_curve whole_a = CNS_bound_whole_curve(&sa, &ea, a.curve);
    const bounded_curve whole_b = CNS_bound_whole_curve(&sb, &eb, b.curve);
    if (a.t == NULL_DOUBLE) QCU_parameterise_cvec(&a, 0);
    if (b.t == NULL_DOUBLE) QCU_parameterise_cvec(&b, 0);
    bool stopped = false;
    {
        cvec onto{};
        int code = 0;
        if (relax_onto_bounded(&onto, &code, whole_a, b.pvec) && LOP_snapped_distance(onto.pvec, b.pvec) < LOP_snapped_distance(a.pvec, b.pvec)) {
            a = onto;
            if (LOP_snapped_distance(a.pvec, b.pvec) < stop) stopped = true;
        }
    }
    int patience = 2;
    double lambda = 1.0;
    for (int round = 0; round < 20 && !stopped && patience > 0; ++round) {
        if (a.t == NULL_DOUBLE) QCU_parameterise_cvec(&a, 0);
        if (b.t == NULL_DOUBLE) QCU_parameterise_cvec(&b, 0);
        if (a.t == NULL_DOUBLE || b.t == NULL_DOUBLE) break;
        cvec at_a{}, at_b{};
        vector da[2], db[2];
        if (QCU_cvec_at_parm(&at_a, da, 1, a.t, a.curve) != 0 || QCU_cvec_at_parm(&at_b, db, 1, b.t, b.curve) != 0)
            break;
        const double la = std::sqrt(dot(da[1], da[1])), lb = std::sqrt(dot(db[1], db[1]));
        if (!(la > 0) || !(lb > 0)) break;
        vector p{}, q{};
        MAT_closest_points_on_lines(p, q, at_a.pvec, (1.0 / la) * da[1], at_b.pvec, (1.0 / lb) * db[1]);
        const double d = LOP_snapped_distance(a.pvec, b.pvec);
        const vector mid = 0.5 * (a.pvec + b.pvec);
        vector step = 0.5 * (p + q) - mid;
        const double length = std::sqrt(dot(step, step));
        if (length > eps && length > 100 * d && length > 0) step = (100 * d / length) * step;
        const vector target = mid + lambda * step;
        cvec a2{}, b2{};
        int code_a = 0, code_b = 0;
        if (!relax_onto_bounded(&a2, &code_a, whole_a, target) || !relax_onto_bounded(&b2, &code_b, whole_b, target)) {
            lambda /= 2;
            continue;
        }
        if (round >= 4) {
            const bool end_a = code_a == REL_b_cu_soln_outside_bdry || code_a == REL_b_cu_hit_boundary;
            const bool end_b = code_b == REL_b_cu_soln_outside_bdry || code_b == REL_b_cu_hit_boundary;
            cvec again{};
            int code = 0;
            if (end_a && end_b) {
                stopped = true;
            } else if (end_a) {
                if (relax_onto_bounded(&again, &code, whole_b, a2.pvec)) {
                    b2 = again;
                    stopped = true;
                }
            } else if (end_b) {
                if (relax_onto_bounded(&again, &code, whole_a, b2.pvec)) {
                    a2 = again;
                    stopped = true;
                }
            }
        }
        const double d2 = LOP_snapped_distance(a2.pvec, b2.pvec);
        if (d < RES_linear()) --patience;
        const double moved = std::max(LOP_snapped_distance(a.pvec, a2.pvec), LOP_snapped_distance(b.pvec, b2.pvec));
        if (d2 >= d) {
            if (!stopped) lambda *= std::min(0.5, d / d2);
        } else {
            a = a2;
            b = b2;
            lambda = 1.0;
        }
        if (moved < eps || d2 < stop) stopped = true;
    }
    a.t = NULL_DOUBLE;
    b.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&a, 0);
    QCU_parameterise_cvec(&b, 0);
    if (a.t == NULL_DOUBLE || b.t == NULL_DOUBLE) return false;
    if (LOP_snapped_distance(a.pvec, b.pvec) >= RES_linear()) return false;
    *out_a = a;
    *out_b = b;
    return true;
}

bool meet_curve(cvec* out_a, cvec* out_b, cvec a, node* curve)
{
    if (on_same_blend(a.curve, curve)) return false;
    cvec onto{};
    if (!relax_onto_curve(&onto, curve, a.pvec)) return false;
    if (coincide(onto.pvec, a.pvec)) {
        *out_a = a;
        *out_b = onto;
        return true;
    }
    return converge_curves(out_a, out_b, a, onto);
}

int complete_trial_cvecs(HALFEDGE_s* he, int n)
{
    if (n < 1) return 1;
    completion c;
    c.vertex = he->vertex;
    // 1. The ring of face records.
    HALFEDGE_s* h = he;
    for (int i = 0; i < n && h != nullptr; ++i) {
        face_rec r;
        r.he = h;
        r.curve = curve_of_he_edge(h);
        FACE_s* face = h->loop != nullptr ? h->loop->face : nullptr;
        r.surface = face != nullptr ? face->surface : nullptr;
        const LOP_trial_record* trial = face != nullptr ? LOP_get_trial_data(LOP_as_node(face)) : nullptr;
        r.trial = trial != nullptr && trial->geometry != nullptr ? trial->geometry : r.surface;
        c.ring.push_back(r);
        h = h->forward != nullptr ? h->forward->other : nullptr;
    }
    n = c.n();

    // 2. Chains of the distinct recorded points.
    for (int f = 0; f < n; ++f) {
        LIST_s* list = LOP_trial_cvec_list(c.ring[f].he, false);
        const int length = LIS_length(list);
        for (int i = 1; i <= length; ++i) {
            auto* record = reinterpret_cast<LOP_trial_cvec*>(LIS_pointer_at(list, i));
            if (record == nullptr || vector_is_null(record->cv.pvec)) continue;
            if (!c.chain_has_point(f, record->cv.pvec)) c.add_node(f, record);
        }
    }

    // 3. Threads.
    for (int f = 0; f < n; ++f) {
        if (!c.ring[f].chain.empty()) {
            const std::vector<int> chain = c.ring[f].chain;
            for (int u : chain) {
                if (c.nodes[u].face != f) continue;
                c.walk(u, true, true);
                c.walk(u, false, true);
            }
            continue;
        }
        const int g = c.next(f);
        if (!c.ring[g].chain.empty() || c.ring[f].curve == nullptr || c.ring[g].curve == nullptr) continue;
        if (!COI_duplicate_curve(c.ring[f].curve, c.ring[g].curve, RES_linear())) continue;
        cvec on_f{}, on_g{};
        if (c.vertex->point == nullptr || !relax_onto_curve(&on_f, c.ring[f].curve, c.vertex->point->pvec)) continue;
        if (!COI_pvec_curve(&on_g, on_f.pvec, c.ring[g].curve, RES_linear())) continue;
        const int a = c.new_point(f, on_f, nullptr);
        const int b = c.new_point(g, on_g, nullptr);
        c.link(a, b);
    }

    // 4. Meetings of neighbouring curves.
    for (int f = 0; f < n; ++f) {
        for (std::size_t i = 0; i < c.ring[f].chain.size() && i < 64 * c.nodes.size() + 64; ++i) {
            const int v = c.ring[f].chain[i];
            for (bool backwards : {true, false}) {
                if ((backwards ? c.nodes[v].backward : c.nodes[v].forward) >= 0) continue;
                const int near = backwards ? c.prev(f) : c.next(f);
                const int far = backwards ? c.prev(near) : c.next(near);
                if (c.ring[near].curve == nullptr) continue;
                cvec s{}, e{};
                const bounded_curve whole = CNS_bound_whole_curve(&s, &e, c.ring[near].curve);
                cvec p{};
                int code = 0;
                if (!relax_onto_bounded(&p, &code, whole, c.position(v))) continue;
                cvec on_near{}, on_other{};
                if (c.ring[far].curve != nullptr && meet_curve(&on_near, &on_other, p, c.ring[far].curve)) {
                    if (backwards)
                        c.meet_and_thread(far, on_other, on_near);
                    else
                        c.meet_and_thread(near, on_near, on_other);
                }
                if ((backwards ? c.nodes[v].backward : c.nodes[v].forward) >= 0) continue;
                if (c.ring[f].curve != nullptr && meet_curve(&on_near, &on_other, p, c.ring[f].curve)) {
                    if (backwards)
                        c.meet_and_thread(near, on_near, on_other);
                    else
                        c.meet_and_thread(f, on_other, on_near);
                }
            }
        }
    }

    // 5. Four faces: a point without partner on either side goes.
    if (n == 4) {
        for (int f = 0; f < n; ++f) {
            const std::vector<int> chain = c.ring[f].chain;
            for (int k : chain)
                if (c.nodes[k].forward < 0 && c.nodes[k].backward < 0) c.kill_thread(k, k);
        }
    }

    // 6. Several threads between two faces.
    for (int f = 0; f < n; ++f) {
        face_rec& r = c.ring[f];
        if (r.chain.empty()) continue;
        int j = 0;
        for (int k : r.chain)
            if (c.nodes[k].forward >= 0) ++j;
        if (j <= 1) continue;
        const int g = c.next(f);
        if (r.curve != nullptr && c.ring[g].curve != nullptr) {
            const int same = COI_curve_curve(r.curve, c.ring[g].curve, NULL_DOUBLE);
            if (same == 0 || same == 1) {
                std::vector<std::pair<int, int>> short_threads;
                for (int w : r.chain) {
                    const int to = c.nodes[w].forward;
                    if (to >= 0 && c.nodes[w].backward < 0 && c.nodes[to].forward < 0) short_threads.push_back({w, to});
                }
                if (static_cast<int>(short_threads.size()) < j)
                    for (const auto& [w, to] : short_threads) {
                        c.kill_thread(w, to);
                        --j;
                    }
            }
        }
        const node* s0 = r.trial;
        const node* s1 = c.ring[g].trial;
        const node* s2 = c.ring[c.prev(f)].trial;
        if (j <= 1 || s0 == nullptr || s1 == nullptr || s2 == nullptr || s0 == s1 || s1 == s2 || s0 == s2) continue;
        int at_vertex = 0;
        for (int k : r.chain) {
            c.nodes[k].state = 7;
            if (c.nodes[k].forward < 0) continue;
            c.nodes[k].state = classify_node(c, k, f);
            if (c.nodes[k].state == 4) ++at_vertex;
        }
        if (at_vertex == 0) continue;
        const std::vector<int> chain = r.chain;
        for (int k : chain)
            if (c.nodes[k].face == f && c.nodes[k].forward >= 0 && c.nodes[k].state != 4)
                c.kill_thread(k, c.nodes[k].forward);
    }

    // 7. A lone doubtful point with a partner is trusted, and so is the
    // partner.
    for (int f = 0; f < n; ++f) {
        if (c.ring[f].chain.size() != 1) continue;
        thread_node& t = c.nodes[c.ring[f].chain[0]];
        if (!t.record->doubtful) continue;
        for (int partner : {t.backward, t.forward})
            if (partner >= 0) {
                c.nodes[partner].record->doubtful = 0;
                t.record->doubtful = 0;
            }
    }
    return 1;
}
