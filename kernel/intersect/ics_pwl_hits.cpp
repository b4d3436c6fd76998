// Hit records of a polyline against a triangulation: the pool they come
// from, their order, their merging into chains and each chain's hand-over
// as a candidate intersection.
//
// Invariants:
// - record n of a pool lies in block n / 128 at place n mod 128; a block
//   is opened only when the count reaches a multiple of 128 and the list
//   has no block there yet, and every block lives in the list's frame, so
//   clearing that frame releases the whole pool;
// - a record's positions are polyline positions: segment index plus the
//   fraction along the segment;
// - every record of a merged list ends marked merged and belongs to exactly
//   one chain; a chain's range, parameter box and inner range only grow;
// - each scan of a chain either joins a record or ends the chain, so the
//   merge ends after at most as many scans as there are records.
#include "kernel/intersect/ics.h"

#include "kernel/data/lis.h"
#include "kernel/facet/pwl.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double shifted(double value, double shift) { return value == NULL_DOUBLE ? value : value + shift; }

// The sign of a side value with a band of `RES_linear` about 0, which is a
// sign of its own.
int side_sign(double side)
{
    const double t = RES_linear();
    return side > t ? 1 : side < -t ? -1 : 0;
}

bool overlaps(double low, double high, interval range, double tolerance)
{
    return high >= range.low - tolerance && range.high >= low - tolerance;
}

// The values a chain carries while it grows.
struct chain {
    interval range;
    interval inner_range;
    double side;
    interval u_interval;
    interval v_interval;
};

// Whether the record reaches to within one segment of the chain and its
// parameter box joins the chain's; on joining the chain takes it in.
bool join(chain& c, const ICS_hit& h, const pwl_surface_tail& s)
{
    const double angular = RES_angular();
    if (!(h.range.high >= c.range.low - 1.0 - angular && c.range.high >= h.range.low - 1.0 - angular)) return false;
    interval u = c.u_interval;
    interval v = c.v_interval;
    if (!ICS__periodic_union(&u, h.u_interval.low, h.u_interval.high, s.u_period) ||
        !ICS__periodic_union(&v, h.v_interval.low, h.v_interval.high, s.v_period))
        return false;
    c.u_interval = u;
    c.v_interval = v;
    c.range.low = std::min(c.range.low, h.range.low);
    c.range.high = std::max(c.range.high, h.range.high);
    const auto lower = [](double a, double b) { return a == NULL_DOUBLE ? b : b == NULL_DOUBLE ? a : std::min(a, b); };
    const auto upper = [](double a, double b) { return a == NULL_DOUBLE ? b : b == NULL_DOUBLE ? a : std::max(a, b); };
    c.inner_range.low = lower(c.inner_range.low, h.inner_range.low);
    c.inner_range.high = upper(c.inner_range.high, h.inner_range.high);
    if (c.side == NULL_DOUBLE) {
        c.side = h.side;
    } else if (h.side != NULL_DOUBLE) {
        // Of two sides of one sign the one nearer grazing is kept, so that
        // a chain holding a grazing hit is seen as grazing whichever way
        // the curve runs.
        if (side_sign(c.side) == side_sign(h.side))
            c.side = std::fabs(h.side) < std::fabs(c.side) ? h.side : c.side;
        else
            c.side = 0.0;
    }
    return true;
}

// The point of the polyline and its curve parameter at position x (segment
// index plus fraction), x clamped to the polyline.
void polyline_at(vector* point, double* t, const pwl_full_polyline& p, double x)
{
    x = std::clamp(x, 0.0, static_cast<double>(p.n));
    int i = static_cast<int>(std::floor(x));
    if (i >= p.n) i = p.n - 1;
    if (i < 0) i = 0;
    const double f = x - i;
    if (point != nullptr) *point = p.points[i] + f * (p.points[i + 1] - p.points[i]);
    if (t != nullptr) *t = p.parameters[i] + f * (p.parameters[i + 1] - p.parameters[i]);
}

// The box of the polyline between positions low and high.
box polyline_box(const pwl_full_polyline& p, double low, double high)
{
    box b = null_box;
    vector end{};
    polyline_at(&end, nullptr, p, low);
    MAT_box_add_point(b, end);
    polyline_at(&end, nullptr, p, high);
    MAT_box_add_point(b, end);
    const int first = std::max(0, static_cast<int>(std::ceil(std::max(low, 0.0))));
    const int last = std::min(p.n, static_cast<int>(std::floor(std::min(high, static_cast<double>(p.n)))));
    if (last >= first) MAT_box_add_points(b, p.points + first, last - first + 1);
    return b;
}

box grown(box b, double by)
{
    b.x.low -= by;
    b.x.high += by;
    b.y.low -= by;
    b.y.high += by;
    b.z.low -= by;
    b.z.high += by;
    return b;
}

}  // namespace

ICS_hit_pool ICS__new_hit_pool() { return {LIS_create(LIS_pointer_type, LIS_temporary), 0}; }

void ICS__free_hit_pool(ICS_hit_pool* pool)
{
    if (pool->blocks == nullptr) return;
    const int n = pool->blocks->list_length;
    for (int i = 1; i <= n; ++i) DS_free(LIS_pointer_at(pool->blocks, i));
    LIS_free(pool->blocks);
    pool->blocks = nullptr;
    pool->count = 0;
}

