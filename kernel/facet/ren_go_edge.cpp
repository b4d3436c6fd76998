// REN_GO_EDGE: edges and lines handed to graphical output as curves.
//
// A segment's curve goes out in the form its type allows: lines and conics
// (and B-curves while the rendering options make them exact) as their exact
// data, every other curve as the polyline of its rendering curve. The
// integers carry the item, the geometry code and four visibility codes.
//
// Invariants:
// - The model's geometry is never changed here: a segment transform is
//   applied to a temporary copy of the curve, and rational vertices are
//   divided by their weights in the block handed to the application.
// - Every block made for one call (copied curve, extracted piece, geometry
//   array, integer array) is given back on every way out, an unwind
//   included.
// - Counts read from B-curve data are checked against the lengths of their
//   arrays before they are used.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_GO_EDGE";
constexpr int default_buffer_points = 50;
constexpr int local_pieces = 10;
constexpr int hidden_pieces_code = 2023;
constexpr int hidden_pieces_hidden_code = 2025;

constexpr int code_line = 3001;
constexpr int code_arc = 3002;
constexpr int code_circle = 3003;
constexpr int code_elliptic_arc = 3004;
constexpr int code_ellipse = 3005;
constexpr int code_polyline = 3006;
constexpr int code_bezier = 3009;
constexpr int code_bezier_rational = 3010;
constexpr int code_bspline = 3013;
constexpr int code_bspline_rational = 3014;

// Coordinate differences below RES_small count as zero before squaring. The comparison is made on
// squares, so no root is needed, and a distance equal to the tolerance counts as coincident.
bool within_linear(vector a, vector b)
{
    const auto snap = [](double c) { return std::fabs(c) < RES_small ? 0.0 : c; };
    const double x = snap(a.x - b.x), y = snap(a.y - b.y), z = snap(a.z - b.z);
    return x * x + y * y + z * z <= RES_linear_squared();
}

// Gives -1 for a curve whose sense is not '+', so that directions and normals can be multiplied by
// it and go out in the curve's effective sense. Types without a case here count as '+'.
double sense_factor(const node* curve)
{
    char sense = '+';
    switch (DS_node_type(curve)) {
    case LINE_nt: sense = reinterpret_cast<const LINE_s*>(curve)->sense; break;
    case CIRCLE_nt: sense = reinterpret_cast<const CIRCLE_s*>(curve)->sense; break;
    case ELLIPSE_nt: sense = reinterpret_cast<const ELLIPSE_s*>(curve)->sense; break;
    case B_CURVE_nt: sense = reinterpret_cast<const B_CURVE_s*>(curve)->sense; break;
    default: break;
    }
    return sense == '+' ? 1.0 : -1.0;
}

// Takes the write position by reference and moves it on by three doubles, so successive calls lay
// vectors end to end. The block's size has to be worked out beforehand, as nothing is checked
// here.
void put(double*& at, vector v)
{
    *at++ = v.x;
    *at++ = v.y;
    *at++ = v.z;
}

double* new_doubles(int n) { return static_cast<double*>(DS_alloc(n * static_cast<int>(sizeof(double)), 2, nullptr)); }

// Lines and conics: the data of the geometry table into a new block.
void pack_line_or_conic(REN_edge_geometry* out, const node* curve, vector start, vector end, bool closed)
{
    // The sense goes into the data itself, as no integer reports it: a reversed line gets the
    // opposite direction and a reversed conic the opposite normal.
    const double s = sense_factor(curve);
    double* g = nullptr;
    double* at = nullptr;
    switch (DS_node_type(curve)) {
    case LINE_nt: {
        const auto* line = reinterpret_cast<const LINE_s*>(curve);
        out->code = code_line;
        out->count = 9;
        g = at = new_doubles(9);
        put(at, start);
        put(at, end);
        put(at, s * line->direction);
        break;
    }
    case CIRCLE_nt: {
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
        out->code = closed ? code_circle : code_arc;
        // A full circle takes centre, normal and radius, 3 + 3 + 1 = 7 doubles; an arc adds its
        // two ends for 13. The count and the writes below must change together.
        out->count = closed ? 7 : 13;
        g = at = new_doubles(out->count);
        put(at, circle->centre);
        put(at, s * circle->normal);
        *at++ = circle->radius;
        if (!closed) {
            put(at, start);
            put(at, end);
        }
        break;
    }
    // Only lines, circles and ellipses are sent to this function by get_geometry, so the default
    // case is the ellipse. A new exact type needs its own case, or it would be read as an ellipse.
    default: {
        const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
        out->code = closed ? code_ellipse : code_elliptic_arc;
        out->count = closed ? 11 : 17;
        g = at = new_doubles(out->count);
        put(at, ellipse->centre);
        put(at, ellipse->x_axis);
        // The minor axis is derived, not stored: with normal z and major axis x the product is y,
        // and a reversed ellipse gets -y. The turning sense is thus carried by the two axes, and
        // the normal is not sent.
        put(at, cross(s * ellipse->normal, ellipse->x_axis));
        *at++ = ellipse->major_radius;
        *at++ = ellipse->minor_radius;
        if (!closed) {
            put(at, start);
            put(at, end);
        }
        break;
    }
    }
    out->geometry = g;
    out->block = g;
}

