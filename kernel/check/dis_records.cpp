// DIS_RECORDS: the records every distance search reports through: sides,
// results and their lists, requests and the bounded piece of curve measured.
//
// Nothing here is logged or attached to the model: records are workspace
// blocks of the caller's temporary frame, freed with it or earlier by
// `DIS_free_entity_data`.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Components below this magnitude count as 0 in point comparisons.
constexpr double tiny_component = 1e-18;

// A component of 5e-19 becomes exactly 0, while 2e-18 passes unchanged. A NaN fails the comparison
// and is returned as it is, so a bad coordinate is not hidden here.
double flushed(double x) { return std::fabs(x) < tiny_component ? 0.0 : x; }

// Index 0 selects side0 and any other value selects side1; there is no range check.
const dis_side& side_of(const dis_data* record, int index) { return index == 0 ? record->side0 : record->side1; }

// Both sides go into a scratch record so that DIS_entity_data_side_pvec can pick the position that
// suits each kind. The copies share the callers' curve and surface points, and nothing here frees
// them.
double side_distance(const dis_side& a, const dis_side& b)
{
    dis_data pair{};
    pair.side0 = a;
    pair.side1 = b;
    vector p, q;
    DIS_entity_data_side_pvec(&p, &pair, 0);
    DIS_entity_data_side_pvec(&q, &pair, 1);
    const vector d = p - q;
    return std::sqrt(dot(d, d));
}

// Leaves the previous and next links untouched. That lets DIS_keep_nearest_entity_data overwrite
// the head in place, and it means that whoever allocates a record must set the links separately.
void fill(dis_data* record, const dis_side& side0, const dis_side& side1, double distance)
{
    record->side0 = side0;
    record->side1 = side1;
    record->distance = distance;
}

}  // namespace

// Compares squares, so no root is needed, and the limit itself counts as coincident: a difference
// of (3, 4, 0) with tolerance 5 gives 25 <= 25, which is true. A NaN coordinate gives false.
bool DIS__points_coincide(vector a, vector b, double tolerance)
{
    const vector d{flushed(a.x - b.x), flushed(a.y - b.y), flushed(a.z - b.z)};
    return dot(d, d) <= tolerance * tolerance;
}

// ---------------------------------------------------------------- sides

void DIS_init_point_side(dis_side* side, vector point)
{
    *side = dis_side{};
    side->kind = DIS_point_side;
    side->position = point;
    side->family = 0;
    side->stationary = 1;
    // The two flags restate the integer codes set just above. DIS_entity_data_side_is_isolated and
    // DIS_entity_data_side_is_stationary read the codes, not the flags, so a change to one must be
    // made to the other.
    side->is_isolated = true;
    side->is_stationary = true;
}

void DIS_init_curve_side(dis_side* side, cvec* c, int family, int stationary)
{
    // Fills in a missing parameter on the caller's own cvec, and has to come before the copy
    // below, which takes c->t.
    if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 1);
    *side = dis_side{};
    side->kind = DIS_curve_side;
    // The side gets a cvec of its own, so callers may pass one from their stack, as
    // DIS__analytic_solutions does for the ends of a piece. DIS_free_entity_data releases it.
    side->curve_point = QCU_new_cvec(c->curve, c->pvec, c->t);
    side->family = family;
    side->stationary = stationary;
    side->is_isolated = family == 0;
    side->is_stationary = stationary == 1;
}

void DIS_init_surface_side(dis_side* side, svec* s, int family, int stationary)
{
    // Here the parameters are requested without first testing whether they are set, unlike for a
    // curve side. The copy below takes the surface pointer from s as well, so callers fill in
    // s->surface beforehand.
    QSU_parameterise_svec(s);
    *side = dis_side{};
    side->kind = DIS_surface_side;
    side->surface_point = QCU_new_svec(s->surface, s->pvec, s->u, s->v);
    side->family = family;
    side->stationary = stationary;
    side->is_isolated = family == 0;
    side->is_stationary = stationary == 1;
}

int DIS_entity_data_side_kind(const dis_data* record, int index) { return side_of(record, index).kind; }

