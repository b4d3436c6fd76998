// Known terminators and the bookkeeping of the general method: known
// terminators become working terminators with classified branches, listed
// terminator points are confirmed or pruned, given pairs and pending points
// are checked against the results, curve ends are recorded, and result
// curves found twice are merged.
//
// Invariants: a working terminator made from a known one owns the known
// one's branch array (freed by `ISS_G_release`) and its analysed count is
// the number of its branches in state 2; a curve is on the merge list at
// most once; every chain walk is bounded.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
// Compares the lists of the general method with the result curves, mostly by testing whether
// points coincide within the linear tolerance or lie on a curve. Known terminators enter as
// working terminators whose branch states tell the pursuit where to start and stop. Curves kept by
// the pursuit pass through ISS_G_note_for_merge, which chains them through their `previous`
// fields, and ISS__merge_possible_duplicates later consumes that chain. Several methods mark or
// unlink entries while they test them, so calling them changes the shared lists.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GENERAL_KNOWN";
// A walk that reaches this bound just stops: no error is raised and the entries beyond it are not
// visited.
constexpr long chain_limit = 10000000;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

bool on_curve(vector point, node* curve)
{
    cvec found{};
    return COI_pvec_curve(&found, point, curve, NULL_DOUBLE);
}

bool point_on_results(vector point, const ISS_lists* lists)
{
    long guard = 0;
    for (node* c = lists->result_curves; c != nullptr && guard < chain_limit; c = ISS__next_curve(c), ++guard)
        if (on_curve(point, c)) return true;
    return false;
}

// Only the first svec of an isolated point is compared, and pair_explained passes only its own
// first svec, so the second surface plays no part here.
bool point_at_isolated(const svec* s, const ISS_lists* lists, double linear)
{
    long guard = 0;
    for (const ISS_svec_pair* p = lists->isolated_points; p != nullptr && guard < chain_limit; p = p->next, ++guard)
        if (p->svec_1 != nullptr && ISS__points_coincide(s->pvec, p->svec_1->pvec, linear)) return true;
    return false;
}

// Curves first, then isolated points.
bool pair_explained(const svec* s1, const svec* s2, const ISS_lists* lists, double linear)
{
    return point_on_results(ISS_G_mid_point(s1, s2), lists) || point_at_isolated(s1, lists, linear);
}

// The node type is tested before the cast because result curves can be of other types; those have
// no limits here and give null.
LIMIT_s* limit_of(node* curve, bool at_start)
{
    if (DS_node_type(curve) != INTERSECTION_nt) return nullptr;
    auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
    return at_start ? x->start : x->end;
}

// `out` is written only when the answer is true. The first hvec of a limit is its point; a "T"
// limit made by ISS_G_end_at_branch holds the branch as a second one.
bool limit_point(vector* out, const LIMIT_s* limit)
{
    if (limit == nullptr || DS_variable_length(const_cast<LIMIT_s*>(limit)) < 1) return false;
    *out = GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0].pvec;
    return true;
}

bool terminator_limit_at(const LIMIT_s* limit, vector m, double linear)
{
    vector p{};
    return limit != nullptr && limit->type == 'T' && limit_point(&p, limit) && ISS__points_coincide(p, m, linear);
}

// Whether the result curve explains the terminator point at m.
bool curve_explains(node* curve, vector m, double linear)
{
    // An intersection curve shows its terminators in its "T" limits. Other curve types have no
    // such limits, so their points are looked up in the ISS_extra attached to the node; without
    // one the curve explains nothing.
    if (DS_node_type(curve) != INTERSECTION_nt) {
        const auto* extra = static_cast<const ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class));
        if (extra == nullptr || extra->items == nullptr) return false;
        for (int i = 0; i < extra->count; ++i)
            if (extra->items[i] != nullptr && ISS__points_coincide(extra->items[i]->pvec, m, linear)) return true;
        return false;
    }
    return terminator_limit_at(limit_of(curve, true), m, linear) ||
           terminator_limit_at(limit_of(curve, false), m, linear);
}

