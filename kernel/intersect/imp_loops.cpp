// IMP_LOOPS: after an imprinted edge split one loop of a face in two (or a
// ring edge added two loops), decides whether the face was cut in two: the
// second loop becomes a new face on the same surface, every other loop of
// the old face goes to the face that holds it, and the new face is merged
// back when neither loop separates the surface.
#include "kernel/intersect/imp.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module = "IMP";
constexpr const char* file = "IMP_LOOPS";
constexpr int loop_limit = 100000;
constexpr int simple_walk_limit = 21;

node* N(void* p) { return static_cast<node*>(p); }

bool simple_exact_edge(const HALFEDGE_s* h)
{
    const EDGE_s* e = h->edge;
    if (e == nullptr || IFA__is_set(e->tolerance) || e->curve == nullptr) return false;
    node* curve = e->curve;
    if (DS_node_type(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    const int t = DS_node_type(curve);
    return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt;
}

std::vector<LOOP_s*> loops_of(FACE_s* face)
{
    std::vector<LOOP_s*> out;
    for (LOOP_s* l = face->loop; l != nullptr && static_cast<int>(out.size()) < loop_limit; l = l->next)
        out.push_back(l);
    return out;
}

// Test points of the loops, held locally up to 20 loops and in work memory
// beyond (the vector's storage).
struct test_points {
    svec local[20];
    std::vector<svec> more;
    svec* data(int n)
    {
        if (n <= 20) return local;
        more.resize(n);
        return more.data();
    }
};

void classify(std::vector<int>* results, LOOP_s* reference, LOOP_s* second, std::vector<LOOP_s*>& loops,
              test_points& points)
{
    const int n = static_cast<int>(loops.size());
    results->assign(n, 5);
    if (n == 0) return;
    svec* s = points.data(n);
    for (int k = 0; k < n; ++k) QTP_loop_test_svec(&s[k], loops[k]);
    std::vector<node*> topology(n, nullptr);
    if (second == nullptr)
        QTP_svecs_in_loop(results->data(), topology.data(), s, n, reference, nullptr);
    else
        QTP_svecs_in_loop_pair(results->data(), topology.data(), s, n, reference, second, nullptr);
}

// Whether the classification is acceptable: no failure, at most one loop
// of kind 0 on each side, and a negative reference has a positive loop on
// its side.
bool acceptable(const std::vector<int>& results, const std::vector<LOOP_s*>& loops, LOOP_s* reference, int side,
                LOOP_s* l1, LOOP_s* l2)
{
    int positive[3] = {0, 0, 0};  // by side value 1 (new face) and 2 (old face)
    auto add = [&](LOOP_s* l, int on) {
        if (QTP_loop_type(l, false) == 0) ++positive[on];
    };
    add(l2, 1);
    add(l1, 2);
    for (std::size_t k = 0; k < loops.size(); ++k) {
        if (results[k] == 5) return false;
        const int r = results[k] == 3 ? 2 : results[k];
        add(loops[k], r == side ? 1 : 2);
    }
    if (positive[1] > 1 || positive[2] > 1) return false;
    const int own = reference == l2 ? 1 : 2;
    return QTP_loop_type(reference, false) != 1 || positive[own] > 0;
}

bool spans_period(LOOP_s* loop)
{
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, N(loop), 0, nullptr) != 1) return false;
    const double two_pi = 2 * std::numbers::pi;
    return two_pi - (u.high - u.low) <= two_pi * RES_angular();
}

// On a horn torus a vertex loop at the singular centre goes opposite to the
// first other classified loop spanning a whole period.
void horn_torus_rule(std::vector<int>* results, const std::vector<LOOP_s*>& loops, FACE_s* face, LOOP_s* reference)
{
    if (face->surface == nullptr || DS_node_type(face->surface) != TORUS_nt) return;
    auto* torus = reinterpret_cast<TORUS_s*>(face->surface);
    if (std::fabs(torus->major_radius - torus->minor_radius) > RES_session_linear()) return;
    if (!spans_period(reference)) return;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        HALFEDGE_s* h = loops[k]->halfedge;
        if (h->edge != nullptr || h->vertex == nullptr || h->vertex->point == nullptr) continue;
        if (!IFA__within(h->vertex->point->pvec, torus->centre, RES_session_linear())) continue;
        for (std::size_t m = 0; m < loops.size(); ++m) {
            if (m == k || !spans_period(loops[m])) continue;
            const int r = (*results)[m] == 3 ? 2 : (*results)[m];
            if (r == 1 || r == 2) (*results)[k] = 3 - r;
            break;
        }
    }
}

}  // namespace

bool IMP__loops_separate(LOOP_s* a, LOOP_s* b) { return QTP_is_loop_separable(a, b); }

bool IMP__simple_loop_preferred(LOOP_s* x, LOOP_s* y)
{
    HALFEDGE_s* hx = x->halfedge;
    HALFEDGE_s* hy = y->halfedge;
    int steps = 0;
    bool x_ended = false;
    bool y_simple = true;
    do {
        if (!simple_exact_edge(hy)) y_simple = false;
        hy = hy->forward;
        if (!x_ended) {
            hx = hx->forward;
            if (hx == x->halfedge) x_ended = true;
        }
        ++steps;
        if (hy == y->halfedge) break;
        if (x_ended) return false;  // Y's walk ends later than X's
    } while (steps < simple_walk_limit);
    if (hy != y->halfedge || !y_simple) return false;
    const HALFEDGE_s* x0 = x->halfedge;
    const bool x_single_simple = x0->forward == x0 && simple_exact_edge(x0);
    return !x_single_simple;
}