void DIS_entity_data_side_point(vector* out, const dis_data* record, int index)
{
    *out = side_of(record, index).position;
}

cvec* DIS_entity_data_side(const dis_data* record, int index) { return side_of(record, index).curve_point; }

svec* DIS_entity_data_side_svec(const dis_data* record, int index) { return side_of(record, index).surface_point; }

// Gives the position whatever the kind of side. A curve or surface side without a point, or a kind
// not listed, yields null_vector.
void DIS_entity_data_side_pvec(vector* out, const dis_data* record, int index)
{
    const dis_side& side = side_of(record, index);
    switch (side.kind) {
    case DIS_point_side: *out = side.position; return;
    case DIS_curve_side: *out = side.curve_point != nullptr ? side.curve_point->pvec : null_vector; return;
    case DIS_surface_side: *out = side.surface_point != nullptr ? side.surface_point->pvec : null_vector; return;
    default: *out = null_vector; return;
    }
}

bool DIS_entity_data_side_is_isolated(const dis_data* record, int index)
{
    return side_of(record, index).family == 0;
}

bool DIS_entity_data_side_is_stationary(const dis_data* record, int index)
{
    return side_of(record, index).stationary == 1;
}

int DIS_entity_data_side_family(const dis_data* record, int index) { return side_of(record, index).family; }

int DIS_entity_data_side_stationary(const dis_data* record, int index) { return side_of(record, index).stationary; }

double DIS_entity_data_distance(const dis_data* record) { return record->distance; }

// ---------------------------------------------------------------- lists

dis_list* DIS_clear_entity_data_list(dis_list* list)
{
    // Starting at 0 lets DIS_update_max raise the value from the first distance it sees. Clearing
    // just forgets the records without freeing them; DIS_free_entity_data does both.
    list->bound = 0.0;
    list->marked = false;
    list->head = nullptr;
    list->cursor = nullptr;
    return list;
}

dis_list* DIS_mark_entity_data_list(dis_list* list)
{
    list->marked = true;
    return list;
}

void DIS_update_max(dis_list* list, double distance)
{
    // The value can only grow, except that an unset one is replaced outright. From 0, the
    // distances 3, 2 and 5 leave 3, 3 and 5.
    if (list->bound == NULL_DOUBLE || list->bound < distance) list->bound = distance;
}

// Keeps the list in ascending order of distance, with a new record placed ahead of those equal to
// it: adding 2 to 1, 2, 4 puts it directly after the 1. Callers that add solutions last first
// therefore end up with equal ones in their original order.
void DIS_insert_entity_data(dis_list* list, dis_data* record)
{
    dis_data* passed = nullptr;
    dis_data* stop = list->head;
    // Stops at the first record not nearer; a NaN comparison is false and
    // stops the walk too.
    while (stop != nullptr && stop->distance < record->distance) {
        passed = stop;
        stop = stop->next;
    }
    record->previous = passed;
    record->next = stop;
    if (passed != nullptr)
        passed->next = record;
    else
        list->head = record;
    if (stop != nullptr) stop->previous = record;
    // The cursor follows the newest record, wherever in the order it landed.
    list->cursor = record;
}

void DIS_add_entity_data(dis_list* list, dis_side side0, dis_side side1, double distance)
{
    // NULL_DOUBLE asks for the distance to be measured between the two sides; a caller that
    // already knows it passes the value.
    if (distance == NULL_DOUBLE) distance = side_distance(side0, side1);
    // The fresh block needs no clearing for the fields used here: fill sets the sides and
    // distance, and DIS_insert_entity_data sets both links.
    auto* record = static_cast<dis_data*>(DS_alloc(static_cast<int>(sizeof(dis_data)), 2, nullptr));
    fill(record, side0, side1, distance);
    DIS_insert_entity_data(list, record);
}