// A vertex into the output: (x, y, z), or (x, y, z, w) with x, y and z
// divided by the weight.
void put_vertex(double*& at, const double* vertex, int dim)
{
    // The weight is copied unchanged after the divided coordinates, so homogeneous (2, 4, 6, 2)
    // goes out as (1, 2, 3, 2).
    REN_points_from_homogeneous(at, vertex, 1, dim);
    at += 3;
    if (dim == 4) *at++ = vertex[3];
}

// Guards the packing loops, which index the arrays by these counts. Null arrays are refused before
// their lengths are read, and the lengths are compared before the multiplicities are visited. At
// least two distinct knots are required, so there is at least one span.
bool nurbs_is_sound(const NURBS_CURVE_s* nurbs)
{
    if (nurbs == nullptr || nurbs->bspline_vertices == nullptr || nurbs->knots == nullptr ||
        nurbs->knot_mult == nullptr)
        return false;
    const int dim = nurbs->vertex_dim;
    if (nurbs->degree < 1 || nurbs->n_vertices < 1 || nurbs->n_knots < 2 || (dim != 3 && dim != 4)) return false;
    if (DS_variable_length(nurbs->bspline_vertices) < nurbs->n_vertices * dim) return false;
    if (DS_variable_length(nurbs->knots) < nurbs->n_knots || DS_variable_length(nurbs->knot_mult) < nurbs->n_knots)
        return false;
    for (int k = 0; k < nurbs->n_knots; ++k)
        if (nurbs->knot_mult->mult[k] < 1 || nurbs->knot_mult->mult[k] > nurbs->degree + 1) return false;
    return true;
}

// An exact B-curve: its B-spline data, or its Bezier segments, in a new
// block; false when its data cannot be read.
bool pack_bcurve(REN_edge_geometry* out, const B_CURVE_s* curve, bool bezier)
{
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    if (!nurbs_is_sound(nurbs)) {
        ERR_report(module_name, file_label, "get_geometry", ERR_mild_internal, 0, "Unreadable B-curve data $=node",
                   reinterpret_cast<const node*>(curve));
        return false;
    }
    const int dim = nurbs->vertex_dim;
    const bool rational = dim == 4;
    const int degree = nurbs->degree;
    const double* vertices = nurbs->bspline_vertices->vertices;
    if (bezier) {
        // Knots are stored as distinct values with multiplicities, so n distinct knots bound n - 1
        // spans, and each span becomes one Bezier segment of degree + 1 vertices.
        const int segments = nurbs->n_knots - 1;
        const int order = degree + 1;
        out->code = rational ? code_bezier_rational : code_bezier;
        // Counted in vertices, unlike the B-spline form below, which counts doubles. Two rational
        // cubic segments give a count of 8 in a block of 8 * 4 = 32 doubles.
        out->count = segments * order;
        double* g = new_doubles(out->count * dim);
        out->geometry = g;
        out->block = g;
        // One block serves two purposes: order * dim doubles for the vertices of a segment, then 2
        // * degree doubles passed as the second argument of CNS_bezier_of_span. It is reused for
        // each span and freed by the scope, while g stays with the caller through out->block.
        double* rows = new_doubles(order * dim + 2 * degree);
        DS_block_scope rows_scope(rows);
        double* at = g;
        // Spans are numbered from 1 here, whereas the vertices within a row count from 0.
        for (int k = 1; k <= segments; ++k) {
            CNS_bezier_of_span(rows, rows + order * dim, nurbs, k);
            for (int i = 0; i < order; ++i) put_vertex(at, rows + i * dim, dim);
        }
        out->further[0] = degree;
        out->n_further = 1;
        return true;
    }
    int knot_count = 0;
    // Repeated knots are written out in full, so the multiplicities are summed first to size the
    // block. A cubic with multiplicities 4, 1, 4 has 9 knots; with 5 non-rational vertices the
    // count is 5 * 3 + 9 = 24 doubles.
    for (int k = 0; k < nurbs->n_knots; ++k) knot_count += nurbs->knot_mult->mult[k];
    out->code = rational ? code_bspline_rational : code_bspline;
    out->count = nurbs->n_vertices * dim + knot_count;
    double* g = new_doubles(out->count);
    out->geometry = g;
    out->block = g;
    double* at = g;
    for (int i = 0; i < nurbs->n_vertices; ++i) put_vertex(at, vertices + i * dim, dim);
    for (int k = 0; k < nurbs->n_knots; ++k)
        for (int m = 0; m < nurbs->knot_mult->mult[k]; ++m) *at++ = nurbs->knots->knots[k];
    // The application needs these to split the single array: the vertices come first, then the
    // knots, and only the vertex count and knot count tell where one ends.
    out->further[0] = degree;
    out->further[1] = nurbs->n_vertices;
    out->further[2] = knot_count;
    out->n_further = 3;
    return true;
}

