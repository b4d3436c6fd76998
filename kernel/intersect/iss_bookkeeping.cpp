// Small records and list operations shared by every part of the
// surface/surface intersector: point pairs, given pairs, the handlers'
// terminators, the extra data on result curves, result-curve chains, the
// putting back of results into the frame's surface order and the choice of
// a control surface among PE surfaces.
//
// Invariants: a point list never holds two pairs whose first svecs lie
// within `RES_linear` of each other when it was built by
// `ISS_add_pvec_to_list`; a permanent curve is logged before its next link
// is written; pairs, terminators and extras live in work memory.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BOOKKEEPING";

// No constructor runs on this memory, so the caller has to set the fields of the record itself
// before linking or reading it.
template <class T>
T* new_record()
{
    return static_cast<T*>(DS_alloc(int(sizeof(T)), 2, nullptr));
}

// Codes 1 and 2 name one surface of the pair and trade places when the surfaces do; any other
// code, such as 0, does not depend on the order and passes through unchanged.
int swapped_side(int side)
{
    if (side == 1) return 2;
    if (side == 2) return 1;
    return side;
}

// Exchanges the svecs in place and keeps the links, so a second call restores the original order.
// The guard bounds the walk should the list be circular.
void swap_pair_list(ISS_svec_pair* pair)
{
    for (int guard = 0; pair != nullptr && guard < 1000000; pair = pair->next, ++guard) {
        svec* s = pair->svec_1;
        pair->svec_1 = pair->svec_2;
        pair->svec_2 = s;
        pair->side = swapped_side(pair->side);
    }
}

bool is_conic(node* curve)
{
    const int t = DS_node_type(curve);
    return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt;
}

// Exchanges a piece's ends, flipping the curve of its old start.
void reverse_piece(ISS_segment* piece)
{
    cvec* old_start = piece->start;
    piece->start = piece->end;
    piece->end = old_start;
    GDS_flip_sense(old_start->curve);
    // The terminator flags travel with their ends: a piece flagged 1 at its start and 0 at its end
    // comes out with 0 and 1.
    const unsigned char f = piece->start_at_terminator;
    piece->start_at_terminator = piece->end_at_terminator;
    piece->end_at_terminator = f;
}
}  // namespace

// Builds the list in input order, with svec_1 on the frame's first surface when a phase is set. A
// count below 1 gives a null list, and null side codes give every pair side 0. The pairs point at
// the caller's svecs, which must therefore outlive them.
ISS_svec_pair* ISS_make_svec_pair_list(ISS_stack* stack, int count, svec* const* svecs_1, svec* const* svecs_2,
                                       const int* side_codes)
{
    if (count < 1) return nullptr;
    // The order is decided once, from the first svec alone, so all entries of one array must lie
    // on the same surface. Without a frame, or with the phase unset, the pairs keep the order
    // given.
    const ISS_frame* frame = stack->top;
    const bool swap = frame != nullptr && frame->phase != ISS_phase_unset && svecs_1[0] != nullptr &&
                      frame->surface_2 == svecs_1[0]->surface;
    ISS_svec_pair* head = nullptr;
    // Holding the address of the last link lets the first pair be stored like the rest, with no
    // test for an empty list.
    ISS_svec_pair** tail = &head;
    for (int i = 0; i < count; ++i) {
        auto* pair = new_record<ISS_svec_pair>();
        const int side = side_codes == nullptr ? 0 : side_codes[i];
        pair->svec_1 = swap ? svecs_2[i] : svecs_1[i];
        pair->svec_2 = swap ? svecs_1[i] : svecs_2[i];
        pair->side = swap ? swapped_side(side) : side;
        pair->next = nullptr;
        *tail = pair;
        tail = &pair->next;
    }
    return head;
}

// Returns true when an earlier pair already holds the point; the new pair is then left unlinked
// and stays with the caller. Only the first svecs are compared. The pair's own next is not
// cleared, so it must be null on entry or whatever follows it joins the list unchecked.
bool ISS_add_pvec_to_list(ISS_svec_pair** head, ISS_svec_pair* pair)
{
    const double linear = RES_linear();
    ISS_svec_pair** tail = head;
    for (ISS_svec_pair* p = *head; p != nullptr; p = p->next) {
        if (ISS__points_coincide(p->svec_1->pvec, pair->svec_1->pvec, linear)) return true;
        tail = &p->next;
    }
    *tail = pair;
    return false;
}

// Uses the same coincidence test as `ISS_add_pvec_to_list`, but a duplicate is dropped silently:
// the caller cannot tell from the call whether its terminator was linked.
void ISS_add_terminator_to_list(ISS_terminator** head, ISS_terminator* terminator)
{
    const double linear = RES_linear();
    ISS_terminator** tail = head;
    for (ISS_terminator* t = *head; t != nullptr; t = t->next) {
        if (ISS__points_coincide(t->svec_1->pvec, terminator->svec_1->pvec, linear)) return;
        tail = &t->next;
    }
    *tail = terminator;
}

