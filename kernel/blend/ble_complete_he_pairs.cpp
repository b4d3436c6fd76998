// BLE_COMPLETE_HE_PAIRS: completing one-sided point pairs of a face pair
// whose two faces are themselves blends of the blend's radius. Each face's
// crossings were found alone, so a pair knows its contact point on one
// face only. Pairs are grouped by the rolling ball they belong to (a sphere
// of the blend's radius through their points), each one-sided pair takes
// its missing side from the nearest complementary pair of its ball, the
// entries of a ball are oriented by its boundary on the faces, coincident
// pairs are merged and terminal pairs split into a leave and an enter pair.
//
// A ball whose pairs cannot all be completed fails the pass at once; what
// was completed stays. Spheres and bounds live in the caller's temporary
// frame.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

constexpr int list_limit = 1 << 20;

bool present(const vector& v) { return v.x != NULL_DOUBLE; }

double distance(const vector& a, const vector& b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The side a one-sided pair lacks, or -1 when it has both or neither.
int missing_side(const BLE_he_point_pair* p)
{
    const bool left = present(p->pv[0]), right = present(p->pv[1]);
    if (left == right) return -1;
    return left ? 1 : 0;
}

bool unit_normal(vector* n, node* surface, vector point)
{
    svec X{};
    QCU_set_svec(&X, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return QSU_normal(n, &X, false) == 0 && !vector_is_null(*n);
}

// Gives the pair the other pair's point, halfedge and a copy of its type on
// the side.
void take_side(BLE_he_point_pair* to, const BLE_he_point_pair* from, int side)
{
    to->pv[side] = from->pv[side];
    to->he[side] = from->he[side];
    *to->type[side] = *from->type[side];
}

// Completes the pairs of one ball; false when some stay incomplete.
bool complete_component(const std::vector<BLE_he_point_pair*>& pairs)
{
    const double lin = RES_linear();
    const int n = static_cast<int>(pairs.size());
    int completed = 0;
    for (int pass = 0; completed < n && pass <= n; ++pass) {
        BLE_he_point_pair* best_q = nullptr;
        const BLE_he_point_pair* best_w = nullptr;
        int best_side = -1;
        double best = NULL_DOUBLE;
        for (BLE_he_point_pair* q : pairs) {
            const int v = missing_side(q);
            if (v < 0) continue;
            for (const BLE_he_point_pair* w : pairs) {
                if (w == q || !present(w->pv[v]) || present(w->pv[1 - v])) continue;
                const double d = distance(w->pv[v], q->pv[1 - v]);
                if (best == NULL_DOUBLE || d < best - lin) {
                    best = d;
                    best_q = q;
                    best_w = w;
                    best_side = v;
                }
            }
        }
        if (best_q == nullptr) break;
        const int v = best_side;
        take_side(best_q, best_w, v);
        if (distance(best_q->pv[0], best_q->pv[1]) <= lin) best_q->type[0]->entry = best_q->type[1]->entry = BLE_term;
        ++completed;
        for (BLE_he_point_pair* p : pairs) {
            if (p == best_q) continue;
            const int m = missing_side(p);
            if (m < 0) continue;
            const int has = 1 - m;
            if (distance(p->pv[has], best_q->pv[has]) <= lin) {
                take_side(p, best_q, m);
                ++completed;
            }
        }
    }
    return completed >= n;
}

// Reverses the entries of a ball's pairs on the sides whose boundary runs
// against the face, as the ball's bound plane tells.
void orient_component(const std::vector<BLE_he_point_pair*>& pairs, node* sphere, const BLE_face_pair* fp)
{
    bool flag[2] = {false, false};
    bool found = false;
    for (const BLE_he_point_pair* p : pairs) {
        if (found) break;
        if (distance(p->pv[0], p->pv[1]) <= RES_linear()) continue;
        for (int s = 0; s < 2; ++s) {
            int status = 0;
            node* bound = CNS_blend_bound(&status, sphere, fp->face[1 - s]->surface, fp->face[s]->surface, nullptr,
                                          DS_temporary);
            if (bound == nullptr || DS_node_type(bound) != PLANE_nt) continue;
            const auto* plane = reinterpret_cast<const PLANE_s*>(bound);
            vector n{};
            if (!unit_normal(&n, fp->face[1 - s]->surface, p->pv[1 - s])) continue;
            found = true;
            flag[s] = (dot(n, plane->normal) < 0.0) != (plane->sense == '-');
        }
    }
    if (!found) return;
    for (BLE_he_point_pair* p : pairs) {
        for (int k = 0; k < 2; ++k)
            if (flag[k] && p->type[k]->coi == nullptr && p->type[k]->entry != BLE_term)
                p->type[k]->entry = reverse_entry(p->type[k]->entry);
        p->entry = combine_entries(p->type[0]->entry, p->type[1]->entry);
    }
}

void unlink(BLE_face_pair* fp, BLE_he_point_pair* p)
{
    if (p->previous != nullptr) p->previous->next = p->next;
    else fp->first_pair = p->next;
    if (p->next != nullptr) p->next->previous = p->previous;
    p->next = p->previous = nullptr;
}

void link_before(BLE_face_pair* fp, BLE_he_point_pair* at, BLE_he_point_pair* p)
{
    p->next = at;
    p->previous = at->previous;
    if (at->previous != nullptr) at->previous->next = p;
    else fp->first_pair = p;
    at->previous = p;
}

}  // namespace

bool BLE__complete_he_pairs(BLE_face_pair* fp, BLE_face_blend* blend)
{
    if (fp == nullptr || blend == nullptr || blend->data == nullptr) return false;
    const BLE_face_blend_data* d = blend->data;
    std::vector<BLE_he_point_pair*> list;
    for (BLE_he_point_pair* p = fp->first_pair; p != nullptr && static_cast<int>(list.size()) < list_limit; p = p->next)
        list.push_back(p);
    const bool had_pairs = !list.empty();

    // Labelling: one ball per component, through the first pair's point.
    std::vector<int> label(list.size(), 0);
    std::vector<node*> spheres;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (label[i] != 0) continue;
        BLE_he_point_pair* p = list[i];
        const int k = present(p->pv[0]) ? 0 : 1;
        FACE_s* face = fp->face[k];
        vector n{};
        if (!present(p->pv[k]) || face == nullptr || face->surface == nullptr || !unit_normal(&n, face->surface, p->pv[k]))
            return false;
        double F = d->range[k];
        if (BLE_face_reversed(face) != (fp->sense[k] != 0)) F = -F;
        node* sphere = reinterpret_cast<node*>(
            GDS_create_sphere(p->pv[k] + F * n, std::fabs(F), '+', DS_temporary, null_vector, null_vector));
        if (sphere == nullptr) return false;
        spheres.push_back(sphere);
        const int j = static_cast<int>(spheres.size());
        label[i] = j;
        for (std::size_t m = i + 1; m < list.size(); ++m) {
            if (label[m] != 0) continue;
            for (int side = 0; side < 2; ++side) {
                svec on{};
                if (present(list[m]->pv[side]) && COI_pvec_surface(&on, list[m]->pv[side], sphere)) {
                    label[m] = j;
                    break;
                }
            }
        }
    }

    // Completion and orientation, ball by ball.
    for (std::size_t j = 1; j <= spheres.size(); ++j) {
        std::vector<BLE_he_point_pair*> component;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (label[i] == static_cast<int>(j)) component.push_back(list[i]);
        if (!complete_component(component)) return false;
        orient_component(component, spheres[j - 1], fp);
    }

    // Merging coincident pairs.
    int steps = 0;
    for (BLE_he_point_pair* q = fp->first_pair; q != nullptr && ++steps < list_limit;) {
        BLE_he_point_pair* next = q->next;
        if (next != nullptr) {
            if (BLE_he_point_pair* g = BLE__find_he_pair(next, q); g != nullptr) {
                BLE__merge_he_pairs(g, q, false);
                unlink(fp, q);
                if (g->type[0]->entry == BLE_term || g->type[1]->entry == BLE_term)
                    g->type[0]->entry = g->type[1]->entry = BLE_term;
                if (fp->current_pair == q) fp->current_pair = nullptr;
                BLE__free_he_pair(q);
            }
        }
        q = next;
    }

    // Splitting terminal pairs into a leave copy and the enter pair.
    if (had_pairs) {
        steps = 0;
        for (BLE_he_point_pair* p = fp->first_pair; p != nullptr && ++steps < list_limit; p = p->next) {
            if (p->type[0]->entry != BLE_term) continue;
            BLE_he_point_pair* copy = BLE__copy_he_pair(p);
            link_before(fp, p, copy);
            p->entry = BLE_enter;
            copy->entry = BLE_leave;
        }
    }
    return true;
}