// The polyline of the piece into the caller's point buffer.
void pack_polyline(REN_edge_geometry* out, vector** points, int* capacity, const REN_go_edge_payload& edge,
                   bool exact_points, int thread)
{
    ren_cvec start = edge.start, end = edge.end;
    ren_curve* curve = start.curve;
    // Held until the function returns, so it spans the test of curve->polyline and every read of
    // its points, including those through inner.
    REN_polyline_reservation reservation(curve, thread);
    const TRANSFORM_s* curve_transform = curve->transform;

    // The source: the inner points of the rendering curve's polyline between
    // the two ends, or a fresh polyline between the exact ends.
    vector first{}, last{};
    const vector* inner = nullptr;
    int n_inner = 0;
    ren_polyline fresh{};
    if (curve->polyline->pv != nullptr && curve->polyline->c >= 0) {
        const ren_bounded_polyline piece =
            REN_bounded_polyline(&start, &end, exact_points ? REN_mode_exact : REN_mode_polyline);
        first = piece.start;
        last = piece.end;
        // If the indices are missing, out of range or crossed, there are no inner points and the
        // piece is the straight line between its ends. Both indices are inclusive: 2 to 5 gives
        // four inner points.
        if (piece.start_index != NULL_INT && piece.end_index != NULL_INT && piece.start_index >= 0 &&
            piece.end_index <= piece.polyline->c && piece.start_index <= piece.end_index) {
            inner = piece.polyline->pv + piece.start_index;
            n_inner = piece.end_index - piece.start_index + 1;
        }
    } else {
        cvec s{}, e{};
        REN_exact_cvec(&s, &start, thread);
        REN_exact_cvec(&e, &end, thread);
        fresh.o = 1;
        if (REN_make_polyline(points, capacity, &fresh, &s, &e, NULL_DOUBLE, nullptr, thread) != 1 ||
            fresh.c < 1) {
            // A zero count makes get_geometry return false, so nothing is sent for this curve.
            out->count = 0;
            return;
        }
        // The made points may sit in the caller's buffer, which is filled
        // below: keep a copy of them.
        vector* copy = static_cast<vector*>(DS_alloc((fresh.c + 1) * static_cast<int>(sizeof(vector)), 2, nullptr));
        std::memcpy(copy, fresh.pv, (fresh.c + 1) * sizeof(vector));
        // The polyline may have been made in the caller's buffer or in a block of its own; only
        // the latter is freed, since the buffer stays with the caller.
        if (points == nullptr || fresh.pv != *points) DS_free(fresh.pv);
        fresh.pv = copy;
        first = REN_transform_point(copy[0], curve_transform);
        last = REN_transform_point(copy[fresh.c], curve_transform);
        inner = copy + 1;
        // fresh.c is the index of the last point, not the number of points: c = 4 means five
        // points, of which the two ends are kept apart and three are inner.
        n_inner = fresh.c - 1;
    }
    DS_block_scope fresh_scope(fresh.pv);

    // Room for all inner points and both ends, the most the loop below can write. No source is
    // given, so this only secures the size, and *points must be read again afterwards because the
    // buffer may have moved.
    REN_fill_point_buffer(points, capacity, nullptr, n_inner + 2);
    vector* kept = *points;
    int n = 0;
    kept[n++] = first;
    bool inner_kept = false;
    for (int i = 0; i < n_inner; ++i) {
        const vector p = REN_transform_point(inner[i], curve_transform);
        // Only a leading run of points lying on the start is dropped. Once one inner point is
        // kept, later ones are kept without a test, so a curve that returns to its start keeps its
        // points.
        if (!inner_kept && within_linear(p, first)) continue;
        kept[n++] = p;
        inner_kept = true;
    }
    // The end is added unless the last inner point already lies on it. With no inner point kept it
    // is added regardless, so the result has at least two points even when the ends coincide.
    if (!inner_kept || !within_linear(last, kept[n - 1])) kept[n++] = last;
    if (edge.transform != nullptr)
        for (int i = 0; i < n; ++i) MAT_transform_point(kept[i], edge.transform);
    out->code = code_polyline;
    out->count = n;
    // The points belong to the caller's buffer, so out->block stays null and nothing is freed for
    // them. They are valid only until the buffer is next filled or released.
    out->geometry = reinterpret_cast<const double*>(kept);
}