// Works in place and returns the same record. Each branch holds its parameters by surface index,
// so these must be exchanged along with the svecs or they would refer to the wrong surface.
ISS_terminator* ISS_swap_terminator(ISS_terminator* terminator)
{
    svec* s = terminator->svec_1;
    terminator->svec_1 = terminator->svec_2;
    terminator->svec_2 = s;
    for (int i = 0; i < terminator->branch_count; ++i) {
        hvec& h = terminator->branches[i];
        std::swap(h.u[0], h.u[1]);
        std::swap(h.v[0], h.v[1]);
    }
    return terminator;
}

// Adds to whatever list is already there, so given_pairs must be valid or null beforehand. Each
// pair is pushed at the front: seeds A, B, C end up as C, B, A ahead of the older pairs.
void ISS_set_given_pairs(ISS_given_data* given_data, ISS_seed* boundary_seeds)
{
    given_data->kind = 0;
    for (ISS_seed* seed = boundary_seeds; seed != nullptr; seed = seed->next) {
        auto* pair = new_record<ISS_given_pair>();
        // These point into the seed itself, so the seeds must stay alive as long as the pairs are
        // used.
        pair->svec_1 = &seed->svec_1;
        pair->svec_2 = &seed->svec_2;
        pair->direction = seed->kind == ISS_seed_entry ? 0 : seed->kind == ISS_seed_exit ? 1 : 2;
        pair->accounted = 0;
        pair->next = given_data->given_pairs;
        given_data->given_pairs = pair;
    }
}

// Copies the array of pointers but not the cvecs, so the caller may discard its array afterwards
// but must keep the cvecs. A negative count is stored as 0, and items is not read when there is
// nothing to copy.
void ISS_attach_extra(int kind, int count, cvec* const* items, node* n)
{
    auto* extra = new_record<ISS_extra>();
    extra->kind = kind;
    extra->count = count > 0 ? count : 0;
    extra->items = nullptr;
    if (extra->count > 0) {
        extra->items = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * extra->count, 2, nullptr));
        for (int i = 0; i < extra->count; ++i) extra->items[i] = items[i];
    }
    DS_attach_ephemeral(n, extra, ISS_extra_eph_class);
}

void ISS_free_extra(ISS_extra* extra)
{
    if (extra == nullptr) return;
    // Detaching has to come before the free, or the node would be left holding a pointer to
    // released memory. The cvecs named in items are not freed.
    if (DS_owner_of_ephemeral(extra) != nullptr) DS_detach_ephemeral(extra);
    if (extra->items != nullptr) DS_free(extra->items);
    DS_free(extra);
}

namespace {
// Joins a whole chain, not just one curve, after the last link of the existing one. An empty head
// simply takes the chain over, and no curve is written in that case.
void append_to_chain(node** head, node* chain)
{
    if (chain == nullptr) return;
    if (*head == nullptr) {
        *head = chain;
        return;
    }
    node* tail = *head;
    for (long guard = 0; ISS__next_curve(tail) != nullptr && guard < 10000000; ++guard) tail = ISS__next_curve(tail);
    DS_log_if_old(tail);
    ISS__next_curve(tail) = chain;
}
}  // namespace

void ISS_append_results(ISS_lists* lists, node* chain) { append_to_chain(&lists->result_curves, chain); }
void ISS_append_results(ISS_results* results, node* chain) { append_to_chain(&results->result_curves, chain); }
void ISS_append_secondary(ISS_lists* lists, node* chain) { append_to_chain(&lists->secondary_curves, chain); }

// Unlinks the curve without deleting it, and leaves the curve's own next link as it was. A curve
// that is not in the chain changes nothing.
void ISS_remove_result(ISS_lists* lists, node* curve)
{
    // Removing the first curve alters only the list record, so no node needs logging here, unlike
    // the case below where the previous curve's link is rewritten.
    if (lists->result_curves == curve) {
        lists->result_curves = ISS__next_curve(curve);
        return;
    }
    for (node* c = lists->result_curves; c != nullptr; c = ISS__next_curve(c)) {
        if (ISS__next_curve(c) == curve) {
            DS_log_if_old(c);
            ISS__next_curve(c) = ISS__next_curve(curve);
            return;
        }
    }
}

