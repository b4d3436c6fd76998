// DIS_CU_SECTIONING: cutting a bounded piece of curve into sections that can
// be boxed cheaply and bounded for distance, and the list that holds them.
//
// The general march keeps everything in one record on the stack (the
// boundaries with their boxes and a buffer of the current section's points,
// folded into a running box whenever it fills), so nothing is allocated
// while marching; lists are allocated once at their final size.
#include "kernel/check/clo.h"
#include "kernel/check/dis.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/sol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr const char* module_name = "DIS";
constexpr const char* file_label = "DIS_CU_SECTIONING";
constexpr const char* boxing_label = "DIS_CU_TYPEDEF_INITS";
// Sixty degrees, used twice: conics are cut at multiples of it, and the general march closes a
// section once its chords have turned through more than this.
constexpr double third_pi = std::numbers::pi / 3.0;
// Sizes the arrays in march_state. Sections lie between neighbouring boundaries, so 501 boundaries
// give at most 500 sections.
constexpr int most_boundaries = 501;
constexpr int buffer_size = 100;

// Shared by every march in the process and changed through DIS__set_section_boundary_limit. The
// march still takes the smaller of this and the array size.
int boundary_limit = most_boundaries;

node* curve_of(const dis_curve_data* data) { return data->start->curve; }

bool sense_is_minus(const dis_curve_data* data) { return FCT__sense_of(curve_of(data)) == '-'; }

// The piece's end class at its low and high parameter ends.
void end_codes_by_sense(int* low, int* high, const dis_curve_data* data)
{
    // end_class is stored start first, end second. On a '-' curve the start sits at the high
    // parameter, so classes {1, 2} come out as low 2, high 1.
    const bool minus = sense_is_minus(data);
    *low = data->end_class[minus ? 1 : 0];
    *high = data->end_class[minus ? 0 : 1];
}

double unit_length(vector v) { return std::sqrt(dot(v, v)); }

vector unit(vector v)
{
    const double l = unit_length(v);
    // A zero vector stays zero instead of dividing by zero; dot products taken with it are then 0,
    // which the march reads as a right angle.
    return l > 0.0 ? (1.0 / l) * v : vector{0, 0, 0};
}

void grow_box(box& b, double margin)
{
    // A null box must stay null: moving its NULL_DOUBLE bounds by a margin would make it look like
    // a real box to later tests.
    if (b.x.low == NULL_DOUBLE || margin <= 0.0) return;
    b.x.low -= margin, b.x.high += margin;
    b.y.low -= margin, b.y.high += margin;
    b.z.low -= margin, b.z.high += margin;
}

box box_of_points(const vector* points, int count)
{
    box out = null_box;
    // The cast relies on a vector being three doubles in a row, which is also the stride of 3
    // passed here.
    SOL_vertices_box(&out, count, 3, reinterpret_cast<const double*>(points));
    return out;
}

// What a generator knows beyond the parameters for boxing a section.
struct section_extra {
    // Read for intersection curves, which have no closed formula here; the march gathers this box
    // from its points.
    const box* march_box;
    BASIC_SEGMENT_s* segment;
};