// Used alone on a cleared list, this keeps a single record, the nearest so far. It does not move
// the cursor.
void DIS_keep_nearest_entity_data(dis_list* list, dis_side side0, dis_side side1, double distance)
{
    if (distance == NULL_DOUBLE) distance = side_distance(side0, side1);
    if (list->head == nullptr) {
        auto* record = static_cast<dis_data*>(DS_alloc(static_cast<int>(sizeof(dis_data)), 2, nullptr));
        fill(record, side0, side1, distance);
        record->previous = nullptr;
        record->next = nullptr;
        list->head = record;
        return;
    }
    // The comparison is strict, so of two equally near solutions the first one recorded stays.
    // Overwriting in place keeps the head pointer and its links valid.
    if (list->head->distance > distance) fill(list->head, side0, side1, distance);
}

// Unlinks the record without freeing it or its points, so the caller is left holding it.
void DIS_remove_entity_data(dis_list* list, dis_data* record)
{
    if (record->previous != nullptr) record->previous->next = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    if (list->head == record) list->head = record->next;
    // The cursor moves to the following record, or to the preceding one at the tail, and becomes
    // null when the list empties. This must happen before the record's own links are cleared
    // below.
    if (list->cursor == record) list->cursor = record->next != nullptr ? record->next : record->previous;
    record->previous = nullptr;
    record->next = nullptr;
}

dis_data* DIS_first_entity_data(const dis_list* list) { return list->head; }

void DIS_for_each_entity_data(dis_list* list, DIS_entity_data_fn fn, void* data)
{
    // The next link is read after fn returns, so fn must not free the record. Removing it with
    // DIS_remove_entity_data clears that link and ends the walk there.
    for (dis_data* record = list->head; record != nullptr; record = record->next) fn(record, data);
}

dis_data* DIS_find_entity_data(dis_list* list, DIS_entity_data_predicate predicate, void* data)
{
    // Resetting first makes a search without a match return null and leave no stale cursor behind.
    // On a list in distance order the match found is the nearest one.
    list->cursor = nullptr;
    for (dis_data* record = list->head; record != nullptr; record = record->next)
        if (predicate(record, data)) {
            list->cursor = record;
            break;
        }
    return list->cursor;
}

dis_list* DIS_free_entity_data(dis_list* list)
{
    dis_data* record = list->head;
    while (record != nullptr) {
        // Taken before the record is freed, since its link cannot be read afterwards.
        dis_data* next = record->next;
        // The record owns its curve and surface points, so two records in a list must not share
        // one.
        for (const dis_side* side : {&record->side0, &record->side1}) {
            if (side->kind == DIS_curve_side && side->curve_point != nullptr) DS_free(side->curve_point);
            if (side->kind == DIS_surface_side && side->surface_point != nullptr) DS_free(side->surface_point);
        }
        DS_free(record);
        record = next;
    }
    return DIS_clear_entity_data_list(list);
}

// ---------------------------------------------------------------- requests

void DIS_init_best(dis_request* request, double tolerance, double bound, int general)
{
    // NULL_DOUBLE as tolerance means the linear resolution, NULL_DOUBLE as bound means no limit,
    // and 0 for general keeps the searches from going on to the general method.
    request->tolerance = tolerance;
    request->bound = bound;
    request->general = general;
}

double DIS_tolerance_or_resolution(const dis_request* request)
{
    return request->tolerance == NULL_DOUBLE ? RES_linear() : request->tolerance;
}

double DIS_request_bound(const dis_request* request) { return request->bound; }

bool DIS_beyond_bound(const dis_request* request, double distance)
{
    if (request->bound == NULL_DOUBLE) return false;
    // The resolution is added so that rounding does not reject a solution lying right at the
    // bound; a distance equal to the sum still counts as within it.
    return distance > request->bound + RES_linear();
}

int DIS_request_general(const dis_request* request) { return request->general; }

// ---------------------------------------------------------------- curve data

bool DIS__curve_has_no_discontinuities(node* curve)
{
    QCU_p_space_class space{};
    // Set to null first so that a classification which supplies no range can be recognised below.
    space.range = null_interval;
    QCU_classify_p_space(&space, curve);
    if (interval_is_null(space.range)) return false;
    QCU_discontinuity_list found{nullptr, 0};
    // A failed query gives the same answer as a discontinuity found, so the curve is treated as
    // smooth just when that has been established.
    if (QCU_reg_discontinuities(&found, curve, 0, 1, space.range.low, space.range.high, false) != 0) return false;
    const bool none = found.count == 0;
    QCU_free_discontinuities(&found);
    return none;
}