// Does nothing once the frame's results are marked final. It does not set that mark itself, so a
// second call would turn the same results round again.
void ISS_unswap_results(ISS_lists* lists, ISS_stack* stack)
{
    ISS_frame* frame = stack->top;
    if (frame->results_final == 1) return;
    ISS_segment* pieces = frame->results;
    // With no pieces, the curves carry the whole result and each is flipped. With pieces, a
    // request for the whole intersection has its pieces reversed, which flips their curves too;
    // for other callers both are left as they are. A piece with a null start ends the list.
    if (pieces == nullptr || pieces->start == nullptr) {
        for (node* c = lists->result_curves; c != nullptr; c = ISS__next_curve(c)) GDS_flip_sense(c);
    } else if (ISS__which_caller(stack) == ISS_caller_whole) {
        for (ISS_segment* p = pieces; p != nullptr && p->start != nullptr; p = p->next) reverse_piece(p);
    }
    // Pairs made while a phase runs already follow the frame's surfaces
    // (`ISS_make_svec_pair_list` orders them); only the old method's pairs
    // come in the order the surfaces were worked in.
    if (frame->phase == ISS_phase_unset) {
        swap_pair_list(lists->isolated_points);
        swap_pair_list(lists->terminator_points);
    }
}

// Applies the reversal to pieces lying on lines, circles and ellipses only; pieces on other curve
// types are passed over.
void ISS_unswap_conic_results(ISS_stack* stack)
{
    ISS_frame* frame = stack->top;
    if (frame->results_final == 1 || frame->results == nullptr) return;
    // The public numbers of the between requests are 2 (points) and 4
    // (svecs, stored as 5).
    const int caller = ISS__which_caller(stack);
    const bool between = caller == 2 || caller == 4;
    for (ISS_segment* p = frame->results; p != nullptr && p->start != nullptr; p = p->next) {
        if (!is_conic(p->start->curve)) continue;
        // A between request keeps its start and end where they are and has only the curve turned;
        // the others exchange the ends and terminator flags as well.
        if (between)
            GDS_flip_sense(p->start->curve);
        else
            reverse_piece(p);
    }
}

// True when the whole sphere or torus is clear of the other surface, judged by a ball about its
// centre that encloses it. False means only that this could not be shown: touching within
// `RES_linear`, a failed or inexact distance and other surface types all give false.
bool ISS_side_of_sphere_or_torus(node* surface, node* other)
{
    double radius = 0.0;
    vector centre{};
    if (DS_node_type(surface) == SPHERE_nt) {
        const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
        radius = s->radius;
        centre = s->centre;
    } else if (DS_node_type(surface) == TORUS_nt) {
        const auto* t = reinterpret_cast<const TORUS_s*>(surface);
        const double big = t->major_radius, small = t->minor_radius;
        // The ball must reach the farthest point. Radii 5 and 2 give 7, on the outer equator. With
        // a negative major radius smaller in size than the minor, the surface is lemon shaped and
        // its tips on the axis are farthest: -3 and 5 give sqrt(25 - 9) = 4, against 2 at the
        // equator.
        if (big >= 0.0 || std::fabs(big) >= std::fabs(small))
            radius = std::fabs(big) + std::fabs(small);
        else
            radius = std::sqrt(small * small - big * big);
        centre = t->centre;
    } else {
        return false;
    }
    char exact = 0;
    double distance = 0.0;
    const int produced = QSU_distance(&exact, &distance, nullptr, nullptr, other, centre, 0, NULL_DOUBLE);
    if (produced != 0 || exact == 0) return false;
    return std::fabs(distance) - radius > RES_linear();
}

// Callback for `QSU_all_basic_patches_do`: counter must point to an int, which goes up by one for
// each patch visited.
int ISS_count_patch(node*, double, double, double, double, int, int, int, void* counter)
{
    ++*static_cast<int*>(counter);
    return 1;
}

namespace {
// A surface without an approximation counts as 0 patches.
int patch_count(node* pe_surface)
{
    int count = 0;
    node* tree = reinterpret_cast<PE_SURF_s*>(pe_surface)->approx;
    if (tree != nullptr) QSU_all_basic_patches_do(tree, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, ISS_count_patch, &count);
    return count;
}
}  // namespace

// Returns the PE surface, with the remaining one in other. When both are PE the one with more
// patches controls, and a tie goes to surface_2: counts of 6 and 4 return surface_1, 4 and 4
// return surface_2. When neither is, the error is reported and both results are null, so callers
// must check.
node* ISS__control_surface(node** other, node* surface_1, node* surface_2)
{
    const bool pe_1 = DS_node_type(surface_1) == PE_SURF_nt;
    const bool pe_2 = DS_node_type(surface_2) == PE_SURF_nt;
    if (pe_1 && !pe_2) {
        *other = surface_2;
        return surface_1;
    }
    if (pe_2 && !pe_1) {
        *other = surface_1;
        return surface_2;
    }
    if (pe_1 && pe_2) {
        if (patch_count(surface_1) > patch_count(surface_2)) {
            *other = surface_2;
            return surface_1;
        }
        *other = surface_1;
        return surface_2;
    }
    ERR_report(module_name, file_label, "ISS__control_surface", ERR_mild_internal, 0,
               "Logic gone wrong - one of these should be a pe:s1 = $=node and s2 = $=node", surface_1, surface_2);
    *other = nullptr;
    return nullptr;
}