// Picks the cheapest enclosure for each curve type. A null box means "no box known", and
// DIS__section_bounds then gives no bounds, so a section is kept rather than wrongly ruled out.
box box_curve_section_cheaply(const dis_section* s, node* curve, const section_extra& extra)
{
    box out = null_box;
    switch (DS_node_type(curve)) {
        case LINE_nt: {
            cvec a{}, b{};
            if (QCU_cvec_at_parm(&a, nullptr, 0, s->t_low, curve) == 4 ||
                QCU_cvec_at_parm(&b, nullptr, 0, s->t_high, curve) == 4)
                return null_box;
            const vector pts[2] = {a.pvec, b.pvec};
            return box_of_points(pts, 2);
        }
        case CIRCLE_nt: {
            cvec a{}, b{};
            vector da[2], db[2];
            if (QCU_cvec_at_parm(&a, da, 1, s->t_low, curve) == 4 ||
                QCU_cvec_at_parm(&b, db, 1, s->t_high, curve) == 4)
                return null_box;
            // The end tangents meet the tangent at the middle of the arc at a distance of radius
            // times tan(sweep / 4). The two ends and these two meeting points form a polygon round
            // the arc, so their box holds it. For a sweep of pi/3, k is about 0.268.
            const double k = std::tan((s->t_high - s->t_low) / 4.0);
            const vector pts[4] = {a.pvec, a.pvec + k * da[1], b.pvec - k * db[1], b.pvec};
            return box_of_points(pts, 4);
        }
        case ELLIPSE_nt: {
            // Same idea as the circle, but the tangent meeting points have no simple formula here,
            // so the tangents at both ends are intersected with the tangent at the middle point.
            cvec a{}, b{}, m{};
            vector da[2], db[2], dm[2];
            if (QCU_cvec_at_parm(&a, da, 1, s->t_low, curve) == 4 ||
                QCU_cvec_at_parm(&b, db, 1, s->t_high, curve) == 4 || QCU_mid_cvec(&m, &a, &b, 0) == 4 ||
                QCU_cvec_at_parm(&m, dm, 1, m.t, curve) == 4)
                return null_box;
            vector p1, p2, q1, q2;
            const vector ta = unit(da[1]), tm = unit(dm[1]), tb = unit(db[1]);
            const double linear = RES_linear();
            MAT_closest_points_on_lines(p1, p2, a.pvec, ta, m.pvec, tm);
            MAT_closest_points_on_lines(q1, q2, m.pvec, tm, b.pvec, tb);
            // Closest points that differ mean the tangents do not really meet, as when they are
            // parallel. The polygon would then not enclose the arc, so no box is given.
            if (!DIS__points_coincide(p1, p2, linear) || !DIS__points_coincide(q1, q2, linear)) return null_box;
            const vector pts[4] = {a.pvec, p1, q1, b.pvec};
            return box_of_points(pts, 4);
        }
        case INTERSECTION_nt: return extra.march_box != nullptr ? *extra.march_box : null_box;
        case PE_CURVE_nt:
            if (extra.segment == nullptr) return null_box;
            // A box already held by the segment is reused; otherwise CNS_ensure_seg_box is asked
            // for one.
            if (extra.segment->segment_box.x.low != NULL_DOUBLE) return extra.segment->segment_box;
            if (CNS_ensure_seg_box(&out, extra.segment, 4, 3) == nullptr) return null_box;
            return out;
        case B_CURVE_nt:
            if (QCU_reg_box(&out, curve, s->t_low, s->t_high, false, nullptr) != 0) return null_box;
            return out;
        default:
            ERR_report(module_name, boxing_label, "box_curve_section_cheaply", 2, 0,
                       "Curve section boxing NOT supported for curve type: $=node", curve);
            return null_box;
    }
}

dis_section fill_section(dis_curve_data* data, double t_low, double t_high, int low_code, int high_code,
                         const section_extra& extra)
{
    dis_section s{};
    s.owner = data;
    s.t_low = t_low;
    s.t_high = t_high;
    s.low_code = low_code;
    s.high_code = high_code;
    s.piece = QCU_parameterise_b_curve(data->start, data->end);
    s.end_class[0] = data->end_class[0];
    s.end_class[1] = data->end_class[1];
    s.samples = nullptr;
    s.n_samples = 0;
    // A null min_sq marks the bounds as not worked out yet; DIS__section_bounds tests it and fills
    // both values on first use.
    s.min_sq = NULL_DOUBLE;
    const double reach = 10.0 * RES_size();
    // The squared diagonal of a cube of side 2 * reach: 3 * (2 * reach)^2 = 12 * reach^2. It
    // stands as the upper bound until a real one is found.
    s.max_sq = 12.0 * reach * reach;
    s.block = nullptr;
    // Must come after t_low and t_high are set, since the boxing reads them from the section.
    s.box = box_curve_section_cheaply(&s, curve_of(data), extra);
    return s;
}

// Makes a section and appends it; a full list is reported and freed.
bool initialise_section(dis_section_list** list, double t_low, double t_high, int low_code, int high_code,
                        const section_extra& extra, const char* routine, const char* message)
{
    const dis_section s = fill_section((*list)->owner, t_low, t_high, low_code, high_code, extra);
    if (DIS__append_section(*list, &s)) return true;
    ERR_report(module_name, file_label, routine, 2, 0, message);
    // The list is freed and the caller's pointer cleared here, so callers just return null and
    // must not free it again.
    DIS__free_section_list(*list);
    *list = nullptr;
    return false;
}

