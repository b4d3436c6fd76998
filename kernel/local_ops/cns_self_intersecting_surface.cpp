// Where an offset or draft surface would fold over itself (file label
// "CNS_SELF_INT_SURF"): the apex circle of a cylinder drafted into a cone,
// and the bands of offset swept, spun and B-surfaces.
//
// An offset by d degenerates where 1/k + d = 0 for the principal curvature
// k on the offset side. Along one parameter line of the surface those
// places are found by marching; between two of them lies either a valid
// region or a band that folds. Every region kept is the offset of the
// surface cut to it, attached to the face's body as construction geometry;
// a band is reported by the regions on either side and the parameter lines
// that bound it.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/icc.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SELF_INT_SURF";

node* as_node(void* n) { return static_cast<node*>(n); }

CNS_self_x_record* new_record(int kind)
{
    auto* r = static_cast<CNS_self_x_record*>(DS_alloc(sizeof(CNS_self_x_record), 2, nullptr));
    *r = {kind, nullptr, nullptr, nullptr, nullptr, nullptr};
    return r;
}

// The single record of a cylinder face whose trial surface is a cone: the
// circle at the cone's apex, across the draft direction, and the cone.
int draft_record(CNS_self_x_args* args, node* surface)
{
    if (DS_node_type(surface) != CYLINDER_nt) return 2;
    const LOP_trial_record* trial = LOP_get_trial_data(as_node(args->face));
    if (trial == nullptr || DS_node_type(trial->geometry) != CONE_nt) return 2;
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
    const auto* cone = reinterpret_cast<const CONE_s*>(trial->geometry);
    const vector apex = cone->pvec - (cone->radius * cone->cos_half_angle / cone->sin_half_angle) * cone->axis;
    const vector normal = args->sign < 0 ? -args->direction : args->direction;
    CNS_self_x_record* r = new_record(0);
    r->low_curve = as_node(GDS_create_circle(apex, normal, cylinder->radius, DS_temporary, cylinder->x_axis));
    r->after = trial->geometry;
    *args->records = r;
    return 0;
}

}  // namespace

bool CNS_self_x_record_is_empty(const CNS_self_x_record* record)
{
    return record->low_curve == nullptr && record->high_curve == nullptr && record->before == nullptr &&
           record->after == nullptr;
}

namespace {

// A value this small counts as zero (72 x 2^-52).
constexpr double negligible = 1.5987211554602254e-14;
constexpr int self_intersecting_patch = 129;

int sign_of(double x)
{
    if (std::fabs(x) <= RES_linear()) return 0;
    return x < 0.0 ? -1 : 1;
}

// A parameter line of the surface: direction 0 at constant u (running
// along v), 1 at constant v (running along u).
struct parameter_line {
    node* surface;
    int direction;
    double parameter;
};

// The offset-degeneracy value 1/k + d at the line's parameter t; false
// when the surface's curvatures cannot be found there.
bool offset_degeneracy(double* value, double t, const parameter_line& line, double d)
{
    const double u = line.direction == 0 ? line.parameter : t;
    const double v = line.direction == 0 ? t : line.parameter;
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, line.surface, false, false) > 2) return false;
    at.surface = line.surface;
    vector d1{}, d2{};
    double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
    if (QSU_curvatures(&d1, &d2, &k1, &k2, &at, true) > 1 || k1 == NULL_DOUBLE || k2 == NULL_DOUBLE) return false;
    const int s1 = sign_of(k1);
    const int s2 = sign_of(k2);
    const double k = s1 * s2 < 0 && s1 * sign_of(d) < 0 ? k1 : k2;
    *value = std::fabs(k) <= negligible ? RES_size() : 1.0 / k + d;
    return true;
}

struct march_data {
    std::vector<double>* roots;
    double previous;
    double scale;
    parameter_line line;
    double d;
    bool closed;
};

int degeneracy_at(double* value, double t, void* data)
{
    const auto* m = static_cast<const march_data*>(data);
    return offset_degeneracy(value, t, m->line, m->d) ? 0 : 2;
}

double parameter_of(const MAR_step* step)
{
    if (step == nullptr) return NULL_DOUBLE;
    if (step->parameter != NULL_DOUBLE) return step->parameter;
    return step->cvec == nullptr ? NULL_DOUBLE : step->cvec->t;
}