// The integers of an edge or line: item, geometry code, the visibility
// codes, the end integers of a line, then the further integers of the
// geometry and `extra`.
int fill_integers(int* integers, const REN_go_segment* segment, const REN_edge_geometry& geometry,
                  const int* visibility, const REN_line_ends* ends)
{
    // The caller provides 16 places. The longest list takes 14: item, code, four visibility codes,
    // two end integers, two places for a B-curve, three further integers and one extra.
    int n = 0;
    integers[n++] = segment->item;
    integers[n++] = geometry.code;
    for (int k = 0; k < 4; ++k) integers[n++] = visibility[k];
    if (ends != nullptr) {
        integers[n++] = ends->integers[0];
        integers[n++] = ends->integers[1];
    }
    const bool bcurve = geometry.code == code_bspline || geometry.code == code_bspline_rational ||
                        geometry.code == code_bezier || geometry.code == code_bezier_rational;
    if (bcurve) {
        integers[n++] = segment->extra;
        integers[n++] = 0;
        for (int k = 0; k < geometry.n_further; ++k) integers[n++] = geometry.further[k];
    }
    if (segment->extra != 0) integers[n++] = segment->extra;
    return n;
}

void visibility_codes(int* codes, const char* visibility, const char* routine)
{
    for (int k = 0; k < 4; ++k) {
        // Positions count from 1. For example "+S?|" becomes 1001, 1022, 1016, 1021. Position 2
        // has a default code and is never refused; an unlisted character at any other position
        // raises a severe error before geometry is made.
        codes[k] = REN_visibility_code(k + 1, visibility[k]);
        if (codes[k] == 0)
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "Visibility character $d not accepted at position $d", static_cast<int>(visibility[k]), k + 1);
    }
}

int tag_of(const node* n) { return n == nullptr ? 0 : DS_tag_of_node(n); }

// Outputs the segment's curve; false when there was nothing to output.
bool output_curve(vector** points, int* capacity, const REN_go_segment* segment, const char* visibility,
                  const REN_line_ends* ends, bool exact_points, int n_tags, const int* tags, const char* routine,
                  int thread)
{
    int codes[4];
    visibility_codes(codes, visibility, routine);
    REN_edge_geometry geometry{};
    const bool made = get_geometry(&geometry, points, capacity, segment, exact_points, thread);
    // Takes over the block before the result is tested, so it is freed on the early return and
    // also when the application's refusal unwinds. For a polyline the block is null.
    DS_block_scope geometry_scope(geometry.block);
    if (!made) return false;
    int integers[16];
    const int n_integers = fill_integers(integers, segment, geometry, codes, ends);
    REN_go_call(REN_go_table().output_segment, routine, thread, REN_go_segment_code(segment->kind), n_tags, tags,
                geometry.count, geometry.geometry, n_integers, integers);
    return true;
}

}  // namespace

int REN_visibility_code(int position, char c)
{
    switch (position) {
    case 1:
        return c == '+' ? 1001 : c == '-' ? 1002 : c == '?' ? 1003 : 0;
    // An unlisted character, '?' included, gives 1008 here, whereas the other positions answer 0.
    case 2:
        switch (c) {
        case '+': return 1006;
        case '-': return 1007;
        case '*': return 1009;
        case 'S': return 1022;
        default: return 1008;
        }
    case 3:
        return c == '+' ? 1014 : c == '-' ? 1015 : c == '?' ? 1016 : c == '|' ? 1017 : 0;
    case 4:
        return c == '+' ? 1018 : c == '-' ? 1019 : c == '?' ? 1020 : c == '|' ? 1021 : 0;
    default:
        return 0;
    }
}