// Sections between the given cuts (ascending), the piece's end class at the
// two outer ends and 7 at every cut.
dis_section_list* sections_between_cuts(dis_curve_data* data, const double* cuts, int n_cuts, const char* routine)
{
    const interval piece = QCU_parameterise_b_curve(data->start, data->end);
    int low_code = 0, high_code = 0;
    end_codes_by_sense(&low_code, &high_code, data);
    // n cuts make n + 1 sections, so the list is exactly large enough.
    dis_section_list* list = DIS__new_section_list(data, n_cuts + 1);
    const section_extra none{nullptr, nullptr};
    // With a piece 0 to 10 and cuts 3 and 7 the sections are 0-3, 3-7 and 7-10. With no cuts the
    // single pass takes both piece ends and both end codes.
    for (int i = 0; i <= n_cuts; ++i) {
        const double t0 = i == 0 ? piece.low : cuts[i - 1];
        const double t1 = i == n_cuts ? piece.high : cuts[i];
        if (!initialise_section(&list, t0, t1, i == 0 ? low_code : DIS_section_cut,
                                i == n_cuts ? high_code : DIS_section_cut, none, routine,
                                "Nowhere to put new start section, bad error!"))
            return nullptr;
    }
    return list;
}

dis_section_list* DIS__single_section(dis_curve_data* data)
{
    return sections_between_cuts(data, nullptr, 0, "DIS__single_section");
}

dis_section_list* DIS__line_sections_in_box(dis_curve_data* data, const box& b)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve_of(data));
    const double linear = RES_linear();
    // Two opposite corners of the box are dropped onto the line; their feet are the candidate
    // cuts, so there are at most two.
    const vector corners[2] = {{b.x.low, b.y.low, b.z.low}, {b.x.high, b.y.high, b.z.high}};
    double cuts[2];
    int n = 0;
    for (const vector& c : corners) {
        const vector foot = MAT_project_point_on_line(c, line->pvec, line->direction);
        // A cut at an end of the piece would make a section of no length.
        if (DIS__points_coincide(foot, data->start->pvec, linear) ||
            DIS__points_coincide(foot, data->end->pvec, linear))
            continue;
        cvec on{};
        // A foot that is not found on the piece between start and end gives no cut; otherwise the
        // call supplies its parameter.
        if (!COI_pvec_cvecs(&on, foot, data->start, data->end, linear)) continue;
        cuts[n++] = on.t;
    }
    // The corners may project in either order along the line, but sections_between_cuts needs
    // ascending cuts.
    if (n == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
    return sections_between_cuts(data, cuts, n, "DIS__line_sections");
}

dis_section_list* DIS__conic_sections(dis_curve_data* data)
{
    const interval piece = QCU_parameterise_b_curve(data->start, data->end);
    const double angular = RES_angular();
    // Finds the multiples of pi/3 strictly inside the piece. For 0.5 to 3.0, k is 0 and first is
    // 1.047; m is 2 and last is 2.094; so n is 2 and the sections are 0.5-1.047, 1.047-2.094 and
    // 2.094-3.0.
    const double k = AGA_floor(3.0 * piece.low / std::numbers::pi);
    double first = (k + 1.0) * third_pi;
    // A cut within angular tolerance of the piece's end would leave a sliver, so the next multiple
    // inwards is taken. The high end is treated the same way below.
    if (std::fabs(first - piece.low) <= angular) first = (k + 2.0) * third_pi;
    const double m = AGA_floor(3.0 * piece.high / std::numbers::pi);
    double last = m * third_pi;
    if (std::fabs(piece.high - last) <= angular) last = (m - 1.0) * third_pi;
    // No multiple lies inside: for 0.1 to 0.9, first is 1.047 and last is 0, so the piece stays
    // whole.
    if (last < first - angular) return DIS__single_section(data);
    // At most a full turn and a bit: seven cuts.
    const int n = static_cast<int>(std::lround((last - first) / third_pi)) + 1;
    // Keeps n within the cuts array below; a count outside it leaves the piece uncut.
    if (n < 1 || n > 64) return DIS__single_section(data);
    double cuts[64];
    for (int i = 0; i < n; ++i) cuts[i] = first + i * third_pi;
    return sections_between_cuts(data, cuts, n, "DIS__conic_sections");
}

// Leaf walk of a PE curve.
struct pe_walk {
    dis_section_list* list;
    interval piece;
    int low_code;
    int high_code;
    // Set when an append fails, so that DIS__pe_sections can discard the list even if the walk
    // itself reports success.
    bool full;
};

// First pass over the tree: it counts the leaves in range so that the list can be allocated once.
// Returning 1 carries the walk on; section_of_leaf returns 0 to stop it.
int count_bseg(const double*, int, int, void* data)
{
    ++*static_cast<int*>(data);
    return 1;
}

