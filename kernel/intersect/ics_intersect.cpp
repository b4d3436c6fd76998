// The entry of the curve/surface intersector and its result list.
//
// `ICS_intersect` decides, in a fixed order, between the clash test, the
// coincidence test of the whole curve, a closed form chosen by the pair of
// node types, and the general method; the closed forms intersect the whole
// curve and their hits are pruned here to the piece and the box.
//
// Invariants:
// - the caller's first item is always the head of the list; every later
//   item, and every cvec and svec an item points to, is a work block of the
//   current temporary frame, and an item that is dropped has them freed;
// - the list may be read only under `ICS_intersections`: every other code
//   leaves the first item cleared (no cvec, svec or next);
// - a failure of this module beneath the entry is caught and answers
//   `ICS_failure`; failures of other modules pass on to the caller.
#include "kernel/intersect/ics_results.h"

#include "kernel/base/utl.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_INTERSECT";

// Hits just outside the box are kept: the box is grown by this much.
constexpr double box_allowance = 1e-7;

// Items kept on the stack when a list is ordered.
constexpr int ordered_on_stack = 10;

bool box_is_null(const box& b) { return b.x.low == NULL_DOUBLE; }

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within_linear(vector a, vector b)
{
    const double x = snapped(a.x - b.x), y = snapped(a.y - b.y), z = snapped(a.z - b.z);
    return x * x + y * y + z * z <= RES_linear_squared();
}

// Two directions parallel within the angular precision, small components
// of each and of their cross product taken as 0.
bool parallel(vector a, vector b)
{
    a = MAT_snap_small_components(a);
    b = MAT_snap_small_components(b);
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

bool is_rational(node* curve_or_surface)
{
    switch (DS_node_type(curve_or_surface)) {
    case B_CURVE_nt: {
        const NURBS_CURVE_s* d = reinterpret_cast<B_CURVE_s*>(curve_or_surface)->nurbs;
        return d != nullptr && d->rational;
    }
    case B_SURFACE_nt: {
        const NURBS_SURF_s* d = reinterpret_cast<B_SURFACE_s*>(curve_or_surface)->nurbs;
        return d != nullptr && d->rational;
    }
    default: return false;
    }
}

// Drops `item` from the list headed by `first` (its predecessor `before`,
// null for the first): frees its cvec and svec; a later item is unlinked
// and freed, the first takes over its successor's contents. Returns the
// item the walk goes on with (null at the end); `emptied` is set when the
// first item was cleared because nothing followed it.
ICS_results* drop_item(ICS_results* first, ICS_results* before, ICS_results* item, bool* emptied)
{
    if (item->cvec != nullptr) DS_free(item->cvec);
    if (item->svec != nullptr) DS_free(item->svec);
    if (item != first) {
        before->next = item->next;
        ICS_results* after = item->next;
        DS_free(item);
        return after;
    }
    ICS_results* successor = first->next;
    if (successor == nullptr) {
        ICS__clear_first(first);
        *emptied = true;
        return nullptr;
    }
    *first = *successor;
    DS_free(successor);
    return first;
}

// The stretches of the curve between the piece and a point outside it, in
// the order they are tried: (from, to) pairs of cvecs.
int solution_bound_regions(const cvec** from, const cvec** to, cvec* point, cvec* start, cvec* end)
{
    if (QCU_classify_curve(start->curve) == QCU_periodic) {
        from[0] = end, to[0] = point;
        from[1] = point, to[1] = start;
        return 2;
    }
    cvec* cvecs[3] = {start, end, point};
    int order[3] = {0, 1, 2};
    if (QCU_cvecs_order(order, cvecs, 3) != 0) {
        ERR_report(module_name, file_label, "solution_bound_regions", ERR_warning, 0, "Cvec ordering failed");
        return 0;
    }
    int position_of_end = 0, position_of_point = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[k] == 1) position_of_end = k;
        if (order[k] == 2) position_of_point = k;
    }
    if (position_of_point > position_of_end)
        from[0] = end, to[0] = point;
    else
        from[0] = point, to[0] = start;
    return 1;
}

