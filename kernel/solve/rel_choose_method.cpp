// REL_CHOOSE_METHOD: which method the general solver runs for two or three
// surfaces, and in which order it takes them.
//
// Every surface is sorted into a kind: implicit, parametric, silhouette
// (`SILH_SURF`) or blend boundary (`BLEND_BOUND`). Special methods exist for
// a silhouette together with the surface it is the silhouette of, and for a
// blend boundary together with its partner, the blend's supporting surface
// on which that boundary lies. Invariants:
// - a silhouette or blend boundary that no special method takes is counted
//   as a plain implicit surface from then on;
// - a permutation always holds 0, 1 and 2 once each;
// - a blend boundary's fields come from a file: its partner is read only
//   through a `boundary` of 0 or 1 of a blend that is a `BLENDED_EDGE`, and
//   no other field of a surface is followed.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

namespace {

constexpr const char* file_label = "REL_CHOOSE_METHOD";

using kind = REL_su_kind;

node* own_surface_of_silhouette(node* silhouette)
{
    return reinterpret_cast<SILH_SURF_s*>(silhouette)->surface;
}

// The blend's supporting surface under the boundary, or none for a boundary
// that is not 0 or 1 or a blend that is not a blended edge.
node* partner_of_blend_bound(node* blend_bound)
{
    const auto* bound = reinterpret_cast<BLEND_BOUND_s*>(blend_bound);
    if (bound->boundary != 0 && bound->boundary != 1) return nullptr;
    if (DS_node_type(bound->blend) != BLENDED_EDGE_nt) return nullptr;
    return reinterpret_cast<BLENDED_EDGE_s*>(bound->blend)->surface[1 - bound->boundary];
}

bool is_silhouette(node* surface) { return DS_node_type(surface) == SILH_SURF_nt; }
bool is_blend_bound(node* surface) { return DS_node_type(surface) == BLEND_BOUND_nt; }

bool parametric_type(int type)
{
    return type == PARASURF_nt || type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == CPS_nt ||
           type == PE_SURF_nt || type == B_SURFACE_nt;
}

// Parametric by its node type, an offset of one included (an offset of a PE
// surface is not).
bool parametric_by_type(node* surface)
{
    const int type = DS_node_type(surface);
    if (type != OFFSET_SURF_nt) return parametric_type(type);
    const int base = DS_node_type(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    return base != PE_SURF_nt && parametric_type(base);
}

kind kind_of(node* surface)
{
    if (!REL_surface_is_implicit(surface)) return kind::parametric;
    if (is_silhouette(surface)) return kind::silhouette;
    if (is_blend_bound(surface)) return kind::blend_bound;
    return kind::implicit;
}

// The counts and kinds of the three surfaces, updated in place as the
// special cases turn silhouettes and blend boundaries into implicit ones.
struct three_kinds {
    kind kinds[3];
    int count[4];  // by kind
    int last_parametric = -1;
    int last_silhouette = -1;
    int last_bb = -1;

    int& n(kind k) { return count[static_cast<int>(k)]; }

    void make_implicit(int i)
    {
        --n(kinds[i]);
        ++n(kind::implicit);
        kinds[i] = kind::implicit;
    }

    // Every surface of kind k among 0 to last becomes implicit.
    void demote(kind k, int last)
    {
        for (int i = 0; i <= last; ++i)
            if (kinds[i] == k) make_implicit(i);
    }
};

void set_permutation(int permutation[3], int first, int second, int third)
{
    permutation[0] = first;
    permutation[1] = second;
    permutation[2] = third;
}

// One silhouette: a special method when one of the other two surfaces is
// its own surface.
bool silh_own_surface_case(int permutation[3], REL_three_su_method* method, three_kinds& k,
                           node* const surfaces[3])
{
    const int s = k.last_silhouette;
    const int o0 = (s + 1) % 3;
    const int o1 = (s + 2) % 3;
    node* const own = own_surface_of_silhouette(surfaces[s]);
    int t = -1;
    int u = -1;
    if (own != nullptr && surfaces[o0] == own) t = o0, u = o1;
    else if (own != nullptr && surfaces[o1] == own) t = o1, u = o0;
    if (t < 0) {
        k.make_implicit(s);
        return false;
    }
    switch (k.n(kind::parametric)) {
    case 0:
        *method = silh_impl_impl;
        set_permutation(permutation, s, t, u);
        break;
    case 1:
        if (k.kinds[t] == kind::parametric) {
            *method = impl_silh_parm;
            set_permutation(permutation, u, s, t);
        } else {
            *method = silh_impl_parm;
            set_permutation(permutation, s, t, u);
        }
        break;
    default:
        *method = silh_parm_parm;
        set_permutation(permutation, s, t, u);
        break;
    }
    return true;
}

bool silh_special_case(int permutation[3], REL_three_su_method* method, three_kinds& k, node* const surfaces[3])
{
    if (k.n(kind::silhouette) > 1) {
        k.demote(kind::silhouette, k.last_silhouette);
        return false;
    }
    return silh_own_surface_case(permutation, method, k, surfaces);
}

bool is_partner(node* surface, node* blend_bound)
{
    node* const partner = partner_of_blend_bound(blend_bound);
    return partner != nullptr && surface == partner;
}

bool one_bb_case(int permutation[3], REL_three_su_method* method, three_kinds& k, node* const surfaces[3])
{
    const int b = k.last_bb;
    const int o0 = (b + 1) % 3;
    const int o1 = (b + 2) % 3;
    int t = -1;
    int u = -1;
    if (k.kinds[o0] == kind::parametric && is_partner(surfaces[o0], surfaces[b])) t = o0, u = o1;
    else if (k.kinds[o1] == kind::parametric && is_partner(surfaces[o1], surfaces[b])) t = o1, u = o0;
    if (t < 0) return false;
    if (k.n(kind::parametric) == 1) {
        *method = impl_bb_parm;
        set_permutation(permutation, u, b, t);
    } else {
        *method = bb_parm_parm;
        set_permutation(permutation, b, t, u);
    }
    return true;
}

// Two blend boundaries and the one parametric surface.
bool two_bb_case(int permutation[3], REL_three_su_method* method, three_kinds& k, node* const surfaces[3])
{
    const int p = k.last_parametric;
    if (p < 0) return false;
    const int q1 = (p + 1) % 3;
    const int q2 = (p + 2) % 3;
    const bool of_q1 = is_partner(surfaces[p], surfaces[q1]);
    const bool of_q2 = is_partner(surfaces[p], surfaces[q2]);
    if (of_q1 && of_q2) {
        *method = bb_bb_parm;
        set_permutation(permutation, q1, q2, p);
    } else if (of_q1) {
        *method = impl_bb_parm;
        set_permutation(permutation, q2, q1, p);
    } else if (of_q2) {
        *method = impl_bb_parm;
        set_permutation(permutation, q1, q2, p);
    } else {
        return false;
    }
    return true;
}

bool bb_special_case(int permutation[3], REL_three_su_method* method, three_kinds& k, node* const surfaces[3])
{
    const int n_bb = k.n(kind::blend_bound);
    bool chosen = false;
    if (n_bb == 0) {
        ERR_report("REL", file_label, "bb_special_case", ERR_mild_internal, 0, "no bbs!!");
    } else if (n_bb == 1) {
        chosen = one_bb_case(permutation, method, k, surfaces);
    } else if (n_bb == 2) {
        chosen = two_bb_case(permutation, method, k, surfaces);
    } else if (n_bb > 3) {
        ERR_report("REL", file_label, "bb_special_case", ERR_mild_internal, 0, "More bb $d than surfaces!", n_bb);
    }
    if (!chosen) k.demote(kind::blend_bound, k.last_bb);
    return chosen;
}

}  // namespace

REL_two_su_method REL_choose_two_su_method(bool* swap, int* control, node* a, node* b)
{
    *swap = false;
    if (*control == REL_quadratic) {
        if (is_silhouette(a) || is_silhouette(b)) *control = REL_loose;
        else if (parametric_by_type(a) || parametric_by_type(b)) *control = REL_orthogonal;
        if (*control == REL_quadratic) return impl_impl;
    }
    const bool b_implicit = REL_surface_is_implicit(b);
    if (is_silhouette(a)) {
        if (!b_implicit) return silh_parm;
        if (b == own_surface_of_silhouette(a)) {
            *swap = true;
            return impl_silh;
        }
        return impl_impl;
    }
    if (is_blend_bound(a)) return b_implicit ? impl_impl : bb_parm;
    if (REL_surface_is_implicit(a)) {
        if (!b_implicit) return impl_parm;
        if (is_silhouette(b) && own_surface_of_silhouette(b) == a) return impl_silh;
        return impl_impl;
    }
    if (!b_implicit) return parm_parm;
    *swap = true;
    if (is_silhouette(b)) return silh_parm;
    if (is_blend_bound(b)) return bb_parm;
    return impl_parm;
}

REL_three_su_method REL_choose_three_su_method(int permutation[3], node* const surfaces[3])
{
    set_permutation(permutation, 0, 1, 2);
    REL_three_su_method method = no_method;

    three_kinds k{};
    for (int i = 0; i < 3; ++i) {
        const kind ki = kind_of(surfaces[i]);
        k.kinds[i] = ki;
        ++k.n(ki);
        if (ki == kind::parametric) k.last_parametric = i;
        else if (ki == kind::silhouette) k.last_silhouette = i;
        else if (ki == kind::blend_bound) k.last_bb = i;
    }

    if (k.n(kind::silhouette) > 0 && silh_special_case(permutation, &method, k, surfaces)) return method;
    if (k.n(kind::parametric) == 0) return impl_impl_impl;
    if (k.n(kind::blend_bound) > 0 && bb_special_case(permutation, &method, k, surfaces)) return method;

    // Silhouettes and blend boundaries left over are implicit by now.
    const int n_parametric = k.n(kind::parametric);
    if (n_parametric == 0) return impl_impl_impl;
    if (n_parametric == 3) return parm_parm_parm;
    if (n_parametric == 1) {
        if (k.kinds[0] == kind::parametric) set_permutation(permutation, 2, 1, 0);
        else if (k.kinds[1] == kind::parametric) set_permutation(permutation, 0, 2, 1);
        return impl_impl_parm;
    }
    if (k.kinds[2] != kind::parametric) set_permutation(permutation, 2, 1, 0);
    else if (k.kinds[1] != kind::parametric) set_permutation(permutation, 1, 0, 2);
    return impl_parm_parm;
}