int section_of_leaf(node* leaf, double s0, double s1, int, int, void* data)
{
    auto* walk = static_cast<pe_walk*>(data);
    if (leaf == nullptr) return 1;
    double low = s0, high = s1;
    int low_code = DIS_section_cut, high_code = DIS_section_cut;
    // Leaves are trimmed to the piece. For a piece 0.2 to 0.7 and leaves of width 0.25, the
    // sections are 0.2-0.25, 0.25-0.5 and 0.5-0.7. The leaf 0.75-1 gets low 0.75 and high 0.7, and
    // the next test drops it.
    if (!(s0 > walk->piece.low + RES_relative)) low = walk->piece.low, low_code = walk->low_code;
    if (!(s1 < walk->piece.high - RES_relative)) high = walk->piece.high, high_code = walk->high_code;
    if (!(high > low + RES_relative)) return 1;
    // The box comes from the whole leaf, so a trimmed section has a box that is larger than it
    // needs.
    const section_extra extra{nullptr, reinterpret_cast<BASIC_SEGMENT_s*>(leaf)};
    const dis_section s = fill_section(walk->list->owner, low, high, low_code, high_code, extra);
    if (DIS__append_section(walk->list, &s)) return 1;
    ERR_report(module_name, file_label, "section_of_leaf", 2, 0, "Nowhere to put new section!");
    walk->full = true;
    return 0;
}

// Takes one section per leaf of the curve's approximation. Unlike the conic and general routes,
// this one returns null on failure instead of a single section, so callers must be ready for that.
dis_section_list* DIS__pe_sections(dis_curve_data* data)
{
    node* tree = reinterpret_cast<PE_CURVE_s*>(curve_of(data))->approx;
    const interval piece = QCU_parameterise_b_curve(data->start, data->end);
    int count = 0;
    if (tree == nullptr || QCU_all_bsegs_in_range_do(tree, 4, 3, piece.low, piece.high, 0.0, 1.0, count_bseg,
                                                     &count) == 0)
        return nullptr;
    pe_walk walk{DIS__new_section_list(data, count), piece, 0, 0, false};
    // Must run before the second walk, which hands these codes to the outermost sections.
    end_codes_by_sense(&walk.low_code, &walk.high_code, data);
    // This walk covers the whole parameter range 0 to 1, not just the piece; section_of_leaf
    // discards the leaves outside it.
    const int done = QCU_all_basic_segs_do(tree, 4, 3, 0.0, 1.0, section_of_leaf, &walk);
    if (done == 0 || walk.full) {
        DIS__free_section_list(walk.list);
        return nullptr;
    }
    return walk.list;
}

// The state of the general march: one record on the stack.
struct march_state {
    dis_curve_data* data;
    double boundaries[most_boundaries];
    // boxes[i] encloses the stretch from boundaries[i] to boundaries[i + 1], so there is one box
    // fewer than there are boundaries.
    box boxes[most_boundaries];
    int n_boundaries;
    vector buffer[buffer_size];
    int n_buffer;
    // Union of the full buffers already folded in since the last boundary; null while the
    // section's points still fit in the buffer.
    box running;
    // Largest chordal deviation among the points now in the buffer. Boxes are grown by it because
    // the curve may bulge beyond its sampled points.
    double margin;
    double turning;
    vector last_chord;
    bool has_point;
    vector point;
    // Unit direction from the reference point to the last boundary, against which later points are
    // compared; set only when has_point is true.
    vector to_last_boundary;
};

void buffer_add(march_state& m, vector X)
{
    if (m.n_buffer == buffer_size) {
        box full = box_of_points(m.buffer, m.n_buffer);
        grow_box(full, m.margin);
        MAT_box_unite(m.running, full);
        // The folded box has already been grown by the margin, so the next buffer starts with a
        // margin of its own.
        m.margin = 0.0;
        m.n_buffer = 0;
    }
    m.buffer[m.n_buffer++] = X;
}

void record_boundary(march_state& m, vector P, double t)
{
    // The first boundary opens a section and has none to close. Each later one is added to the
    // closing section and then put first in the new one, so neighbouring boxes share that point.
    if (m.n_boundaries > 0) {
        buffer_add(m, P);
        box closing = box_of_points(m.buffer, m.n_buffer);
        grow_box(closing, m.margin);
        const box pair[2] = {closing, m.running};
        MAT_box_of_boxes(m.boxes[m.n_boundaries - 1], pair, 2);
    }
    m.boundaries[m.n_boundaries++] = t;
    m.margin = 0.0;
    m.turning = 0.0;
    m.running = null_box;
    m.n_buffer = 0;
    m.buffer[m.n_buffer++] = P;
    if (m.has_point) m.to_last_boundary = unit(P - m.point);
}