void REN_new_point_buffer(vector** buffer, int* capacity, int requested)
{
    const int n = requested == NULL_INT || requested < 1 ? default_buffer_points : requested;
    *buffer = static_cast<vector*>(DS_alloc(n * static_cast<int>(sizeof(vector)), 2, nullptr));
    *capacity = n;
}

void REN_free_point_buffer(vector** buffer, int* capacity)
{
    // Pointer and capacity are cleared together, so a second call finds null and a later fill
    // allocates afresh.
    if (*buffer != nullptr) DS_free(*buffer);
    *buffer = nullptr;
    *capacity = 0;
}

// Growth frees the old buffer first, so earlier contents are lost and source must not point into
// it. A request of 50 or fewer allocates 50: capacity 20 with count 30 becomes 50, while count 80
// becomes exactly 80.
void REN_fill_point_buffer(vector** buffer, int* capacity, const vector* source, int count)
{
    if (*buffer == nullptr || *capacity < count) {
        if (*buffer != nullptr) DS_free(*buffer);
        REN_new_point_buffer(buffer, capacity, count > default_buffer_points ? count : NULL_INT);
    }
    if (source != nullptr && count > 0) std::memcpy(*buffer, source, count * sizeof(vector));
}

REN_go_segment REN_init_go_segment_words(REN_go_segment segment)
{
    REN_go_segment copy;
    copy.kind = segment.kind;
    copy.entity = segment.entity;
    copy.item = segment.item;
    copy.payload = segment.payload;
    copy.extra = segment.extra;
    return copy;
}

bool get_geometry(REN_edge_geometry* out, vector** points, int* capacity, const REN_go_segment* segment,
                  bool exact_points, int thread)
{
    *out = REN_edge_geometry{};
    const REN_go_edge_payload& edge = segment->payload.edge;
    ren_curve* curve_record = edge.start.curve;
    // The curve record of both ends is required, as everything below starts from it. A false
    // result means that nothing is to be output.
    if (curve_record == nullptr || edge.end.curve == nullptr) return false;
    node* curve = curve_record->start.curve;
    // Only one of the two transforms is applied to exact data further down, so a segment that has
    // both is refused instead of losing one.
    if (edge.transform != nullptr && curve_record->transform != nullptr)
        ERR_report(module_name, file_label, "get_geometry", ERR_severe, 0,
                   "Transforms in both segment definition and $ren_curve\nare non-null: this isn't expected",
                   curve_record);

    bool exact_bcurves = false, bezier = false;
    REN_bcurve_flags(&exact_bcurves, &bezier, thread);
    const int type = DS_node_type(curve);
    const bool exact = type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt || (type == B_CURVE_nt && exact_bcurves);
    // The polyline path takes the payload as it is and applies the transforms point by point, so
    // it needs no copy of the curve.
    if (!exact) {
        pack_polyline(out, points, capacity, edge, exact_points, thread);
        return out->count > 0;
    }

    // Exact data: the ends on the exact curve, and, when the segment or the
    // rendering curve moves it, a transformed copy of the curve.
    cvec start{}, end{};
    REN_exact_cvec(&start, &edge.start, thread);
    REN_exact_cvec(&end, &edge.end, thread);
    TRANSFORM_s* transform = edge.transform != nullptr ? edge.transform : curve_record->transform;
    CNS_temporary_geometry copy;
    if (transform != nullptr) {
        node* moved = GDS_copy_with_dependents(curve, DS_temporary);
        // Ownership passes to the scope before the transform is tried, so the copy is released if
        // that fails. The ends are moved as well, since they were computed on the curve in its
        // original place.
        copy.reset(moved);
        if (!GTR_transform_curve(moved, transform, DS_temporary, false)) return false;
        curve = moved;
        MAT_transform_point(start.pvec, transform);
        MAT_transform_point(end.pvec, transform);
    }
    if (type != B_CURVE_nt) {
        pack_line_or_conic(out, curve, start.pvec, end.pvec, edge.closed);
        return true;
    }

    // The piece between the two ends; the whole curve when it cannot be cut.
    CNS_temporary_geometry piece;
    // A closed edge uses the whole curve, as its two ends do not bound a smaller interval.
    // Otherwise the cut uses the parameters of the exact ends, also on a transformed copy.
    node* source = curve;
    if (!edge.closed) {
        node* cut = CNS_extract_curve_interval(curve, start.t, end.t, 0, DS_temporary, false);
        if (cut != nullptr) {
            piece.reset(cut);
            source = cut;
        } else {
            ERR_report(module_name, file_label, "get_geometry", ERR_mild_internal, 0, "Failed to extract from $=node",
                       curve);
        }
    }
    // The type is checked again because source may now be the extracted piece; the cast below
    // relies on it being a B-curve.
    if (DS_node_type(source) != B_CURVE_nt) return false;
    return pack_bcurve(out, reinterpret_cast<const B_CURVE_s*>(source), bezier);
}