// Moves an item outside the piece onto the piece's nearer end when the
// curve lies in the surface all the way from the piece to it; false when
// it does not (the item is then to be dropped).
bool move_onto_piece(ICS_results* item, cvec* start, cvec* end, node* surface)
{
    const cvec* from[2] = {};
    const cvec* to[2] = {};
    const int n = solution_bound_regions(from, to, item->cvec, start, end);
    for (int i = 0; i < n; ++i) {
        if (!COI_cvecs_surface_apprx(from[i], to[i], surface)) continue;
        const bool at_start = within_linear(start->pvec, from[i]->pvec) || within_linear(start->pvec, to[i]->pvec);
        const vector p = at_start ? start->pvec : end->pvec;
        QCU_set_cvec(item->cvec, start->curve, p, NULL_DOUBLE);
        if (item->svec == nullptr) item->svec = QCU_new_svec(surface, p, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(item->svec, surface, p, NULL_DOUBLE, NULL_DOUBLE);
        const int k = item->kind;
        if (at_start) {
            if (k == ICS_touch_front || k == ICS_back_to_front) item->kind = ICS_start_to_front;
            if (k == ICS_front_to_back || k == ICS_touch_back) item->kind = ICS_start_to_back;
        } else {
            if (k == ICS_touch_front || k == ICS_front_to_back) item->kind = ICS_end_from_front;
            if (k == ICS_back_to_front || k == ICS_touch_back) item->kind = ICS_end_from_back;
        }
        item->flags = 0;
        item->alternatives = nullptr;
        return true;
    }
    return false;
}

// Whether the list is in order along its curve: parameters strictly
// increasing for a curve of sense '+', not increasing for '-'.
bool list_in_order(ICS_results* first)
{
    const ICS_results* previous = nullptr;
    for (ICS_results* r = first; r != nullptr; r = r->next) {
        QCU_parameterise_cvec(r->cvec, 1);
        if (previous != nullptr) {
            const double a = previous->cvec->t, b = r->cvec->t;
            if (a == NULL_DOUBLE || b == NULL_DOUBLE) return false;
            const bool forward = coi__dup_sense(r->cvec->curve) != '-';
            if (forward ? !(b > a) : b > a) return false;
        }
        previous = r;
    }
    return true;
}

// The box of the piece when none was given: a failure is the severe
// " Boxing was unsuccessful. ", which unwinds to the entry's handler.
box piece_box_or_raise(box region, cvec* start, cvec* end, const char* routine)
{
    if (!box_is_null(region)) return region;
    box b = null_box;
    if (QCU_box(&b, start, end, false) != 0)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, " Boxing was unsuccessful. ");
    return b;
}

// Which closed form a pair took, and whether its code is final.
struct case_choice {
    bool has_case = false;    // a closed form applies
    bool final_code = false;  // its code is the answer as it stands
};

// Whether a coincidence of the pair must be confirmed on the piece: the
// whole-curve tests of these pairs may claim more than the piece holds.
bool needs_confirmation(node* curve, node* surface, int extend)
{
    const int ct = DS_node_type(curve);
    switch (DS_node_type(surface)) {
    case CYLINDER_nt:
    case CONE_nt: return ct == B_CURVE_nt;
    case B_SURFACE_nt: return extend == 2 && ct == B_CURVE_nt && is_rational(curve) != is_rational(surface);
    case SWEPT_SURF_nt:
        return ct == LINE_nt &&
               !parallel(reinterpret_cast<LINE_s*>(curve)->direction, reinterpret_cast<SWEPT_SURF_s*>(surface)->sweep);
    default: return false;
    }
}