// Classifies one branch of a new working terminator as it is stored.
void classify_known_branch(ISS_supp_terminator* working, int i, const ISS_terminator* known, ISS_G_context* context)
{
    // A reference into the array shared with the known terminator, so the tangent stored further
    // down is seen through both.
    hvec& branch = working->branches[i];
    svec on_1{context->surface_1, branch.pvec, NULL_DOUBLE, NULL_DOUBLE};
    svec on_2{context->surface_2, branch.pvec, NULL_DOUBLE, NULL_DOUBLE};
    vector n1{}, n2{};
    // When either normal cannot be had or is null, there is no direction to compare with: the
    // branch stays unclassified, but the box is still extended.
    const bool normals = QSU_normal(&n1, &on_1, true) == 0 && !vector_is_null(n1) &&
                         QSU_normal(&n2, &on_2, true) == 0 && !vector_is_null(n2);
    if (normals) {
        bool on_result = false;
        long guard = 0;
        // Intersection curves are passed over. A branch point on a result curve of another type
        // counts as traced already, so the pursuit will not start from it.
        for (node* c = context->lists->result_curves; c != nullptr && guard < chain_limit && !on_result;
             c = ISS__next_curve(c), ++guard)
            on_result = DS_node_type(c) != INTERSECTION_nt && on_curve(branch.pvec, c);
        if (on_result) {
            working->states[i] = ISS_branch_analysed;
            ++working->analysed;
        } else {
            // d points from the terminator to the branch point and t is the natural direction of
            // the intersection, normal 1 cross normal 2. Their dot product is the cosine between
            // them: 0.8 means the curve leaves the terminator along this branch, -0.8 that it
            // approaches it.
            const vector d = ISS__snapped(MAT_normalise(branch.pvec - known->svec_1->pvec));
            const vector t = ISS__snapped(MAT_normalise(cross(n1, n2)));
            const double c = dot(d, t);
            const double angular = RES_angular();
            // Squaring covers both signs in one test. A cosine within the angular resolution of
            // zero has no dependable sign, so such a branch is reported and left unclassified.
            if (c * c > angular * angular) {
                working->states[i] = c > 0.0 ? ISS_branch_leaving : ISS_branch_approaching;
                branch.tangent = t;
            } else {
                ERR_report(module_name, file_label, "ISS__store_known_terminators", ERR_mild_internal, 0,
                           "Failure to classify branch");
            }
        }
    }
    // step_terminator hands the working box to the marches, so it has to contain the branch points
    // whatever their state.
    if (!COI_pvec_in_box(branch.pvec, context->working_box, context->linear))
        MAT_box_add_point(context->working_box, branch.pvec);
}
}  // namespace

// Works in two passes. The first turns the known terminators inside the box into working ones; the
// second counts the listed terminator points that are confirmed, without changing that list.
void ISS__store_known_terminators(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box b)
{
    const double linear = context->linear;
    ISS_given_data* given = context->given_data;
    if (given != nullptr) {
        long guard = 0;
        for (ISS_terminator* k = given->known_terminators; k != nullptr && guard < chain_limit; k = k->next, ++guard) {
            if (k->svec_1 == nullptr || k->svec_2 == nullptr) continue;
            const vector m = ISS_G_mid_point(k->svec_1, k->svec_2);
            if (!COI_pvec_in_box(m, b, linear)) continue;
            // A null array or a negative count is treated as no branches; the terminator is still
            // stored, and with nothing left to analyse it yields no stopping hvecs.
            const int count = k->branches == nullptr || k->branch_count < 0 ? 0 : k->branch_count;
            auto* working = static_cast<ISS_supp_terminator*>(DS_alloc(int(sizeof(ISS_supp_terminator)), 2, nullptr));
            working->point = GDS_bare_hvec(m);
            working->branch_count = count;
            working->branches = count > 0 ? k->branches : nullptr;
            working->analysed = 0;
            working->states =
                count > 0 ? static_cast<int*>(DS_alloc(int(sizeof(int)) * count, 2, nullptr)) : nullptr;
            // All states are set before classification because classify_known_branch writes a
            // state only when it reaches a decision.
            for (int i = 0; i < count; ++i) working->states[i] = ISS_branch_unclassified;
            // Entries go in at the head, so the working list runs in the reverse order of the
            // known list.
            working->next = general->terminators;
            general->terminators = working;
            for (int i = 0; i < count; ++i) classify_known_branch(working, i, k, context);
            ++context->known_stored;
        }
    }
    long guard = 0;
    for (ISS_svec_pair* t = context->lists->terminator_points; t != nullptr && guard < chain_limit;
         t = t->next, ++guard) {
        if (t->side != 0 || t->svec_1 == nullptr || t->svec_2 == nullptr) continue;
        if (!COI_pvec_in_box(ISS_G_mid_point(t->svec_1, t->svec_2), b, linear)) continue;
        bool confirmed = false;
        bool matched = false;
        if (given != nullptr) {
            long inner = 0;
            // Coincidence on either surface is enough for a match, and it spares the point a conic
            // analysis.
            for (const ISS_terminator* k = given->known_terminators; k != nullptr && inner < chain_limit && !matched;
                 k = k->next, ++inner)
                matched = (k->svec_1 != nullptr && ISS__points_coincide(t->svec_1->pvec, k->svec_1->pvec, linear)) ||
                          (k->svec_2 != nullptr && ISS__points_coincide(t->svec_2->pvec, k->svec_2->pvec, linear));
        }
        if (matched) {
            confirmed = true;
        } else {
            hvec out{};
            // Only the answer 2 confirms the point; the hvec that comes back is not used.
            confirmed = ISS__conic_analysis(&out, general, context, stack, t->svec_1, t->svec_2) == 2;
        }
        if (confirmed) ++context->terminators_confirmed;
    }
}