// Each marched point: the places where the degeneracy value changes sign
// (or vanishes) are collected.
int external_march(MAR_controls*, MAR_step** ring, void* data)
{
    auto* m = static_cast<march_data*>(data);
    const double t = parameter_of(ring[0]);
    const double t_previous = ring[1] == nullptr ? NULL_DOUBLE : parameter_of(ring[1]);
    const bool has_previous_step = t_previous != NULL_DOUBLE;
    double v = 0.0;
    if (t == NULL_DOUBLE || !offset_degeneracy(&v, t, m->line, m->d)) return MAR_accept;
    int action = MAR_accept;
    if (std::fabs(v) > negligible || (m->closed && !has_previous_step)) {
        if (has_previous_step && std::fabs(m->previous) > negligible && (v < 0.0) != (m->previous < 0.0)) {
            const double a = std::min(t, t_previous);
            const double b = std::max(t, t_previous);
            double root = NULL_DOUBLE;
            const int found = REL_two_point(&root, a, b, m->scale, NULL_DOUBLE, &degeneracy_at, nullptr, nullptr,
                                            true, m);
            double at_root = 0.0;
            if (found == 0 && offset_degeneracy(&at_root, root, m->line, m->d)) {
                if (std::fabs(at_root) <= RES_linear()) m->roots->push_back(root);
            } else if (found == 1) {
                action = MAR_stop;
            }
        }
    } else if (has_previous_step && std::fabs(m->previous) <= negligible) {
        ERR_report(module_name, file_label, "external_march", ERR_warning, 0, "Curve is locally planar. Stop march");
        action = MAR_stop;
    } else {
        m->roots->push_back(t);
    }
    m->previous = v;
    return action;
}

// The parameters along the piece of the curve where the offset degenerates.
std::vector<double> march_for_cusps(cvec* start, cvec* end, const parameter_line& line, double d)
{
    std::vector<double> roots;
    const vector gap = end->pvec - start->pvec;
    march_data m{&roots, 0.0, QCU_parameter_scale(start->curve), line, d, dot(gap, gap) <= RES_linear_squared()};
    MAR_result result{};
    MAR_controls controls{NULL_DOUBLE, 0.01, 0.01, 0, 0};
    const MAR_result_request result_request{};
    MAR_step_request step_request{};
    step_request.history = 1;
    step_request.parameter = 0;
    MAR_control(&result, start, end, &controls, &result_request, &step_request, &external_march, &m);
    return roots;
}

// The piece of the spun surface's offset profile between its crossings of
// the spin axis that is longest along the profile; false when the profile
// cannot be bounded.
bool trim_profile_at_axis(cvec* start, cvec* end, node* profile, const SPUN_SURF_s* spun)
{
    CNS_bound_whole_curve(start, end, profile);
    if (start->curve == nullptr || start->t == NULL_DOUBLE || end->t == NULL_DOUBLE) return false;
    const DS_temp_scope frame;
    node* axis = reinterpret_cast<node*>(GDS_create_line(spun->base, spun->axis, DS_temporary));
    cvec a0{}, a1{};
    const double reach = RES_ten_size();
    QCU_cvec_at_parm(&a0, nullptr, 0, -reach, axis);
    QCU_cvec_at_parm(&a1, nullptr, 0, reach, axis);
    a0.curve = axis;
    a1.curve = axis;
    ICC_result hits{};
    if (ICC_intersect_bcurves(&hits, {start, end}, {&a0, &a1}, nullptr, null_box, nullptr) != 1) return true;
    std::vector<double> cuts{start->t, end->t};
    for (ICC_result* h = &hits; h != nullptr; h = h->next)
        if (h->cvec_1 != nullptr && h->cvec_1->t != NULL_DOUBLE) cuts.push_back(h->cvec_1->t);
    std::sort(cuts.begin(), cuts.end());
    double low = cuts.front(), high = cuts.front();
    for (std::size_t i = 1; i < cuts.size(); ++i)
        if (cuts[i] - cuts[i - 1] > high - low) {
            low = cuts[i - 1];
            high = cuts[i];
        }
    cvec s{}, e{};
    if (QCU_cvec_at_parm(&s, nullptr, 0, low, profile) > 2 || QCU_cvec_at_parm(&e, nullptr, 0, high, profile) > 2)
        return false;
    s.curve = profile;
    e.curve = profile;
    *start = s;
    *end = e;
    return true;
}