// The closed form of the pair, run; `choice` tells what was done.
ICS_intersect_t closed_form(case_choice* choice, ICS_results* results, cvec* start, cvec* end, node* surface,
                            box region, int partial_check, int extend)
{
    node* curve = start->curve;
    const int ct = DS_node_type(curve);
    const unsigned char partial = partial_check != 0 ? 1 : 0;
    choice->has_case = true;
    switch (DS_node_type(surface)) {
    case PLANE_nt:
        if (ct == LINE_nt) return ICS__line_plane(results, start, end, surface);
        if (ct == CIRCLE_nt) return ICS__circle_plane(results, start, end, surface);
        if (ct == ELLIPSE_nt) return ICS__ellipse_plane(results, start, end, surface);
        if (ct == B_CURVE_nt) {
            choice->final_code = true;
            return ICS__b_curve_plane(results, start, end, surface, region, partial);
        }
        break;
    case CYLINDER_nt:
        if (ct == LINE_nt) return ICS__line_cylinder(results, start, end, surface);
        if (ct == ELLIPSE_nt) return ICS__ellipse_cylinder(results, start, end, surface);
        if (ct == CIRCLE_nt) return ICS__circle_cylinder(results, start, end, surface);
        if (ct == B_CURVE_nt) {
            choice->final_code = true;
            return ICS__b_curve_cylinder(results, start, end, surface, region, partial);
        }
        break;
    case CONE_nt:
        if (ct == LINE_nt) return ICS__line_cone(results, start, end, surface);
        break;
    case SPHERE_nt:
        if (ct == LINE_nt) return ICS__line_sphere(results, start, end, surface);
        break;
    case TORUS_nt:
        if (ct == LINE_nt) return ICS__line_torus(results, start, end, surface);
        break;
    case B_SURFACE_nt:
        if (extend != 2) break;
        if (ct == LINE_nt) {
            choice->final_code = true;
            if (COI_cvecs_surface_apprx(start, end, surface)) return ICS_coincidence;
            return ICS__line_b_surface(results, start, end, surface, region);
        }
        if (ct == CIRCLE_nt && COI_cvecs_surface_apprx(start, end, surface)) {
            choice->final_code = true;
            return ICS_coincidence;
        }
        break;
    default: break;
    }
    choice->has_case = false;
    return ICS_failure;
}

// The general road: the box, the box test, then the general method.
ICS_intersect_t general_road(ICS_results* results, cvec* start, cvec* end, node* surface, box region, int extend,
                             interval u_range, interval v_range, int use_pwl, double* distance, const char* routine)
{
    const box b = piece_box_or_raise(region, start, end, routine);
    if (COI_surface_box(surface, b, NULL_DOUBLE) == 2) return ICS_nointersection;
    return ICS__general(results, start, end, surface, b, extend, u_range, v_range, use_pwl, distance);
}

// Steps 4 to 8 of the entry, under its handler.
ICS_intersect_t intersect(case_choice* choice, ICS_results* results, cvec* start, cvec* end, node* surface,
                          box region, int partial_check, int extend, interval u_range, interval v_range,
                          int use_pwl, double* distance)
{
    const interval* u = interval_is_null(u_range) ? nullptr : &u_range;
    const interval* v = interval_is_null(v_range) ? nullptr : &v_range;
    if (COI_clash_curve_surface(start, end, surface, u, v) == 2) return ICS_nointersection;

    unsigned char partial = 0;
    int coincidence = COI_curve_surface(&partial, start->curve, surface, true);
    if (coincidence == 0 && partial != 0 && !COI_cvecs_surface_apprx(start, end, surface)) coincidence = 2;
    if (coincidence == 0 || coincidence == 1) return ICS_coincidence;

    if (coincidence == 2 || coincidence == 3) {
        ICS_intersect_t code = closed_form(choice, results, start, end, surface, region, partial_check, extend);
        if (choice->has_case && choice->final_code) return code;
        if (choice->has_case && code != ICS_failure) {
            if (code != ICS_coincidence && COI_cvecs_surface_apprx(start, end, surface)) {
                ICS__free_results(results, results);
                ICS__clear_first(results);
                code = ICS_coincidence;
            }
            if (code == ICS_intersections) code = ICS__bound_analytic_results(results, start, end, surface, region);
            return code;
        }
        if (choice->has_case) {
            // The closed form gave up: whatever it wrote goes.
            ICS__free_results(results, results);
            ICS__clear_first(results);
        }
    }
    return general_road(results, start, end, surface, region, extend, u_range, v_range, use_pwl, distance,
                        "ICS_intersect");
}