// The point on the curve may carry no parameter, in which case the step's own value is used.
double parameter_of(const MAR_step* step) { return step->cvec->t != NULL_DOUBLE ? step->cvec->t : step->parameter; }

// Called at each step of the march, with ring[0] the current step and ring[1] the one before. It
// never rejects a step; it decides whether a section ends at this point, at the previous one, or
// not yet.
int select_bdrys_MAR_ext(MAR_controls*, MAR_step** ring, void* user_data)
{
    auto& m = *static_cast<march_state*>(user_data);
    const MAR_step* step = ring[0];
    const vector X = step->cvec->pvec;
    const double t = parameter_of(step);
    const double chordal = step->chordal_dev == NULL_DOUBLE ? 0.0 : step->chordal_dev;
    const double linear = RES_linear();
    // One test is enough, since a call records at most one boundary.
    if (m.n_boundaries >= std::min(boundary_limit, most_boundaries)) {
        ERR_report(module_name, file_label, "select_bdrys_MAR_ext", 2, 0,
                   "Run out of space for sections during march!");
        return MAR_stop;
    }
    // Handled before the end test, so a closed piece, whose start and end coincide, is not
    // finished at its first point.
    if (step->index <= 0) {
        record_boundary(m, X, t);
        return MAR_accept;
    }
    const MAR_step* previous = ring[1];
    const vector prev = previous->cvec->pvec;
    if (DIS__points_coincide(X, m.data->end->pvec, linear)) {
        // Must precede record_boundary, which applies the margin to the closing box and then
        // clears it.
        m.margin = std::max(m.margin, chordal);
        record_boundary(m, X, t);
        return MAR_accept;
    }
    // There is only one chord so far, so no turn can be measured; it becomes the reference for the
    // next step.
    if (step->index == 1) {
        buffer_add(m, X);
        m.last_chord = unit(X - prev);
        m.margin = chordal;
        m.turning = 0.0;
        return MAR_accept;
    }
    const vector d = unit(X - prev);
    // Rounding can take the dot product of two unit vectors slightly past 1, where the arc cosine
    // is undefined.
    const double angle = AGA_acos(std::clamp(dot(d, m.last_chord), -1.0, 1.0));
    m.turning += angle;
    m.last_chord = d;
    // Cosine of the angle, seen from the reference point, between the last boundary and X. Without
    // a point it is 0, and turning alone decides.
    const double c = m.has_point ? dot(unit(X - m.point), m.to_last_boundary) : 0.0;
    // Seen from the point, up to 90 degrees the section goes on, and from 90 to 120 degrees it
    // ends at X. Beyond 120 degrees, or after turning more than pi/3, it ends at the previous
    // step. With turns of 0.4 the sum runs 0.4, 0.8, 1.2; 1.2 exceeds 1.047, so the cut falls one
    // step back.
    if (m.turning <= third_pi && c >= -0.5) {
        if (c > 0.0 || std::fabs(c) <= linear) {
            buffer_add(m, X);
            m.margin = std::max(m.margin, chordal);
        } else {
            m.margin = std::max(m.margin, chordal);
            record_boundary(m, X, t);
        }
        return MAR_accept;
    }
    // X lies beyond the closing section, so its deviation is not added to the margin first. The
    // previous point is already in the buffer, and adding it again does not change the box.
    record_boundary(m, prev, parameter_of(previous));
    // The chord from the previous point to X belongs to the new section, so its turn, deviation
    // and both points are put back after record_boundary has reset them.
    m.turning = angle;
    m.margin = chordal;
    m.running = null_box;
    m.n_buffer = 0;
    m.buffer[m.n_buffer++] = prev;
    m.buffer[m.n_buffer++] = X;
    return MAR_accept;
}

int b_curve_vertex_count(node* curve)
{
    const auto* b = reinterpret_cast<const B_CURVE_s*>(curve);
    return b->nurbs != nullptr ? b->nurbs->n_vertices : 0;
}

