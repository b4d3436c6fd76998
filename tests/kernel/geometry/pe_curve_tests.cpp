// Evaluator-defined (PE) curves: the mapping of the kernel parameter onto
// the evaluator's interval, the linear continuation beyond it, the internal
// kinds, transforms, damaged file data, deep chains, and the parameter
// properties with their clean-up after a failure.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"
#include "kernel/maths/gtr.h"
#include "frustrum/fru.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

// An external PE curve on a named evaluator of the frustrum. `found` false
// leaves the evaluator slot empty, as for a name the frustrum does not know.
PE_CURVE_s* foreign_curve(const char* name, std::vector<double> reals, bool found = true,
                          TRANSFORM_s* transform = nullptr)
{
    const int length = static_cast<int>(std::strlen(name));
    const int real_count = static_cast<int>(reals.size());
    EXT_PE_DATA_s* data =
        GDS_create_ext_pe_data(name, length, 1, 0, nullptr, real_count, reals.data(), DS_temporary);
    if (found) {
        int key_length = length, int_count = 0, count = real_count, data_count = 1, status = -1;
        FRU_lookup_curve(name, &key_length, &int_count, nullptr, &count, reals.data(), &data_count,
                         reinterpret_cast<FRU_evaluator_cell*>(data->data), &status);
        EXPECT_EQ(status, 0) << name;
    }
    PE_CURVE_s* curve = GDS_create_pe_curve(as_node(data), 'E', transform, nullptr, 0, nullptr, '+', DS_temporary);
    curve->parameter_scale = 1.0;
    return curve;
}

PE_CURVE_s* internal_curve(int geom_type, std::vector<double> reals, std::vector<int> ints, node* inner,
                           TRANSFORM_s* transform = nullptr)
{
    INT_PE_DATA_s* data = GDS_create_int_pe_data(geom_type, static_cast<int>(reals.size()), reals.data(),
                                                 static_cast<int>(ints.size()), ints.data(), DS_temporary);
    node* geometry[1] = {inner};
    PE_CURVE_s* curve =
        GDS_create_pe_curve(as_node(data), 'I', transform, nullptr, inner ? 1 : 0, geometry, '+', DS_temporary);
    curve->parameter_scale = 1.0;
    return curve;
}

// The frustrum's sine curve (t, a sin 2 pi t, 0) and its derivatives.
vector sine(double a, double t, int k)
{
    const double w = 2 * pi;
    switch (k) {
    case 0: return {t, a * std::sin(w * t), 0};
    case 1: return {1, a * w * std::cos(w * t), 0};
    default: return {0, -a * w * w * std::sin(w * t), 0};
    }
}

// The frustrum's helix (cos 4 pi t, sin 4 pi t, t) and its derivatives.
vector helix(double t, int k)
{
    const double w = 4 * pi, c = std::cos(w * t), s = std::sin(w * t);
    switch (k) {
    case 0: return {c, s, t};
    case 1: return {-w * s, w * c, 1};
    default: return {-w * w * c, -w * w * s, 0};
    }
}

}  // namespace

TEST_F(Evaluation, PeCurveMapsTheKernelParameterOntoItsEvaluator)
{
    PE_CURVE_s* curve = foreign_curve("ZEL/sine", {1, 6});
    node* c = as_node(curve);
    ASSERT_TRUE(QCU_pe_param_props(curve));
    ASSERT_NE(curve->props, nullptr);
    EXPECT_EQ(curve->props->tint.low, 0.0);
    EXPECT_EQ(curve->props->tint.high, 6.0);
    EXPECT_EQ(curve->props->t_start, 'B');
    EXPECT_EQ(curve->props->t_end, 'B');
    CU_PARAM_PROPS_s* made = curve->props;
    EXPECT_TRUE(QCU_pe_param_props(curve)) << "known already";
    EXPECT_EQ(curve->props, made);

    cvec at{};
    vector d[3];
    ASSERT_EQ(QCU_cvec_at_parm(&at, d, 2, 0.25, c), 0);
    expect_near(at.pvec, sine(1, 1.5, 0), 1e-12, "point at 1.5");
    expect_near(d[1], 6.0 * sine(1, 1.5, 1), 1e-11, "first derivative times 6");
    expect_near(d[2], 36.0 * sine(1, 1.5, 2), 1e-9, "second derivative times 36");
    EXPECT_EQ(at.t, 0.25);
}