// A failure caught by an entry's handler: one of this module is answered
// with `ICS_failure` and the list freed; any other is resignalled.
ICS_intersect_t caught_failure(const ERR_unwind& failure, ICS_results* results, const char* routine)
{
    const ERR_record& r = failure.record;
    const bool ours = std::string_view(r.module) == module_name &&
                      (r.error_class == ERR_severe || r.error_class == ERR_resignal || r.error_class == ERR_exception);
    if (!ours) ERR_report(module_name, file_label, routine, ERR_resignal, 0, "");
    ICS__free_results(results, results);
    ICS__clear_first(results);
    return ICS_failure;
}

}  // namespace

// ---------------------------------------------------------------------------
// The list operations
// ---------------------------------------------------------------------------

ICS_result_writer ICS__writer(ICS_results* first) { return {ICS_nointersection, first, nullptr, nullptr}; }

void ICS__clear_first(ICS_results* first)
{
    first->cvec = nullptr;
    first->svec = nullptr;
    first->next = nullptr;
    first->alternatives = nullptr;
    first->flags = 0;
}

ICS_results* ICS__new_result(ICS_result_writer* writer)
{
    ICS_results* item;
    if (writer->link == nullptr) {
        item = writer->first;
        writer->code = ICS_intersections;
    } else {
        item = static_cast<ICS_results*>(DS_alloc(static_cast<int>(sizeof(ICS_results)), 2, nullptr));
        *writer->link = item;
    }
    item->cvec = nullptr;
    item->svec = nullptr;
    item->next = nullptr;
    item->alternatives = nullptr;
    writer->link = &item->next;
    writer->alternative_link = &item->alternatives;
    return item;
}

ICS_results* ICS__new_alternative(ICS_result_writer* writer)
{
    auto* item = static_cast<ICS_results*>(DS_alloc(static_cast<int>(sizeof(ICS_results)), 2, nullptr));
    *writer->alternative_link = item;
    writer->alternative_link = &item->next;
    return item;
}

void ICS__set_result(ICS_results* item, cvec* c, svec* s, ICS_crossing_t kind, int flags)
{
    item->cvec = c;
    item->svec = s;
    item->kind = kind;
    item->flags = flags;
    item->next = nullptr;
    item->alternatives = nullptr;
}

ICS_results* ICS__append_point(ICS_result_writer* writer, node* curve, node* surface, vector point, double t,
                               ICS_crossing_t kind, int flags)
{
    ICS_results* item = ICS__new_result(writer);
    ICS__set_result(item, QCU_new_cvec(curve, point, t), QCU_new_svec(surface, point, NULL_DOUBLE, NULL_DOUBLE),
                    kind, flags);
    return item;
}

void ICS__free_results(ICS_results* list, ICS_results* head)
{
    ICS_results* r = list;
    // The items are work blocks of the current frame: the walk ends with
    // the list, which no producer makes circular.
    while (r != nullptr) {
        ICS_results* after = r->next;
        if (r->cvec != nullptr) DS_free(r->cvec);
        if (r->svec != nullptr) DS_free(r->svec);
        r->cvec = nullptr;
        r->svec = nullptr;
        if (r != head) DS_free(r);
        r = after;
    }
    if (head != nullptr) head->next = nullptr;
}