dis_section_list* generate_general_sections(dis_curve_data* data, const double* point)
{
    march_state state{};
    march_state* m = &state;
    m->data = data;
    m->n_boundaries = 0;
    m->running = null_box;
    m->has_point = point != nullptr && point[0] != NULL_DOUBLE;
    if (m->has_point) m->point = {point[0], point[1], point[2]};
    node* curve = curve_of(data);
    const bool minus = sense_is_minus(data);
    const interval piece = QCU_parameterise_b_curve(data->start, data->end);
    // A copy, so that setting the parameter below leaves the caller's start untouched.
    cvec start = *data->start;
    if (minus) start.t = piece.high;

    MAR_controls step_control{0.0, 0.0, 0.4 * std::sin(0.4), 0, 0};
    MAR_controls* controls =
        DS_node_type(curve) == B_CURVE_nt && b_curve_vertex_count(curve) > 180 ? &step_control : nullptr;
    MAR_step_request request{};
    // The callback depends on these two: it reads chordal_dev from the step, and the previous step
    // from ring[1].
    request.chordal_dev = 1;
    request.history = 1;
    request.parameter = 0;
    MAR_result result{};
    MAR_control(&result, &start, data->end, controls, nullptr, &request, select_bdrys_MAR_ext, m);
    const bool failed = result.status != MAR_stopped_at_end && result.status != MAR_stopped_by_external;
    // With fewer than two boundaries there is no stretch to make a section from.
    if (failed || m->n_boundaries < 2) return DIS__single_section(data);

    int low_code = 0, high_code = 0;
    end_codes_by_sense(&low_code, &high_code, data);
    const int n = m->n_boundaries - 1;
    dis_section_list* list = DIS__new_section_list(data, n);
    for (int k = 0; k < n; ++k) {
        // Sections go into the list in increasing parameter: a '-' curve
        // marches its parameter downwards, so its boundaries are read from
        // the end.
        const int i = minus ? n - 1 - k : k;
        // If a '-' curve recorded 9, 5, 2, then k = 0 gives i = 1 and the section 2-5, and k = 1
        // gives i = 0 and 5-9. The box is taken with the same i, so it stays with its stretch.
        const double t0 = minus ? m->boundaries[i + 1] : m->boundaries[i];
        const double t1 = minus ? m->boundaries[i] : m->boundaries[i + 1];
        const section_extra extra{&m->boxes[i], nullptr};
        if (!initialise_section(&list, t0, t1, k == 0 ? low_code : DIS_section_cut,
                                k == n - 1 ? high_code : DIS_section_cut, extra, "generate_general_sections",
                                "Nowhere to put new section, bad error!"))
            return nullptr;
    }
    return list;
}

// A section owns its samples and block. Clearing the pointers and the count leaves it as if they
// had never been made.
void free_section_contents(dis_section* s)
{
    if (s->samples != nullptr) DS_free(s->samples);
    if (s->block != nullptr) DS_free(s->block);
    s->samples = nullptr;
    s->block = nullptr;
    s->n_samples = 0;
}

}  // namespace

dis_section_list* DIS__cu_sections_generate(dis_curve_data* data, const double* box_doubles, const double* point)
{
    const bool has_box = box_doubles != nullptr && box_doubles[0] != NULL_DOUBLE;
    box b = null_box;
    // The six doubles are low and high for x, then y, then z; a NULL_DOUBLE in the first means no
    // box.
    if (has_box) b = {{box_doubles[0], box_doubles[1]}, {box_doubles[2], box_doubles[3]}, {box_doubles[4], box_doubles[5]}};
    if (data->mode == DIS_local_mode) return DIS__single_section(data);
    node* curve = curve_of(data);
    switch (DS_node_type(curve)) {
        case LINE_nt: return has_box ? DIS__line_sections_in_box(data, b) : DIS__single_section(data);
        case CIRCLE_nt:
        case ELLIPSE_nt: return DIS__conic_sections(data);
        case INTERSECTION_nt: return generate_general_sections(data, point);
        case PE_CURVE_nt: return DIS__pe_sections(data);
        case B_CURVE_nt: {
            double centre[3];
            const double* p = point;
            // Without a reference point the centre of the box stands in for it, so the march can
            // still cut by direction. Intersection curves do not get this fallback.
            if ((p == nullptr || p[0] == NULL_DOUBLE) && has_box) {
                centre[0] = 0.5 * (b.x.low + b.x.high);
                centre[1] = 0.5 * (b.y.low + b.y.high);
                centre[2] = 0.5 * (b.z.low + b.z.high);
                p = centre;
            }
            return generate_general_sections(data, p);
        }
        default:
            ERR_report(module_name, file_label, "DIS__cu_sections_generate", 5, 0,
                       "Curve sectioning NOT supported for curve type: $=node", curve);
            return DIS__single_section(data);
    }
}