TEST_F(Evaluation, PeCurveContinuesAlongItsEndTangents)
{
    node* c = as_node(foreign_curve("ZEL/sine", {1, 6}));
    struct row {
        const char* name;
        double t;
        int status;
        vector point;
        vector first;
    };
    const row rows[] = {
        {"beyond the end", 1.1, 3, sine(1, 6, 0) + 0.6 * sine(1, 6, 1), 6.0 * sine(1, 6, 1)},
        {"before the start", -0.05, 3, sine(1, 0, 0) - 0.3 * sine(1, 0, 1), 6.0 * sine(1, 0, 1)},
        {"within RES_linear of the end", 1 + 1e-12, 0, sine(1, 6, 0), 6.0 * sine(1, 6, 1)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cvec at{};
        vector d[3];
        ASSERT_EQ(QCU_cvec_at_parm(&at, d, 2, r.t, c), r.status);
        expect_near(at.pvec, r.point, 1e-10, "point");
        expect_near(d[0], r.point, 1e-10, "element 0");
        expect_near(d[1], r.first, 1e-10, "first derivative");
        if (r.status == 3) {
            EXPECT_EQ(d[2], (vector{0, 0, 0})) << "no bending beyond the end";
        } else {
            expect_near(d[2], 36.0 * sine(1, 6, 2), 1e-8, "end second derivative");
        }
    }
}

// Each internal kind against the curve it is built from.
TEST_F(Evaluation, InternalPeCurvesFollowTheirGeometry)
{
    // The helix has no interval of its own: its kernel parameter is its own.
    PE_CURVE_s* inner = foreign_curve("ZEL/helix", {});
    const double t = 0.3;

    // Projected onto z = 0.
    node* flat = as_node(internal_curve(2, {0, 0, 0, 0, 0, 2}, {}, as_node(inner)));
    vector d[3];
    cvec at{};
    ASSERT_EQ(QCU_cvec_at_parm(&at, d, 2, t, flat), 0);
    for (int k = 0; k < 3; ++k) {
        vector want = helix(t, k);
        want.z = 0;
        expect_near(d[k], want, 1e-9, "projected element " + std::to_string(k));
    }

    // Over the sub-range [0.2, 0.7]: the helix at 0.2 + 0.5 t, derivative k
    // times 0.5^k.
    node* part = as_node(internal_curve(3, {0.2, 0.7}, {}, as_node(inner)));
    ASSERT_EQ(QCU_cvec_at_parm(&at, d, 2, t, part), 0);
    expect_near(d[0], helix(0.35, 0), 1e-12, "sub-range point");
    expect_near(d[1], 0.5 * helix(0.35, 1), 1e-10, "sub-range first derivative");
    expect_near(d[2], 0.25 * helix(0.35, 2), 1e-9, "sub-range second derivative");

    // Shifted backwards (h = -1, m = 0.5) from 0.25 and wrapped in [0, 1]:
    // at t = 1 the parameter -0.25 wraps to 0.75.
    node* shifted = as_node(internal_curve(6, {0.25, 0, -1, 0, 1, 0.5}, {}, as_node(inner)));
    ASSERT_EQ(QCU_cvec_at_parm(&at, d, 2, 1.0, shifted), 0);
    expect_near(d[0], helix(0.75, 0), 1e-12, "wrapped point");
    expect_near(d[1], -0.5 * helix(0.75, 1), 1e-10, "first derivative times h m");
    expect_near(d[2], 0.25 * helix(0.75, 2), 1e-9, "second derivative times (h m)^2");
}

TEST_F(Evaluation, PeParameterLineRunsOverItsSurfaceInterval)
{
    // Holding v = 2 on a cylinder of radius 3: the curve runs round u in
    // [0, 2 pi], closes smoothly and so is periodic.
    node* cylinder =
        as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 3.0, '+', DS_temporary, {1, 0, 0}));
    PE_CURVE_s* curve = internal_curve(1, {2.0}, {1}, cylinder);
    ASSERT_TRUE(QCU_pe_param_props(curve));
    EXPECT_NEAR(curve->props->tint.low, 0.0, 1e-15);
    EXPECT_NEAR(curve->props->tint.high, two_pi, 1e-12);
    EXPECT_EQ(curve->props->t_start, 'P');
    EXPECT_EQ(curve->props->t_end, 'P');

    vector d[3], s[3];
    cvec at{};
    ASSERT_EQ(QCU_cvec_at_parm(&at, d, 2, 0.25, as_node(curve)), 0);
    svec on{};
    ASSERT_EQ(QSU_svec_at_parms(&on, s, 2, 0, pi / 2, 2.0, cylinder, false, false), 0);
    expect_near(d[0], s[0], 1e-12, "point");
    expect_near(d[1], two_pi * s[1], 1e-11, "first derivative");
    expect_near(d[2], two_pi * two_pi * s[2], 1e-10, "second derivative");
}