bool ICS__order_results(ICS_result_writer* writer, cvec* start, cvec* end)
{
    if (writer->code != ICS_intersections) return true;
    int n = 0;
    for (ICS_results* r = writer->first; r != nullptr; r = r->next) ++n;
    if (n < 2) return true;

    DS_scratch_array<ICS_results, ordered_on_stack> items(n);
    DS_scratch_array<cvec*, ordered_on_stack> cvecs(n);
    DS_scratch_array<int, ordered_on_stack> order(n);
    for (ICS_results* r = writer->first; r != nullptr; r = r->next) {
        items.add(*r);
        cvecs.add(r->cvec);
        order.add(0);
    }
    int count = n;
    if (QCU_cvecs_order_on_b_curve(&count, order.data(), start, end, cvecs.data(), n) != 0) {
        ERR_report(module_name, file_label, "order_results", ERR_mild_internal, 0, "failed to order cvecs on b_curve");
        return false;
    }
    if (count < 0 || count > n) count = n;

    // The old extra items go; the cvecs and svecs of items left out of the
    // order go with them, the others pass to the rebuilt list.
    DS_scratch_array<bool, ordered_on_stack> kept(n);
    for (int i = 0; i < n; ++i) kept.add(false);
    for (int k = 0; k < count; ++k)
        if (order.data()[k] >= 0 && order.data()[k] < n) kept.data()[order.data()[k]] = true;
    for (ICS_results* r = writer->first->next; r != nullptr;) {
        ICS_results* after = r->next;
        DS_free(r);
        r = after;
    }
    for (int i = 0; i < n; ++i) {
        if (kept.data()[i]) continue;
        if (items.data()[i].cvec != nullptr) DS_free(items.data()[i].cvec);
        if (items.data()[i].svec != nullptr) DS_free(items.data()[i].svec);
    }
    writer->link = nullptr;
    writer->code = ICS_nointersection;
    ICS__clear_first(writer->first);
    for (int k = 0; k < count; ++k) {
        const ICS_results& old = items.data()[order.data()[k]];
        ICS_results* item = ICS__new_result(writer);
        ICS__set_result(item, old.cvec, old.svec, old.kind, old.flags);
        item->alternatives = old.alternatives;
    }
    return true;
}

bool ICS__keep_first_result(const ICS_results* a, const ICS_results* b)
{
    // A hit at an end of the piece says more than an interior one at the
    // same place: it survives, whichever of the two it is.
    const auto starts = [](int k) { return k == ICS_start_to_front || k == ICS_start_to_back; };
    const auto ends = [](int k) { return k == ICS_end_from_front || k == ICS_end_from_back; };
    if (starts(a->kind)) return true;
    if (starts(b->kind)) return false;
    if (ends(b->kind)) return false;
    if (ends(a->kind)) return true;
    if (a->svec == nullptr || b->svec == nullptr) return true;
    char exact = 0;
    double da = 0, db = 0;
    QSU_distance(&exact, &da, nullptr, nullptr, a->svec->surface, a->cvec->pvec, 0, 0.0);
    QSU_distance(&exact, &db, nullptr, nullptr, a->svec->surface, b->cvec->pvec, 0, 0.0);
    return std::fabs(da) <= std::fabs(db);
}

void ICS__merge_results(ICS_result_writer* writer, node* surface)
{
    ICS_results* first = writer->first;
    ICS_results* before_a = nullptr;
    ICS_results* a = first;
    while (a != nullptr && a->next != nullptr) {
        ICS_results* b = a->next;
        bool merge = within_linear(a->cvec->pvec, b->cvec->pvec);
        if (!merge) {
            const bounded_curve between = CNS_bcurve_of_cvecs(a->cvec, b->cvec);
            merge = COI_cvecs_surface_apprx(between.start, between.end, surface);
        }
        if (!merge) {
            before_a = a;
            a = b;
            continue;
        }
        bool emptied = false;
        if (a->kind == b->kind || ICS__keep_first_result(a, b)) {
            drop_item(first, a, b, &emptied);
        } else {
            a = drop_item(first, before_a, a, &emptied);
        }
        if (emptied) writer->code = ICS_nointersection;
    }
    // The writer appends after the last item still in the list.
    writer->link = nullptr;
    for (ICS_results* r = first; writer->code == ICS_intersections && r != nullptr; r = r->next)
        writer->link = &r->next, writer->alternative_link = &r->alternatives;
}

void ICS__process_results(ICS_result_writer* writer, cvec* start, cvec* end, node* surface)
{
    if (writer->code == ICS_coincidence) {
        ICS__free_results(writer->first, writer->first);
        ICS__clear_first(writer->first);
        return;
    }
    if (writer->code != ICS_intersections) return;
    if (ICS__order_results(writer, start, end))
        ICS__merge_results(writer, surface);
    else
        ERR_report(module_name, file_label, "ICS__process_results", ERR_mild_internal, 0, "Failed to order results");
}