// The pairs of degeneracy parameters along a line of the surface; null
// ends stand for the range's own ends.
struct cusp_search {
    std::vector<std::pair<double, double>> pairs;
    interval range;
    bool closed;
    bool found;  // the line could be marched
};

cusp_search cusp_intervals(node* surface, int direction, double parameter, double d)
{
    cusp_search out{{}, null_interval, false, false};
    node* curve = CNS_extracted_curve(surface, direction, parameter, false, false, DS_temporary);
    if (curve == nullptr) return out;
    cvec start{}, end{};
    if (DS_node_type(surface) == SPUN_SURF_nt) {
        node* offset = nullptr;
        if (CNS_offset_surface(&offset, surface, d, DS_temporary, 0, 0) != 0 || offset == nullptr) return out;
        node* profile = CNS_extracted_curve(offset, 1, 0.0, false, false, DS_temporary);
        if (profile == nullptr || !trim_profile_at_axis(&start, &end, profile, reinterpret_cast<SPUN_SURF_s*>(surface)))
            return out;
    } else {
        CNS_bound_whole_curve(&start, &end, curve);
        if (start.curve == nullptr) return out;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, start.curve);
    out.range = {std::min(start.t, end.t), std::max(start.t, end.t)};
    const int closure = QCU_classify_curve(start.curve);
    out.closed = closure == QCU_periodic || closure == QCU_closed;
    out.found = true;
    std::vector<double> r = march_for_cusps(&start, &end, {surface, direction, parameter}, d);
    if (r.empty()) return out;
    std::sort(r.begin(), r.end());
    const std::size_t n = r.size();
    if (!out.closed) {
        if (r.front() - out.range.low > negligible) out.pairs.emplace_back(NULL_DOUBLE, r.front());
        for (std::size_t i = 1; i < n; ++i) out.pairs.emplace_back(r[i - 1], r[i]);
        if (out.range.high - r.back() > negligible) out.pairs.emplace_back(r.back(), NULL_DOUBLE);
    } else {
        for (std::size_t i = 1; i < n; ++i) out.pairs.emplace_back(r[i - 1], r[i]);
        if (closure == QCU_periodic && r.front() < r.back())
            out.pairs.emplace_back(r.back(), r.front() + (out.range.high - out.range.low));
    }
    // A final pair that repeats the one before it would report its band
    // twice.
    if (out.pairs.size() >= 2 && out.pairs.back() == out.pairs[out.pairs.size() - 2]) out.pairs.pop_back();
    return out;
}

// ---------------------------------------------------------------------------
// Regions and the curves that bound the bands
// ---------------------------------------------------------------------------

BODY_s* body_of_face(const FACE_s* face)
{
    return face->shell == nullptr || face->shell->region == nullptr ? nullptr : face->shell->region->body;
}

// The surface cut to [low, high] along the marched direction (to `across`
// in the other direction, its whole natural range when that is null),
// attached to the face's body as construction geometry, and its offset by
// d, attached likewise. Null on failure.
node* offset_region(node* surface, FACE_s* face, double d, int direction, double low, double high,
                    interval across = null_interval)
{
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const interval along{low, high};
    const bool whole_across = interval_is_null(across);
    const interval u = direction == 1 ? along : (whole_across ? space.u : across);
    const interval v = direction == 1 ? (whole_across ? space.v : across) : along;
    // Cut exactly at the bounds (clamped), not at whole spans.
    int flag = 1;
    node* region = CNS_extract_surface_region(surface, u, v, &flag, 2, 0);
    if (region == nullptr) return nullptr;
    node* body = reinterpret_cast<node*>(body_of_face(face));
    if (body != nullptr) MOD_affix_geometry(body, region, 3);
    node* offset = nullptr;
    if (CNS_offset_surface(&offset, region, d, 2, 0, 0) != 0 || offset == nullptr) return nullptr;
    if (body != nullptr) MOD_affix_geometry(body, offset, 3);
    return offset;
}

// The fault of the surface's check (0 none).
int surface_fault(node* surface)
{
    return GCH_run_check(module_name, "CNS_self_intersecting_surface",
                         [&](vector* at) { return GCH_check_surface(at, surface, 1); }, nullptr);
}