// Keeps the terminator points that a result curve explains and removes the others. The result
// curves must therefore be complete enough when this runs, since a removed point does not come
// back by itself.
void ISS_G_prune_terminator_points(ISS_lists* lists, double linear)
{
    // `link` is the address of the pointer that leads to the current entry, so the head needs no
    // special case. With A, B, C and B unexplained, A's `next` is set to C and `link` stays put,
    // so C is looked at next.
    ISS_svec_pair** link = &lists->terminator_points;
    for (long guard = 0; *link != nullptr && guard < chain_limit; ++guard) {
        ISS_svec_pair* t = *link;
        const vector m = ISS_G_mid_point(t->svec_1, t->svec_2);
        bool explained = false;
        long inner = 0;
        for (node* c = lists->result_curves; c != nullptr && inner < chain_limit && !explained;
             c = ISS__next_curve(c), ++inner)
            explained = curve_explains(c, m, linear);
        if (explained) {
            link = &t->next;
            continue;
        }
        *link = t->next;
        DS_free(t);
    }
}

// Counting also updates the lists: an entry found explained is marked, and marked entries are not
// tested again. Entries without both svecs cannot be explained and count as unexplained until
// something else marks them.
void ISS_G_count_unexplained(ISS_given_pair* given_pairs, int* unexplained_pairs, ISS_supp_data* general,
                             int* unexplained_pending, ISS_lists* lists, double linear)
{
    int pairs = 0, pending = 0;
    long guard = 0;
    for (ISS_given_pair* g = given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard) {
        if (!g->accounted && g->svec_1 != nullptr && g->svec_2 != nullptr &&
            pair_explained(g->svec_1, g->svec_2, lists, linear))
            g->accounted = 1;
        if (!g->accounted) ++pairs;
    }
    for (ISS_G_pending_point* p = general->pending_points; p != nullptr && guard < chain_limit; p = p->next, ++guard) {
        if (!p->done && p->svec_1 != nullptr && p->svec_2 != nullptr &&
            pair_explained(p->svec_1, p->svec_2, lists, linear))
            p->done = 1;
        if (!p->done) ++pending;
    }
    *unexplained_pairs = pairs;
    *unexplained_pending = pending;
}

// Each usable known terminator spans a sphere centred on its point and passing through its first
// branch point. The answer is 0 as soon as the point is inside one, and 1 for an empty list.
unsigned char ISS_G_outside_known_spheres(vector point, const ISS_terminator* known, double linear)
{
    long guard = 0;
    for (const ISS_terminator* k = known; k != nullptr && guard < chain_limit; k = k->next, ++guard) {
        // Without a first branch point there is no radius, so the terminator excludes nothing.
        if (k->branch_count < 1 || k->branches == nullptr || k->svec_1 == nullptr ||
            vector_is_null(k->branches[0].pvec))
            continue;
        const vector centre = k->svec_1->pvec;
        const double g = distance(point, centre) - distance(centre, k->branches[0].pvec);
        // With radius 5, a point at distance 3 gives g = -2 and is inside; one at distance 5 gives
        // g = 0 and still counts as outside, as does one inside by no more than the tolerance.
        if (g < -linear) return 0;
    }
    return 1;
}

void ISS_G_record_end_point(ISS_G_context* context, ISS_stack* stack, const hvec* h)
{
    ISS_lists* lists = context->lists;
    // An empty list is not started here; points are only added to one that has entries. That also
    // guarantees that `last` is set after the loop.
    if (lists->terminator_points == nullptr) return;
    ISS_svec_pair* last = nullptr;
    long guard = 0;
    for (ISS_svec_pair* t = lists->terminator_points; t != nullptr && guard < chain_limit; t = t->next, ++guard) {
        if (ISS__points_coincide(h->pvec, ISS_G_mid_point(t->svec_1, t->svec_2), context->linear)) return;
        last = t;
    }
    svec* s1 = QCU_new_svec(context->surface_1, h->pvec, h->u[0], h->v[0]);
    svec* s2 = QCU_new_svec(context->surface_2, h->pvec, h->u[1], h->v[1]);
    const int side = 0;
    // Side 0 is the value that ISS__store_known_terminators looks for in its second pass.
    last->next = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
}