dis_section_list* DIS__new_section_list(dis_curve_data* owner, int capacity)
{
    auto* list = static_cast<dis_section_list*>(DS_alloc(static_cast<int>(sizeof(dis_section_list)), 2, nullptr));
    list->owner = owner;
    // The capacity is fixed for the life of the list: inserting into a full list fails rather than
    // growing it.
    list->capacity = capacity > 0 ? capacity : 0;
    list->sections = capacity > 0 ? static_cast<dis_section*>(
                                        DS_alloc(static_cast<int>(sizeof(dis_section)) * capacity, 2, nullptr))
                                  : nullptr;
    list->count = 0;
    // The cursor names the section last handed out; -1 is before the first, so DIS__next_section
    // starts at index 0.
    list->cursor = -1;
    return list;
}

void DIS__free_section_list(dis_section_list* list)
{
    if (list == nullptr) return;
    for (int i = 0; i < list->count; ++i) free_section_contents(&list->sections[i]);
    if (list->sections != nullptr) DS_free(list->sections);
    DS_free(list);
}

void DIS__rewind_section_list(dis_section_list* list)
{
    if (list != nullptr) list->cursor = -1;
}

dis_section* DIS__next_section(dis_section_list* list)
{
    // At the end the cursor stays on the last section, so further calls keep returning null and
    // that section can still be removed as the current one.
    if (list == nullptr || list->cursor + 1 >= list->count) return nullptr;
    return &list->sections[++list->cursor];
}

bool DIS__insert_section(dis_section_list* list, const dis_section* section, int index)
{
    if (list == nullptr || list->count >= list->capacity || index < 0 || index > list->count) return false;
    // The ranges overlap, hence memmove. Pointers handed out earlier to sections at or after index
    // now refer to other contents.
    std::memmove(&list->sections[index + 1], &list->sections[index],
                 sizeof(dis_section) * static_cast<size_t>(list->count - index));
    // The pointers samples and block are copied along with the rest, and the list frees them
    // later, so the caller must not free them as well.
    list->sections[index] = *section;
    ++list->count;
    // Keeps the cursor on the same section: with the cursor at 2, an insertion at 1 moves it to 3.
    if (list->cursor >= index) ++list->cursor;
    return true;
}

bool DIS__append_section(dis_section_list* list, const dis_section* section)
{
    return list != nullptr && DIS__insert_section(list, section, list->count);
}

bool DIS__remove_section(dis_section_list* list, int index)
{
    if (list == nullptr || index < 0 || index >= list->count) return false;
    // Must come before the move, which overwrites this slot and would lose its pointers.
    free_section_contents(&list->sections[index]);
    std::memmove(&list->sections[index], &list->sections[index + 1],
                 sizeof(dis_section) * static_cast<size_t>(list->count - index - 1));
    --list->count;
    // If the current section is removed, the cursor steps back, so the next call returns the one
    // that followed it. A loop can therefore remove sections as it goes without skipping any.
    if (list->cursor >= index) --list->cursor;
    return true;
}

bool DIS__remove_current_section(dis_section_list* list)
{
    // Before the first DIS__next_section the cursor is -1, which the range check refuses.
    return list != nullptr && DIS__remove_section(list, list->cursor);
}

dis_section* DIS__section_at(dis_section_list* list, int index)
{
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    return &list->sections[index];
}

bool DIS__set_section_at(dis_section_list* list, const dis_section* section, int index)
{
    if (list == nullptr || index < 0 || index > list->count || index >= list->capacity) return false;
    list->sections[index] = *section;
    return true;
}