namespace {

// A PCURVE on the plane z = 0 whose (u, v) runs straight from (0, 0) to
// (4, 2) over knots [0, 2]: the curve's interval is [0, 2].
PE_CURVE_s* pcurve_on_plane(TRANSFORM_s* transform = nullptr)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    const double vertices[] = {0, 0, 0, 4, 2, 0};
    const double knots[] = {0, 0, 2, 2};
    BSPLINE_CURVE_s* bspline = GDS_create_bspline_curve(3, 2, 2, vertices, knots, false, DS_temporary);
    PCURVE_s* pcurve = GDS_create_pcurve(plane, bspline, false, DS_temporary);
    return internal_curve(5, {}, {}, as_node(pcurve), transform);
}

}  // namespace

// A PCURVE makes at most two derivatives: asked for three it says so
// (status 2) and leaves the third alone; a transform then moves the point
// and turns the derivative that was given.
TEST_F(Evaluation, PePcurveGivesTwoDerivativesAndTheTransformMovesThem)
{
    TRANSFORM_s* turn = GTR_create_rotation({1, 2, 0}, {0, 0, 1}, 1.0, 0.0, DS_temporary);
    node* plain = as_node(pcurve_on_plane());
    node* moved = as_node(pcurve_on_plane(turn));
    const vector sentinel{9, 9, 9};
    vector a[4] = {sentinel, sentinel, sentinel, sentinel};
    vector b[4] = {sentinel, sentinel, sentinel, sentinel};
    cvec at{};
    ASSERT_EQ(QCU_cvec_at_parm(&at, a, 3, 0.25, plain), 2);
    expect_near(a[0], {1, 0.5, 0}, 1e-14, "point at knot parameter 0.5");
    expect_near(a[1], {4, 2, 0}, 1e-13, "first derivative scaled by the interval's length 2");
    expect_near(a[2], {0, 0, 0}, 1e-13, "straight: no second derivative");
    EXPECT_EQ(a[3], sentinel) << "the third derivative is not written";

    ASSERT_EQ(QCU_cvec_at_parm(&at, b, 3, 0.25, moved), 2);
    vector p = a[0];
    MAT_transform_point(p, turn);
    expect_near(b[0], p, 1e-13, "transformed point");
    expect_near(at.pvec, p, 1e-13, "the cvec carries the transformed point");
    expect_near(b[1], {-a[1].y, a[1].x, a[1].z}, 1e-13, "turned first derivative");
    EXPECT_EQ(b[3], sentinel);

    // Two asked: both made, status 0.
    ASSERT_EQ(QCU_cvec_at_parm(&at, a, 2, 0.25, plain), 0);
}

// File data read by the internal kinds is checked: each damaged curve
// gives status 4 and the null point, whatever the caller preset.
TEST_F(Evaluation, DamagedPeCurveDataGivesStatusFour)
{
    node* helix_curve = as_node(foreign_curve("ZEL/helix", {}));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 3.0, '+', DS_temporary, {1, 0, 0}));
    node* line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));

    PE_CURVE_s* long_knots = pcurve_on_plane();
    reinterpret_cast<PCURVE_s*>(long_knots->internal_geom[0])->bspline->knot_vector->knot_count = 400;
    PE_CURVE_s* external_on_internal = foreign_curve("ZEL/sine", {1, 6});
    external_on_internal->type = 'I';
    PE_CURVE_s* unknown_letter = foreign_curve("ZEL/sine", {1, 6});
    unknown_letter->type = 'X';

    struct row {
        const char* name;
        PE_CURVE_s* curve;
    };
    const row rows[] = {
        {"geom_type 0", internal_curve(0, {}, {}, helix_curve)},
        {"geom_type 7", internal_curve(7, {0, 1}, {0}, helix_curve)},
        {"projection without its normal", internal_curve(2, {0, 0, 0}, {}, helix_curve)},
        {"projection along a zero normal", internal_curve(2, {0, 0, 0, 0, 0, 0}, {}, helix_curve)},
        {"projection of a line", internal_curve(2, {0, 0, 0, 0, 0, 1}, {}, line)},
        {"sub-range with one real", internal_curve(3, {0}, {}, helix_curve)},
        {"sub-range without internal geometry", internal_curve(3, {0, 1}, {}, nullptr)},
        {"shift with five reals", internal_curve(6, {0, 0, 1, 0, 1}, {}, helix_curve)},
        {"parameter line without integers", internal_curve(1, {0.5}, {}, cylinder)},
        {"parameter line holding direction 5", internal_curve(1, {0.5}, {5}, cylinder)},
        {"parameter line without reals", internal_curve(1, {}, {0}, cylinder)},
        {"parameter line on a curve", internal_curve(4, {0.5}, {0}, helix_curve)},
        {"PCURVE kind on a PE curve", internal_curve(5, {}, {}, helix_curve)},
        {"PCURVE with a knot count beyond its knots", long_knots},
        {"internal curve with external data", external_on_internal},
        {"unknown type letter", unknown_letter},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        vector point{1, 1, 1};
        vector d[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
        int status = 0;
        const std::string raised = raised_by([&] { QCU__deparm_pe(&point, &status, d, 2, 0.5, true, r.curve); });
        EXPECT_EQ(raised, "");
        EXPECT_EQ(status, 4);
        EXPECT_TRUE(vector_is_null(point));
    }
}