// The parameter line across the band at t, turned so that the folded side
// lies to its left for a low curve (its right for a high one) as the face
// sees the surface; null for a null t or where no line exists.
node* boundary_curve(double t, bool low_side, node* surface, int direction, const FACE_s* face)
{
    if (t == NULL_DOUBLE) return nullptr;
    const int across = 1 - direction;
    node* curve = CNS_extracted_curve(surface, across, t, true, false, DS_temporary);
    if (curve == nullptr) return nullptr;
    cvec any{};
    QCU_any_cvec(&any, curve);
    vector tangent{};
    if (any.curve == nullptr || QCU_tangent(&tangent, &any) != 0) return curve;
    // The normal's rate of turning along the band direction, by central
    // differences of the parameter.
    svec at{};
    at.surface = surface;
    at.pvec = any.pvec;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const interval other = direction == 1 ? space.v : space.u;
    double w = NULL_DOUBLE;
    {
        // The line's own parameter is the surface's across parameter.
        w = any.t;
        if (w == NULL_DOUBLE && !interval_is_null(other)) w = 0.5 * (other.low + other.high);
    }
    const double h = 1e-6 * std::max(1.0, std::fabs(t));
    svec s0{}, s1{};
    const double u0 = direction == 1 ? t - h : w, v0 = direction == 1 ? w : t - h;
    const double u1 = direction == 1 ? t + h : w, v1 = direction == 1 ? w : t + h;
    vector n0{}, n1{};
    if (QSU_svec_at_parms(&s0, nullptr, 0, 0, u0, v0, surface, false, false) > 2 ||
        QSU_svec_at_parms(&s1, nullptr, 0, 0, u1, v1, surface, false, false) > 2)
        return curve;
    s0.surface = surface;
    s1.surface = surface;
    if (QSU_normal(&n0, &s0, true) != 0 || QSU_normal(&n1, &s1, true) != 0) return curve;
    const vector n = 0.5 * (n0 + n1);
    const vector dn = (1.0 / (2.0 * h)) * (n1 - n0);
    const double triple = dot(tangent, cross(n, dn));
    const bool forward_face = face->sense != '-';
    const bool flip = low_side ? ((triple > RES_linear() && forward_face) || (triple < -RES_linear() && !forward_face))
                               : ((triple < -RES_linear() && forward_face) || (triple > RES_linear() && !forward_face));
    if (flip) GDS_flip_sense(curve);
    return curve;
}

CNS_self_x_record* append_record(CNS_self_x_record** list, int kind)
{
    CNS_self_x_record* r = new_record(kind);
    CNS_self_x_record** tail = list;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = r;
    return r;
}

void free_records(CNS_self_x_record** list)
{
    for (CNS_self_x_record* r = *list; r != nullptr;) {
        CNS_self_x_record* next = r->next;
        DS_free(r);
        r = next;
    }
    *list = nullptr;
}

// 1 (the list emptied) when building failed; otherwise 0 when a record
// holds a curve or a surface, else 2.
int records_result(CNS_self_x_record** list, bool ok)
{
    if (!ok) {
        free_records(list);
        return 1;
    }
    for (const CNS_self_x_record* r = *list; r != nullptr; r = r->next)
        if (!CNS_self_x_record_is_empty(r)) return 0;
    return 2;
}

// A valid region (its offset surface) or a folded band (no surface), with
// the bounds that are degeneracies (null at a range end).
struct region_entry {
    node* surface;
    double low;
    double high;
};