void ISS_G_note_for_merge(ISS_G_context* context, node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return;
    auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
    auto loose = [](const LIMIT_s* l) { return l != nullptr && (l->type == 'L' || l->type == 'B'); };
    // Only a curve with an "L" or "B" limit at one end or the other is a candidate for merging.
    if (!loose(x->start) && !loose(x->end)) return;
    long guard = 0;
    for (node* q = context->merge_list; q != nullptr && guard < chain_limit; ++guard) {
        // Adding a curve twice would close the chain on itself: with A leading to B, noting B
        // again would make B lead to A, and the walk would go round until its bound.
        if (q == curve) return;
        q = reinterpret_cast<INTERSECTION_s*>(q)->previous;
    }
    DS_log_if_old(curve);
    x->previous = context->merge_list;
    context->merge_list = curve;
}

// Takes each noted curve q, finds its piece among the results and looks for another piece that has
// an end of q strictly inside it. q is then appended to that piece's curve and deleted.
void ISS__merge_possible_duplicates(ISS_G_context* context, ISS_stack* stack)
{
    ISS_frame* frame = stack->top;
    const double linear = context->linear;
    long guard = 0;
    for (node* q = context->merge_list; q != nullptr && guard < chain_limit; ++guard) {
        // Read now because q may be deleted before the loop goes on.
        node* next_q = reinterpret_cast<INTERSECTION_s*>(q)->previous;
        ISS_segment* pieces = frame->results;
        // The piece of q: its own piece first, else the first lying on it.
        ISS_segment* own = nullptr;
        // A piece with a null start ends these walks.
        for (ISS_segment* s = pieces; s != nullptr && s->start != nullptr && own == nullptr; s = s->next)
            if (s->start->curve == q) own = s;
        for (ISS_segment* s = pieces; s != nullptr && s->start != nullptr && own == nullptr; s = s->next)
            if (on_curve(s->start->pvec, q)) own = s;
        if (own == nullptr) {
            q = next_q;
            continue;
        }
        const vector a = own->start->pvec;
        const vector b = own->end->pvec;
        // Ends that merely touch are no overlap. Against a piece from 0 to 10, a q from 8 to 15
        // overlaps because 8 is inside, while a q from 10 to 15 does not. A q that covers the
        // whole piece has neither end inside and is not matched on its turn.
        auto inside = [&](vector x, const ISS_segment* p) {
            cvec found{};
            return !ISS__points_coincide(x, p->start->pvec, linear) && !ISS__points_coincide(x, p->end->pvec, linear) &&
                   COI_pvec_cvecs(&found, x, p->start, p->end, NULL_DOUBLE);
        };
        ISS_segment* p = nullptr;
        for (ISS_segment* s = pieces; s != nullptr && s->start != nullptr && p == nullptr; s = s->next)
            if (s != own && (inside(a, s) || inside(b, s))) p = s;
        if (p == nullptr) {
            q = next_q;
            continue;
        }
        node* p_curve = p->start->curve;
        ERR_report(module_name, file_label, "ISS__merge_possible_duplicates", ERR_warning, 0,
                   "Merge overlapping curves $=node and $=node, more efficient not to find them", p_curve, q);
        // The answer 2 means the append failed; both curves then stay in the results as they are.
        if (CNS_append_curve(p_curve, q) == 2) {
            ERR_report(module_name, file_label, "ISS__merge_possible_duplicates", ERR_mild_internal, 0,
                       "Failed to append overlapping curves");
            q = next_q;
            continue;
        }
        if (ISS__sense(p_curve) == ISS__sense(q)) {
            p->start_at_terminator = p->start_at_terminator || own->start_at_terminator;
            p->end_at_terminator = p->end_at_terminator || own->end_at_terminator;
        } else {
            p->start_at_terminator = own->end_at_terminator;
            p->end_at_terminator = own->start_at_terminator;
        }
        CNS_bound_whole_curve(p->start, p->end, p_curve);
        // q's piece leaves the result pieces; the first piece lives in the
        // caller's storage and takes over the second's contents.
        if (own->start != nullptr) DS_free(own->start);
        if (own->end != nullptr) DS_free(own->end);
        // `own` and `p` must not be used after this call, since the pieces may have moved within
        // the list.
        ISS_remove_curve_segment(pieces, own);
        ISS_remove_result(context->lists, q);
        // The extra data is found through the node, so it has to be released while q still exists.
        ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(q, ISS_extra_eph_class)));
        GDS_delete_node(q);
        q = next_q;
    }
    context->merge_list = nullptr;
}