ICS_hit* ICS__add_hit(ICS_hit** head, ICS_hit_pool* pool, const ICS_hit* source, double shift, ICS_hit* previous)
{
    const int block_index = pool->count / ICS_hit_block_size;
    if (pool->count % ICS_hit_block_size == 0 && pool->blocks->list_length <= block_index) {
        void* block = DS_alloc(static_cast<int>(sizeof(ICS_hit)) * ICS_hit_block_size, 2,
                               reinterpret_cast<node*>(pool->blocks));
        LIS_append_pointer(pool->blocks, block);
    }
    auto* block = reinterpret_cast<ICS_hit*>(LIS_pointer_at(pool->blocks, block_index + 1));
    ICS_hit* record = &block[pool->count % ICS_hit_block_size];
    *record = *source;
    record->range = {shifted(source->range.low, shift), shifted(source->range.high, shift)};
    record->inner_range = {shifted(source->inner_range.low, shift), shifted(source->inner_range.high, shift)};
    record->merged = false;
    record->next = nullptr;
    if (*head == nullptr)
        *head = record;
    else if (previous != nullptr)
        previous->next = record;
    ++pool->count;
    return record;
}

void ICS__sort_hits(ICS_hit** head)
{
    std::vector<ICS_hit*> records;
    for (ICS_hit* h = *head; h != nullptr; h = h->next) records.push_back(h);
    std::stable_sort(records.begin(), records.end(),
                     [](const ICS_hit* a, const ICS_hit* b) { return a->range.low < b->range.low; });
    ICS_hit* next = nullptr;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        (*it)->next = next;
        next = *it;
    }
    *head = next;
}

bool ICS__periodic_union(interval* range, double low, double high, double period)
{
    const double angular = RES_angular();
    double shift = 0.0;
    bool joins = overlaps(low, high, *range, angular);
    if (!joins && period != NULL_DOUBLE) {
        shift = period;
        joins = overlaps(low + shift, high + shift, *range, angular);
        if (!joins) {
            shift = -period;
            joins = overlaps(low + shift, high + shift, *range, angular);
        }
    }
    if (!joins) return false;
    range->low = std::min(range->low, low + shift);
    range->high = std::max(range->high, high + shift);
    return true;
}

int ICS__merge_hits(void* context, ICS_candidate_fn handler, ICS_hit** head, const pwl_approximation* polyline,
                    pwl_approximation* triangulation)
{
    ICS__sort_hits(head);
    const pwl_surface_tail& s = triangulation->surface;
    const double angular = RES_angular();
    int result = 0;
    for (ICS_hit* first = *head; first != nullptr; first = first->next) {
        if (first->merged) continue;
        first->merged = true;
        chain c{first->range, first->inner_range, first->side, first->u_interval, first->v_interval};
        bool scan_again = true;
        while (scan_again) {
            bool joined = false;
            bool left = false;
            for (ICS_hit* h = first->next; h != nullptr; h = h->next) {
                if (h->merged) continue;
                if (h->range.low > c.range.high + 1.0 + angular) break;
                if (join(c, *h, s)) {
                    h->merged = true;
                    joined = true;
                } else {
                    left = true;
                }
            }
            scan_again = joined && left;
        }
        result = 1;
        if (handler != nullptr &&
            ICS__hit_chain_candidate(context, handler, c.u_interval, c.v_interval, c.range, c.inner_range, c.side,
                                     polyline, triangulation) != 0)
            return 2;
    }
    return result;
}

int ICS__hit_chain_candidate(void* context, ICS_candidate_fn callback, interval u_interval, interval v_interval,
                             interval range, interval inner_range, double side, const pwl_approximation* polyline,
                             pwl_approximation* triangulation)
{
    (void)inner_range;
    if (interval_is_null(range) || range.high == NULL_DOUBLE) return 0;
    const pwl_surface_tail& s = triangulation->surface;
    const pwl_full_polyline& p = polyline->curve.polyline;
    if (p.points == nullptr || p.parameters == nullptr || p.n < 1) return 0;
    const double angular = RES_angular();

    const interval& whole_u = s.parameter_box.u;
    const interval& whole_v = s.parameter_box.v;
    if (u_interval.high - u_interval.low >= whole_u.high - whole_u.low - angular) u_interval = whole_u;
    if (v_interval.high - v_interval.low >= whole_v.high - whole_v.low - angular) v_interval = whole_v;

    ICS_pwl_candidate candidate{};
    candidate.uncertainty = grown(polyline_box(p, range.low, range.high), polyline->dtol + triangulation->dtol);
    polyline_at(nullptr, &candidate.t_range.low, p, range.low);
    polyline_at(nullptr, &candidate.t_range.high, p, range.high);
    candidate.u_range = u_interval;
    candidate.v_range = v_interval;

    if (side == NULL_DOUBLE || std::fabs(side) <= 0.4) {
        candidate.from_side = 2;
        candidate.to_side = 2;
    } else {
        // Every surface record holds its sense where a plane does.
        const bool forward = reinterpret_cast<const PLANE_s*>(triangulation->geometry)->sense != '-';
        const bool from_one = (side > 0.0) == forward;
        candidate.from_side = from_one ? 1 : 0;
        candidate.to_side = from_one ? 0 : 1;
    }

    const double middle = 0.5 * (range.low + range.high);
    vector on_polyline{};
    polyline_at(&on_polyline, &candidate.t, p, middle);
    ICS__nearest_triangle(&candidate.point, &candidate.u, &candidate.v, triangulation, on_polyline, &u_interval,
                          &v_interval, false);
    return callback(context, &candidate);
}