// A received chain of PE curves deeper than the geometry depth limit ends
// in a failure, never in a stack overflow; a short chain evaluates.
// The box of a piece of a PE curve unites the stored boxes of the
// approximation segments over the piece's parameters only: here two
// segments split at 0.5, the second boxed well away from the first.
TEST_F(Evaluation, PeCurvePieceBoxTakesOnlyTheSegmentsItCovers)
{
    const double vertices[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    BASIC_SEGMENT_s* low = GDS_create_basic_segment(3, 4, vertices, DS_temporary);
    BASIC_SEGMENT_s* high = GDS_create_basic_segment(3, 4, vertices, DS_temporary);
    low->segment_box = {{0, 0.5}, {-1, 1}, {0, 0}};
    high->segment_box = {{0.5, 1}, {-1, 1}, {5, 6}};
    SUPER_SEGMENT_s* tree = GDS_create_super_segment(as_node(low), as_node(high), 0.5, DS_temporary);
    PE_CURVE_s* curve = foreign_curve("ZEL/sine", {1, 6});
    curve->approx = as_node(tree);
    struct piece_case {
        const char* name;
        char sense;
        double t_start, t_end;
        double z_high;
    };
    const piece_case cases[] = {
        {"inside the first segment", '+', 0.1, 0.3, 0.0},
        {"overlapping the second by a hair only", '+', 0.1, 0.5 + 1e-9, 0.0},
        {"reaching into the second", '+', 0.1, 0.7, 6.0},
        {"wrapping round the end from the first", '+', 0.3, 0.2, 6.0},
        {"reversed sense inside the first", '-', 0.3, 0.1, 0.0},
    };
    for (const piece_case& k : cases) {
        SCOPED_TRACE(k.name);
        curve->sense = k.sense;
        cvec start{}, end{};
        QCU_set_cvec(&start, as_node(curve), {k.t_start, 0, 0}, k.t_start);
        QCU_set_cvec(&end, as_node(curve), {k.t_end, 0, 0}, k.t_end);
        box b{};
        ASSERT_EQ(QCU_box(&b, &start, &end, false), 0);
        EXPECT_EQ(b.z.high, k.z_high);
        EXPECT_EQ(b.y.low, -1.0);
    }
}

TEST_F(Evaluation, DeepChainsOfPeCurvesAreBounded)
{
    const auto chain = [](int length, node* base) {
        node* curve = base;
        for (int k = 0; k < length; ++k) curve = as_node(internal_curve(3, {0.0, 1.0}, {}, curve));
        return curve;
    };
    node* helix_curve = as_node(foreign_curve("ZEL/helix", {}));
    cvec at{};
    vector d[2];
    ASSERT_EQ(QCU_cvec_at_parm(&at, d, 1, 0.3, chain(5, helix_curve)), 0);
    expect_near(at.pvec, helix(0.3, 0), 1e-12, "five sub-ranges of the whole curve");

    node* deep = chain(5000, helix_curve);
    int status = -1;
    const std::string raised = raised_by([&] { status = QCU_cvec_at_parm(&at, d, 1, 0.3, deep); });
    if (raised.empty()) {
        EXPECT_EQ(status, 4);
    } else {
        EXPECT_EQ(raised, "class 1 QCU_pe_param_props") << "the properties' test evaluation fails";
        EXPECT_EQ(reinterpret_cast<PE_CURVE_s*>(deep)->props, nullptr) << "and leaves no half-made properties";
    }
}

// Properties whose test evaluations fail are not kept: later calls work
// them out again instead of answering from an empty node.
TEST_F(Evaluation, FailedPeCurvePropertiesAreTakenOffAgain)
{
    PE_CURVE_s* unknown = foreign_curve("ZEL/sine", {1, 6}, false);
    report_capture reports;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        reports.clear();
        const std::string raised = raised_by([&] { QCU_pe_param_props(unknown); });
        EXPECT_EQ(raised, "class 1 QCU_pe_param_props");
        EXPECT_EQ(unknown->props, nullptr);
        bool reported = false;
        for (const captured_report& r : reports.all())
            reported = reported || r.format == "PE curve evaluator failed in properties function.";
        EXPECT_TRUE(reported);
    }
    // The evaluator raises the same through the dispatcher.
    cvec at{};
    const std::string raised = raised_by([&] { QCU_cvec_at_parm(&at, nullptr, 0, 0.5, as_node(unknown)); });
    EXPECT_NE(raised, "");
    EXPECT_EQ(unknown->props, nullptr);
}