// Stores the start, end and estimate pointers, not copies, so those cvecs must outlive the data.
// The start and end are dereferenced here and may not be null; the box and estimate may.
void DIS_init_curve_data(dis_curve_data* data, cvec* start, cvec* end, const box* piece_box, bool endless, int mode,
                         cvec* estimate)
{
    data->start = start;
    data->end = end;
    data->box = piece_box != nullptr ? *piece_box : null_box;
    data->mode = mode;
    data->estimate = estimate;
    int end_class = DIS_distinct_ends;
    // Ends apart by more than the resolution stay distinct whatever the curve is. Only coincident
    // ends need the curve's classification, and both entries of end_class receive the same value.
    if (DIS__points_coincide(start->pvec, end->pvec, RES_linear())) {
        switch (QCU_classify_curve(start->curve)) {
        case QCU_periodic: end_class = DIS_periodic_ends; break;
        case QCU_closed: end_class = DIS_closed_ends; break;
        default: end_class = DIS_other_coincident_ends; break;
        }
    }
    data->end_class[0] = end_class;
    data->end_class[1] = end_class;
    // The discontinuity query runs only if the caller has not already said endless and the ends
    // are periodic, because of the short-circuit order.
    data->endless = endless || (end_class == DIS_periodic_ends && DIS__curve_has_no_discontinuities(start->curve));
}

node* DIS_curve_data_curve(const dis_curve_data* data) { return data->start->curve; }

void DIS_curve_data_ends(const dis_curve_data* data, cvec** start, cvec** end)
{
    *start = data->start;
    *end = data->end;
}

const int* DIS_curve_data_end_class(const dis_curve_data* data) { return data->end_class; }

bool DIS_curve_data_box(box* out, dis_curve_data* data)
{
    // The x interval alone tells whether a box is present. The first successful call stores the
    // box in data, which is why data is not const; after a failure the stored box stays null and
    // the next call tries again.
    if (!interval_is_null(data->box.x)) {
        *out = data->box;
        return true;
    }
    box made{};
    if (QCU_box(&made, data->start, data->end, false) != 0) {
        *out = null_box;
        return false;
    }
    data->box = made;
    *out = made;
    return true;
}

bool DIS_curve_data_endless(const dis_curve_data* data) { return data->endless; }

int DIS_curve_data_mode(const dis_curve_data* data) { return data->mode; }

cvec* DIS_curve_data_estimate(const dis_curve_data* data) { return data->estimate; }

void DIS_bounded_curve_interval(interval* range, int values[2], DIS_bounded_curve_values* piece)
{
    *range = QCU_parameterise_b_curve(piece->start, piece->end);
    values[0] = piece->values[0];
    values[1] = piece->values[1];
    // A sense other than '+' swaps the two values while the range stays as it is: stored values 5
    // and 9 come back as 9 and 5.
    if (FCT__sense_of(piece->start->curve) != '+') {
        values[0] = piece->values[1];
        values[1] = piece->values[0];
    }
}

// ---------------------------------------------------------------- perpendicularity

bool DIS_vectors_perpendicular(vector d, vector t)
{
    d = {flushed(d.x), flushed(d.y), flushed(d.z)};
    t = {flushed(t.x), flushed(t.y), flushed(t.z)};
    const double dd = std::sqrt(dot(d, d));
    const double tt = std::sqrt(dot(t, t));
    const double linear = RES_linear();
    // A vector no longer than the resolution has no usable direction and counts as perpendicular.
    // This test also keeps the divisions below away from zero.
    if (dd <= linear || tt <= linear) return true;
    // This is the length of d measured along t. For d = (3, 4, 0) and t = (2, 0, 0) it is 6 / 2 =
    // 3, and dividing by the length 5 of d gives the cosine 0.6 tested last.
    const double along = std::fabs(dot(d, t)) / tt;
    // An absolute test comes first, since for a short d even a tiny offset along t makes a large
    // angle.
    if (along < 100.0 * linear) return true;
    return along / dd <= 100000.0 * RES_angular();
}