cvec* DIS__section_samples(dis_section* s, bool make, int* worst)
{
    // Samples are made once and kept on the section. On this early return worst is not written.
    if (s->samples != nullptr || !make) return s->samples;
    node* curve = curve_of(s->owner);
    const int type = DS_node_type(curve);
    int n = type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt || type == INTERSECTION_nt ? 4 : 5;
    double step = (s->t_high - s->t_low) / (n - 1);
    // On a very short section the samples would nearly coincide; 4 or 5 halves to 2, which leaves
    // just the two ends.
    while (step < RES_relative && n >= 3) {
        n /= 2;
        step = (s->t_high - s->t_low) / (n - 1);
    }
    if (n < 2) {
        n = 2;
        step = s->t_high - s->t_low;
    }
    auto* samples = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)) * n, 2, nullptr));
    int made = 0, worst_code = 0;
    // Ranks the codes: 4 outweighs everything, then 3, then the largest of the rest. Codes 1, 3, 5
    // give 3.
    auto note = [&](int code) {
        if (code == 4 || worst_code == 4) worst_code = 4;
        else if (code == 3 || worst_code == 3) worst_code = 3;
        else worst_code = std::max(worst_code, code);
    };
    for (int i = 0; i < n; ++i) {
        cvec c{};
        // The last sample is taken at t_high itself rather than at a sum of steps, which rounding
        // could leave slightly off.
        const int code = i < n - 1 ? QCU_cvec_at_parm(&c, nullptr, 0, s->t_low + i * step, curve)
                                   : QCU_handed_cvec_at_parm(&c, nullptr, 0, s->t_high, curve, false);
        note(code);
        // A failed evaluation is left out, so n_samples can be smaller than the number allocated.
        if (code == 4) continue;
        samples[made++] = c;
    }
    s->samples = samples;
    s->n_samples = made;
    if (worst != nullptr) *worst = worst_code;
    return samples;
}

void DIS__section_bounds(double out[2], dis_section* s, void* reference, int reference_kind)
{
    // Once min_sq is filled the stored bounds are returned without looking at the reference again,
    // so a section should be measured against one reference only.
    if (s->min_sq == NULL_DOUBLE) {
        if (s->box.x.low == NULL_DOUBLE) {
            s->max_sq = NULL_DOUBLE;
        } else {
            box other = null_box;
            bool has_box = false;
            node* geometry = nullptr;
            if (reference_kind == DIS_reference_point) {
                const vector p = *static_cast<const vector*>(reference);
                // A point is treated as a box of no size, so the box distances serve for it too.
                other = {{p.x, p.x}, {p.y, p.y}, {p.z, p.z}};
                has_box = true;
            } else if (reference_kind == DIS_reference_curve) {
                auto* data = static_cast<dis_curve_data*>(reference);
                has_box = DIS_curve_data_box(&other, data);
                geometry = curve_of(data);
            } else if (reference_kind == DIS_reference_surface) {
                auto* data = static_cast<dis_surface_data*>(reference);
                has_box = DIS_surface_data_box(&other, data);
                geometry = DIS_surface_data_surface(data);
            }
            if (has_box) {
                const double least = CLO_box_box_min_distance(s->box, other);
                const double greatest = CLO_box_box_max_distance(s->box, other);
                s->min_sq = least * least;
                s->max_sq = greatest * greatest;
            } else {
                s->max_sq = NULL_DOUBLE;
            }
            if (geometry != nullptr) {
                const bool curve = reference_kind == DIS_reference_curve;
                const double low = curve ? CLO_box_curve_min_distance(s->box, geometry)
                                         : CLO_box_surface_min_distance(s->box, geometry);
                const double high = curve ? CLO_box_curve_max_distance(s->box, geometry)
                                          : CLO_box_surface_max_distance(s->box, geometry);
                // Distances to the geometry itself may only tighten the box bounds. With a box
                // minimum of 2, stored as 4, a curve minimum of 3 raises it to 9, while one of 1
                // changes nothing. A missing bound is simply filled in.
                if (low != NULL_DOUBLE && (s->min_sq == NULL_DOUBLE || low * low > s->min_sq)) s->min_sq = low * low;
                if (high != NULL_DOUBLE && (s->max_sq == NULL_DOUBLE || high * high < s->max_sq))
                    s->max_sq = high * high;
            }
        }
    }
    out[0] = s->min_sq;
    out[1] = s->max_sq;
}

bool DIS__section_within_bound(dis_section* s, void* reference, int reference_kind, double squared_bound)
{
    double bounds[2];
    DIS__section_bounds(bounds, s, reference, reference_kind);
    // False only when the least distance is known to exceed the bound: 9 against 4 fails, while an
    // unknown bound on either side keeps the section.
    return !(bounds[0] != NULL_DOUBLE && squared_bound != NULL_DOUBLE && bounds[0] > squared_bound + RES_relative);
}

void DIS__section_interval_codes(dis_section_interval* out, const dis_section* s)
{
    if (s == nullptr) {
        *out = {null_interval, 1, 1};
        return;
    }
    *out = {{s->t_low, s->t_high}, s->low_code, s->high_code};
}

void DIS__set_section_boundary_limit(int limit)
{
    // A limit outside 1 to 501 restores the full size, so passing 0 undoes an earlier setting.
    boundary_limit = limit > 0 && limit <= most_boundaries ? limit : most_boundaries;
}