// Swept and spun surfaces: the regions between successive degeneracies,
// and a record for every band between two of them.
bool build_band_records(CNS_self_x_record** list, const cusp_search& cusps, node* surface, FACE_s* face, double d)
{
    const int direction = 1;
    std::vector<region_entry> entries;
    // The build stands or falls with the last region made and with the
    // last band's boundary curves, each on its own account.
    bool ok = true;
    for (std::size_t i = 0; i < cusps.pairs.size(); ++i) {
        double low = cusps.pairs[i].first;
        double high = cusps.pairs[i].second;
        bool low_cusp = true, high_cusp = true;
        if (i == 0 && low == NULL_DOUBLE) {
            low = cusps.range.low;
            low_cusp = false;
        }
        if (i + 1 == cusps.pairs.size() && high == NULL_DOUBLE) {
            high = cusps.range.high;
            high_cusp = false;
        }
        ok = low != NULL_DOUBLE && high != NULL_DOUBLE;
        if (!ok) continue;
        node* offset = offset_region(surface, face, d, direction, low, high);
        const int fault = offset == nullptr ? -1 : surface_fault(offset);
        if (fault == self_intersecting_patch) {
            entries.push_back({nullptr, NULL_DOUBLE, NULL_DOUBLE});
        } else if (fault == 0) {
            entries.push_back({offset, low_cusp ? low : NULL_DOUBLE, high_cusp ? high : NULL_DOUBLE});
        } else {
            ok = false;
        }
    }
    const region_entry empty{nullptr, NULL_DOUBLE, NULL_DOUBLE};
    const std::size_t n = entries.size();
    CNS_self_x_record* first = nullptr;
    bool curves_ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].surface != nullptr) continue;
        const region_entry& before = i > 0 ? entries[i - 1] : (cusps.closed ? entries[n - 1] : empty);
        const region_entry& after = i + 1 < n ? entries[i + 1] : empty;
        CNS_self_x_record* r = append_record(list, 1);
        if (first == nullptr) first = r;
        r->before = before.surface;
        r->low_curve = boundary_curve(before.high, true, surface, direction, face);
        r->after = after.surface;
        double high_at = after.low;
        if (i + 1 == n && cusps.closed && !cusps.pairs.empty()) {
            high_at = cusps.pairs.back().second;
            r->after = first->before;
        }
        r->high_curve = boundary_curve(high_at, false, surface, direction, face);
        curves_ok = (before.high == NULL_DOUBLE || r->low_curve != nullptr) &&
                    (high_at == NULL_DOUBLE || r->high_curve != nullptr);
    }
    return ok && curves_ok;
}

// Joins a record open at its high side to a following one open at its low
// side.
void merge_neighbours(CNS_self_x_record* list)
{
    for (CNS_self_x_record* r = list; r != nullptr && r->next != nullptr;) {
        CNS_self_x_record* f = r->next;
        if (r->after == nullptr && r->high_curve == nullptr && f->before == nullptr && f->low_curve == nullptr) {
            r->after = f->after;
            r->high_curve = f->high_curve;
            r->next = f->next;
            DS_free(f);
            continue;
        }
        r = f;
    }
}

// The parameter ranges, along the marched direction, of the regions
// before and after a band (null where the record has no such region).
struct band_ranges {
    interval before = null_interval;
    interval after = null_interval;
};

// B-surfaces: the band around x (a parameter where the surface bends
// tightest) and the regions before and after it. A record that follows a
// non-empty one cuts its regions across to the ranges `previous` holds of
// that record's regions; `made` receives the ranges of this record's.
bool build_min_radius_record(CNS_self_x_record** list, const cusp_search& cusps, double x, int direction,
                             node* surface, FACE_s* face, double d, const band_ranges& previous, band_ranges* made)
{
    *made = band_ranges{};
    CNS_self_x_record* last = *list;
    while (last != nullptr && last->next != nullptr) last = last->next;
    const int kind = *list == nullptr || cusps.pairs.empty() || CNS_self_x_record_is_empty(last) ? 1 : 2;
    CNS_self_x_record* r = append_record(list, kind);
    if (cusps.pairs.empty()) return true;
    const std::pair<double, double>* band = nullptr;
    for (const auto& p : cusps.pairs) {
        const bool above_low = p.first == NULL_DOUBLE || x >= p.first;
        const bool below_high = p.second == NULL_DOUBLE || x <= p.second;
        if (above_low && below_high) {
            band = &p;
            break;
        }
    }
    if (band == nullptr) return false;
    const bool follow_on = kind == 2;
    if (band->first != NULL_DOUBLE && band->first - cusps.range.low > RES_linear()) {
        r->before = offset_region(surface, face, d, direction, cusps.range.low, band->first,
                                  follow_on ? previous.before : null_interval);
        if (r->before != nullptr) made->before = {cusps.range.low, band->first};
    }
    if (band->second != NULL_DOUBLE && cusps.range.high - band->second > RES_linear()) {
        r->after = offset_region(surface, face, d, direction, band->second, cusps.range.high,
                                 follow_on ? previous.after : null_interval);
        if (r->after != nullptr) made->after = {band->second, cusps.range.high};
    }
    r->low_curve = boundary_curve(band->first, true, surface, direction, face);
    r->high_curve = boundary_curve(band->second, false, surface, direction, face);
    return true;
}