int IMP_set_faces(LIST_s* faces, LOOP_s* l1, LOOP_s* l2, bool force)
{
    FACE_s* face = l1->face;
    const int loop_count = static_cast<int>(loops_of(face).size());
    FACE_s* f2 = EUL_add_face_kill_loop(l2);
    if (void* tag = DS_find_ephemeral(face, BOO_fi_orig_tag); tag != nullptr) {
        auto* copy = static_cast<int*>(DS_alloc(2 * sizeof(int), 2, nullptr));
        copy[0] = static_cast<const int*>(tag)[0];
        copy[1] = static_cast<const int*>(tag)[1];
        DS_attach_ephemeral(f2, copy, BOO_fi_orig_tag);
    }
    MOD_affix_geometry(N(f2), face->surface, 1);
    if (faces != nullptr) LIS_insert_entries(faces, &f2, NULL_INT, 1, LIS_insert_mode);

    const bool l1_sep = QTP_is_loop_separable(l1, nullptr);
    const bool l2_sep = QTP_is_loop_separable(l2, nullptr);
    LOOP_s* reference = l2;
    int side = 1;
    if (force || !l2_sep || (IMP__simple_loop_preferred(l2, l1) && l1_sep)) {
        reference = l1;
        side = 2;
    }
    const bool reference_sep = reference == l1 ? l1_sep : l2_sep;
    test_points points;

    if (reference_sep) {
        std::vector<LOOP_s*> others;
        for (LOOP_s* l : loops_of(face))
            if (l != l1) others.push_back(l);
        std::vector<int> results;
        classify(&results, reference, nullptr, others, points);
        int answer = 1;
        if (!acceptable(results, others, reference, side, l1, l2) && l1_sep && l2_sep) {
            ERR_report(module, file, "IMP_set_faces", ERR_warning, 0, "PIL failure. Test the other loop");
            reference = reference == l1 ? l2 : l1;
            side = 3 - side;
            classify(&results, reference, nullptr, others, points);
            // A loop left unclassified stays where it is and the answer says
            // so; the loops that were classified still go to their faces.
            for (int r : results)
                if (r == 5) {
                    ERR_report(module, file, "IMP_set_faces", ERR_mild_internal, 0, "PIL failed on $=node",
                               N(reference));
                    answer = 0;
                    break;
                }
        }
        horn_torus_rule(&results, others, face, reference);
        for (std::size_t k = 0; k < others.size(); ++k) {
            const int r = results[k] == 3 ? 2 : results[k];
            if (r == side) EUL_transfer_loop(others[k], f2);
        }
        return answer;
    }

    if (l2->type == 'R' || l2->type == '?') return 1;
    std::vector<LOOP_s*> collected;
    for (LOOP_s* l : loops_of(face))
        if (l != l1 && QTP_loop_type(l, false) == 5) collected.push_back(l);
    LOOP_s* n_loop = nullptr;
    if (!l2_sep)
        for (LOOP_s* l : collected)
            if (IMP__loops_separate(l, l2)) {
                n_loop = l;
                break;
            }
    LOOP_s* c_loop = nullptr;
    if (!l1_sep)
        for (LOOP_s* l : collected)
            if (l != n_loop && IMP__loops_separate(l, l1)) {
                c_loop = l;
                break;
            }
    // The loops of `from` other than a and b, classified against the pair
    // when at least `fewest` of them are left; those answering `wanted` go
    // to the new face.
    auto move_by_pair = [&](LOOP_s* a, LOOP_s* b, int wanted, FACE_s* from, std::size_t fewest) {
        std::vector<LOOP_s*> rest;
        for (LOOP_s* l : loops_of(from))
            if (l != a && l != b) rest.push_back(l);
        if (rest.empty() || rest.size() < fewest) return;
        std::vector<int> results;
        classify(&results, a, b, rest, points);
        for (std::size_t k = 0; k < rest.size(); ++k)
            if (results[k] == wanted) EUL_transfer_loop(rest[k], f2);
    };
    if (c_loop != nullptr) {
        int count = loop_count - 1;
        if (n_loop != nullptr) {
            if (n_loop->face != f2) {
                EUL_transfer_loop(n_loop, f2);
                --count;
            }
        }
        if (c_loop->face != face) {
            EUL_transfer_loop(c_loop, face);
            ++count;
        }
        // With N the face's loop count decides (one loop left is classified
        // too); without it at least two loops must be left.
        if (n_loop == nullptr)
            move_by_pair(l1, c_loop, 2, face, 2);
        else if (count >= 3)
            move_by_pair(l1, c_loop, 2, face, 1);
        return 1;
    }
    if (n_loop != nullptr) {
        if (n_loop->face != f2) EUL_transfer_loop(n_loop, f2);
        move_by_pair(l2, n_loop, 1, face, 2);
        return 1;
    }
    EUL_merge_faces(f2, face);
    if (faces != nullptr && faces->list_length > 0) LIS_delete_entries(faces, faces->list_length, 1);
    return 1;
}