void REN_go_edge(vector** points, int* capacity, const REN_go_segment* segment, const char* visibility,
                 int piece_geometry_count, const double* piece_geometry, int piece_count, const char* piece_sides,
                 const char* piece_visibility, bool hidden, int thread)
{
    // The pieces refer to the edge just sent, so they are left out when the edge gave no output.
    if (!output_curve(points, capacity, segment, visibility, nullptr, false, 0, nullptr, "REN_go_edge", thread)) return;
    if (piece_count <= 0) return;
    int local[2 * local_pieces];
    int* codes = local;
    DS_block_scope block;
    if (piece_count > local_pieces) {
        codes = static_cast<int*>(DS_alloc(2 * piece_count * static_cast<int>(sizeof(int)), 2, nullptr));
        block.reset(codes);
    }
    for (int i = 0; i < piece_count; ++i) {
        codes[i] = REN_visibility_code(2, piece_sides[i]);
        const int code = REN_visibility_code(3, piece_visibility[i]);
        // All side codes come first, then all visibility codes: with three pieces, places 0 to 2
        // and 3 to 5. An unknown visibility character becomes 1016, the code for '?', and is not
        // an error as it is for a whole edge.
        codes[piece_count + i] = code != 0 ? code : 1016;
    }
    REN_go_call(REN_go_table().output_segment, "REN_go_edge", thread,
                hidden ? hidden_pieces_hidden_code : hidden_pieces_code, 0, nullptr, piece_geometry_count,
                piece_geometry, piece_count, codes);
}

void REN_go_line(vector** points, int* capacity, const REN_go_segment* segment, const char* visibility,
                 const REN_line_ends* ends, int thread)
{
    int tags[3];
    int n_tags = 0;
    // With ends given there are three tags, 0 standing for a missing node, so the start and end
    // keep their places. Without ends a missing entity means no tag at all.
    if (ends != nullptr) {
        tags[0] = tag_of(segment->entity);
        tags[1] = tag_of(ends->start);
        tags[2] = tag_of(ends->end);
        n_tags = 3;
    } else if (segment->entity != nullptr) {
        tags[0] = tag_of(segment->entity);
        n_tags = 1;
    }
    output_curve(points, capacity, segment, visibility, ends, true, n_tags, tags, "REN_go_line", thread);
}

void REN_edge_segment(REN_go_edge_payload* out, EDGE_s* edge, TRANSFORM_s* transform, int thread, ren_curve* record)
{
    ren_curve* curve = REN_curve_of_edge(edge, thread, record, nullptr);
    *out = REN_go_edge_payload{};
    ren_cvec* first = &out->start;
    ren_cvec* second = &out->end;
    REN_end_cvecs(&first, &second, curve);
    if (!REN_exact_is_natural(curve->start.curve)) {
        REN_polyline_reservation made_once(curve, thread);
    }
    const HALFEDGE_s* halfedge = edge->halfedge;
    // An edge is closed when its halfedge has no vertex or when its ends coincide within the
    // linear tolerance. The flag decides whether a conic goes out as a full curve and whether a
    // B-curve is cut.
    out->closed = (halfedge != nullptr && halfedge->vertex == nullptr) || within_linear(out->start.pvec, out->end.pvec);
    out->transform = transform;
}

void REN_line_segment(REN_go_edge_payload* out, const ren_cvec& start, const ren_cvec& end, TRANSFORM_s* transform)
{
    out->start = start;
    out->end = end;
    // With no edge to ask, only the distance between the ends decides, so a line segment on a
    // circle whose ends coincide goes out as the full circle.
    out->closed = within_linear(start.pvec, end.pvec);
    out->transform = transform;
}
