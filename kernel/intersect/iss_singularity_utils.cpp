// Filing of analysed singular points, merging of terminators found at one
// place, and the joining of terminator branches to the given pairs of the
// special-pair step as finished intersection curves.
//
// Invariants: branch arrays live in work memory and are owned by their
// terminator; a terminator leaves the known list when its last branch is
// taken, and the list's state says "nothing known" (flag 0, kind 4) once it
// is empty; the lists' terminator points never lose a point already filed.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SINGULARITY_UTILS";

// The point hvec of two svecs: their midpoint and parameters, no tangent
// and no curve parameter.
hvec point_hvec(const svec* svec_1, const svec* svec_2)
{
    hvec h = GDS_bare_hvec(0.5 * (svec_1->pvec + svec_2->pvec));
    h.u[0] = svec_1->u;
    h.u[1] = svec_2->u;
    h.v[0] = svec_1->v;
    h.v[1] = svec_2->v;
    return h;
}

// The first branch (terminators in list order, branches in index order)
// whose point lies within `linear` of `point`.
bool find_branch(ISS_terminator** terminator, int* index, ISS_terminator* list, vector point, double linear)
{
    for (ISS_terminator* t = list; t != nullptr; t = t->next) {
        for (int i = 0; i < t->branch_count; ++i) {
            if (ISS__points_coincide(t->branches[i].pvec, point, linear)) {
                *terminator = t;
                *index = i;
                return true;
            }
        }
    }
    return false;
}
}  // namespace

void ISS__analyse_n_sing(ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                         ISS_terminator** terminator_list, int n, ISS_svec_pair* const* points,
                         ISS_terminator* const* terminators, const int* codes)
{
    int next_terminator = 0;
    for (int i = 0; i < n; ++i) {
        switch (codes[i]) {
        case 0:
            ISS_add_pvec_to_list(isolated_points, points[i]);
            break;
        case 1:
            ISS_add_pvec_to_list(terminator_points, points[i]);
            if (terminators != nullptr && terminators[next_terminator] != nullptr)
                ISS_add_terminator_to_list(terminator_list, terminators[next_terminator]);
            ++next_terminator;
            break;
        case 2:
            ERR_report(module_name, file_label, "ISS__analyse_n_sing", ERR_mild_internal, 0, "Hvec routine failure");
            ISS_add_pvec_to_list(terminator_points, points[i]);
            break;
        default:
            break;
        }
    }
}

ISS_terminator* ISS_merge_terminator_hvecs(ISS_terminator* result, ISS_terminator* first, ISS_terminator* second)
{
    const int n_1 = first->branch_count > 0 ? first->branch_count : 0;
    const int n_2 = second->branch_count > 0 ? second->branch_count : 0;
    hvec* merged = nullptr;
    if (n_1 + n_2 > 0) {
        merged = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * (n_1 + n_2), 2, nullptr));
        for (int i = 0; i < n_1; ++i) merged[i] = first->branches[i];
        for (int i = 0; i < n_2; ++i) merged[n_1 + i] = second->branches[i];
    }
    // Read what the result needs before either record may be overwritten.
    svec* svec_1 = first->svec_1;
    svec* svec_2 = first->svec_2;
    hvec* old_1 = first->branches;
    hvec* old_2 = second->branches;
    if (old_1 != nullptr) DS_free(old_1);
    if (old_2 != nullptr && old_2 != old_1) DS_free(old_2);
    first->branches = nullptr;
    first->branch_count = 0;
    second->branches = nullptr;
    second->branch_count = 0;

    result->svec_1 = svec_1;
    result->svec_2 = svec_2;
    result->branches = merged;
    result->branch_count = n_1 + n_2;
    result->next = nullptr;
    return result;
}

void ISS_join_branches_to_given_pairs(ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack,
                                      node* surface_1, node* surface_2, int storage)
{
    bool first_join = true;
    for (ISS_given_pair* pair = given_data->given_pairs; pair != nullptr; pair = pair->next) {
        ISS_terminator* terminator = nullptr;
        int index = 0;
        if (!find_branch(&terminator, &index, given_data->known_terminators, pair->svec_1->pvec, stack->linear))
            continue;
        pair->accounted = 1;
        ISS_make_branch_curve(lists, stack, pair, terminator, index, surface_1, surface_2, storage, first_join);
        ISS_remove_terminator_branch(given_data, terminator, index);
        first_join = false;
    }
}

void ISS_make_branch_curve(ISS_lists* lists, ISS_stack* stack, ISS_given_pair* pair, ISS_terminator* terminator,
                           int index, node* surface_1, node* surface_2, int storage, bool first_join)
{
    QSU_parameterise_svec(terminator->svec_1);
    QSU_parameterise_svec(terminator->svec_2);

    const hvec terminator_hvecs[2] = {point_hvec(terminator->svec_1, terminator->svec_2),
                                      terminator->branches[index]};
    const hvec boundary_hvec = point_hvec(pair->svec_1, pair->svec_2);

    INTERSECTION_s* curve = nullptr;
    if (pair->direction == 1)
        curve = GDS_create_intersection(surface_1, surface_2, 'T', terminator_hvecs, 'B', &boundary_hvec, storage);
    else
        curve = GDS_create_intersection(surface_1, surface_2, 'B', &boundary_hvec, 'T', terminator_hvecs, storage);
    node* made = ISS__node(curve);

    cvec* ends[2] = {QCU_new_cvec(made, terminator_hvecs[0].pvec, NULL_DOUBLE),
                     QCU_new_cvec(made, boundary_hvec.pvec, NULL_DOUBLE)};
    ISS_attach_extra(0, 2, ends, made);

    // The terminator's point joins the terminator points; the points filed
    // there before (other singular points) stay.
    if (first_join) {
        svec* svecs_1[1] = {terminator->svec_1};
        svec* svecs_2[1] = {terminator->svec_2};
        const int side[1] = {1};
        ISS_svec_pair* item = ISS_make_svec_pair_list(stack, 1, svecs_1, svecs_2, side);
        if (ISS_add_pvec_to_list(&lists->terminator_points, item)) DS_free(item);
    }
    ISS_append_results(lists, made);
}

void ISS_remove_terminator_branch(ISS_given_data* given_data, ISS_terminator* terminator, int index)
{
    if (index < 0 || index >= terminator->branch_count) return;
    if (terminator->branch_count == 1) {
        ISS_terminator** link = &given_data->known_terminators;
        while (*link != nullptr && *link != terminator) link = &(*link)->next;
        if (*link == terminator) *link = terminator->next;
        if (given_data->known_terminators == nullptr) {
            given_data->flag = 0;
            given_data->kind = 4;
        }
        return;
    }
    for (int i = index; i + 1 < terminator->branch_count; ++i) terminator->branches[i] = terminator->branches[i + 1];
    --terminator->branch_count;
}