// Whether the face's parameter box lies wholly beyond the surface's
// natural range, by more than `RES_linear`, in u or v.
bool region_outside_face(const double face_box[4], node* surface)
{
    if (face_box[0] == NULL_DOUBLE || face_box[2] == NULL_DOUBLE) return false;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const double r = RES_linear();
    return face_box[1] < space.u.low - r || face_box[0] > space.u.high + r || face_box[3] < space.v.low - r ||
           face_box[2] > space.v.high + r;
}

// Deletes a record's surface that lies outside the face or folds, with the
// curve on its side; empty records are unlinked and freed.
void drop_unusable_regions(CNS_self_x_record** list, const double face_box[4])
{
    for (CNS_self_x_record** at = list; *at != nullptr;) {
        CNS_self_x_record* r = *at;
        for (auto [region, curve] : {std::pair{&r->before, &r->low_curve}, std::pair{&r->after, &r->high_curve}}) {
            if (*region == nullptr) continue;
            if (region_outside_face(face_box, *region) || surface_fault(*region) == self_intersecting_patch) {
                MOD_delete_geometry(*region, true);
                *region = nullptr;
                *curve = nullptr;
            }
        }
        if (CNS_self_x_record_is_empty(r)) {
            *at = r->next;
            DS_free(r);
            continue;
        }
        at = &r->next;
    }
}

// The face's parameter box (u then v), null when it cannot be found.
void face_parameter_box(double out[4], FACE_s* face)
{
    interval u = null_interval, v = null_interval;
    QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 1, nullptr);
    out[0] = u.low;
    out[1] = u.high;
    out[2] = v.low;
    out[3] = v.high;
}

}  // namespace

int CNS_offset_self_x_records(CNS_self_x_args* args, node* surface)
{
    CNS_self_x_record** list = args->records;
    *list = nullptr;
    const double d = args->distance;
    face_parameter_box(args->box, args->face);
    if (DS_node_type(surface) != B_SURFACE_nt) {
        const cusp_search cusps = cusp_intervals(surface, 1, 0.0, d);
        args->scratch[0] = cusps.range.low;
        args->scratch[1] = cusps.range.high;
        const bool ok = build_band_records(list, cusps, surface, args->face, d);
        merge_neighbours(*list);
        return records_result(list, ok);
    }
    const QSU_min_radii_t radii = QSU_min_radii(surface, 0, nullptr, 0);
    double U = NULL_DOUBLE, V = NULL_DOUBLE;
    if (d < 0.0 && radii.convex_radius != NULL_DOUBLE && -d - radii.convex_radius > RES_linear()) {
        U = radii.convex_uv[0];
        V = radii.convex_uv[1];
    } else if (d > 0.0 && radii.concave_radius != NULL_DOUBLE && d - radii.concave_radius > RES_linear()) {
        U = radii.concave_uv[0];
        V = radii.concave_uv[1];
    }
    bool ok = true;
    band_ranges first{}, second{};
    if (U != NULL_DOUBLE) {
        const cusp_search cusps = cusp_intervals(surface, 0, U, d);
        ok = build_min_radius_record(list, cusps, V, 0, surface, args->face, d, band_ranges{}, &first);
    }
    if (V != NULL_DOUBLE && ok) {
        const cusp_search cusps = cusp_intervals(surface, 1, V, d);
        ok = build_min_radius_record(list, cusps, U, 1, surface, args->face, d, first, &second);
    }
    if (ok) drop_unusable_regions(list, args->box);
    return records_result(list, ok);
}

int CNS_self_intersecting_surface(CNS_self_x_args* args)
{
    *args->records = nullptr;
    node* surface = args->face->surface;
    if (DS_node_type(surface) == OFFSET_SURF_nt) surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (args->kind == 1) return draft_record(args, surface);
    switch (DS_node_type(surface)) {
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case B_SURFACE_nt:
        return CNS_offset_self_x_records(args, surface);
    default:
        ERR_report(module_name, file_label, "CNS_self_intersecting_surface", ERR_warning, 0,
                   "Surface type not implemented: $=node", surface);
        return 2;
    }
}