ICS_intersect_t ICS__bound_analytic_results(ICS_results* results, cvec* start, cvec* end, node* surface,
                                            box region)
{
    ICS_results* before = nullptr;
    ICS_results* item = results;
    while (item != nullptr && item->cvec != nullptr) {
        bool keep;
        if (QCU_cvec_outside_bcurve(item->cvec, start, end) != 0)
            keep = move_onto_piece(item, start, end, surface);
        else
            keep = box_is_null(region) || COI_pvec_in_box(item->cvec->pvec, region, box_allowance);
        if (keep) {
            before = item;
            item = item->next;
            continue;
        }
        bool emptied = false;
        item = drop_item(results, before, item, &emptied);
        if (emptied) return ICS_nointersection;
    }
    return ICS_intersections;
}

// ---------------------------------------------------------------------------
// The entries
// ---------------------------------------------------------------------------

ICS_intersect_t ICS_intersect(ICS_results* results, cvec* start, cvec* end, node* surface, box region,
                              int partial_check, int extend, const interval* u_range, const interval* v_range,
                              int use_pwl, double* distance)
{
    constexpr const char* routine = "ICS_intersect";
    if (start == nullptr || start->curve == nullptr)
        ERR_report(module_name, file_label, routine, ERR_exception, 0, "supplied curve is null");
    if (surface == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "supplied surface is null");
        return ICS_failure;
    }
    ICS__clear_first(results);
    const interval u = u_range == nullptr ? null_interval : *u_range;
    const interval v = v_range == nullptr ? null_interval : *v_range;

    const bool confirm = needs_confirmation(start->curve, surface, extend);
    case_choice choice;
    ICS_intersect_t code;
    {
        ERR_handler_scope handler;
        try {
            code = intersect(&choice, results, start, end, surface, region, partial_check, extend, u, v, use_pwl,
                             distance);
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) throw;
            code = caught_failure(failure, results, routine);
        }
    }
    if (confirm && code == ICS_coincidence && !COI_cvecs_surface_apprx(start, end, surface)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "COI_bcurve_surface returns non-coincidence but ICS has $ICS_intersect", code);
        code = ICS_failure;
    }
    return code;
}

ICS_intersect_t ICS_general(ICS_results* results, cvec* start, cvec* end, node* surface, box region, int extend,
                            interval u_range, interval v_range, int use_pwl)
{
    constexpr const char* routine = "ICS_general";
    ICS__clear_first(results);
    ERR_handler_scope handler;
    try {
        return general_road(results, start, end, surface, region, extend, u_range, v_range, use_pwl, nullptr,
                            routine);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        return caught_failure(failure, results, routine);
    }
}

bool ICS_order_results_on_bcurve(ICS_results* first, ICS_intersect_t code, cvec* start, cvec* end, bool check_first)
{
    if (code != ICS_intersections) return true;
    int n = 0;
    for (ICS_results* r = first; r != nullptr && n < 3; r = r->next) ++n;
    if (n < 2) return true;
    if (n == 2) {
        if (!list_in_order(first)) {
            ICS_results* second = first->next;
            ICS_results held = *first;
            first->cvec = second->cvec, first->svec = second->svec;
            first->kind = second->kind, first->flags = second->flags;
            first->alternatives = second->alternatives;
            second->cvec = held.cvec, second->svec = held.svec;
            second->kind = held.kind, second->flags = held.flags;
            second->alternatives = held.alternatives;
            second->next = nullptr;
        }
        return true;
    }
    if (check_first && list_in_order(first)) return true;
    ICS_result_writer writer = ICS__writer(first);
    writer.code = ICS_intersections;
    const bool ordered = ICS__order_results(&writer, start, end);
    if (ordered && !list_in_order(first))
        ERR_report(module_name, file_label, "ICS_order_results_on_bcurve", ERR_mild_internal, 0, "failed to order");
    return ordered;
}

const char* ICS_intersect_name(ICS_intersect_t code)
{
    switch (code) {
    case ICS_nointersection: return "ICS_nointersection";
    case ICS_intersections: return "ICS_intersections";
    case ICS_coincidence: return "ICS_coincidence";
    case ICS_failure: return "ICS_failure";
    // Printed from inside a report's formatting: no report of its own.
    default: return "Bad ICS_intersect_t enum";
    }
}
