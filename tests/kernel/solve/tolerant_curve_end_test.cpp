// Where a point with a tolerance lies against a stretch of the x axis
// whose two ends carry tolerances: at the upper end (tested first), at the
// lower end, between them or off the curve, for the point as given and as
// pulled onto the curve; and the cvec handed back with each answer.
#include "kernel/solve/ifa.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

namespace {

class TolerantCurveEnds : public GeometryEnquiry {};

TEST_F(TolerantCurveEnds, AnswersAndTheirRecords)
{
    node* axis = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    const auto at = [&](double x) { return cvec{axis, {x, 0, 0}, x}; };
    struct row {
        const char* name;
        vector point;
        double tp;
        double first_x, t1;
        double second_x, t2;
        IFA_cf_type expected;
        double out_x;  // the parameter (and x) of the output record
    };
    const row rows[] = {
        {"ends closer together than their tolerances: the second end wins", {0.0005, 0, 0}, 0.001, 0, 0.01, 0.001, 0.01,
         IFA_cf_at_end, 0.001},
        {"near the first end only", {0.002, 0, 0}, 0.001, 0, 0.01, 1, 0.01, IFA_cf_at_start, 0},
        {"a distance equal to the tolerance sum is not at that end", {0.75, 0, 0}, 0.125, 0, 0.125, 1, 0.125,
         IFA_cf_between, 0.75},
        {"before the start by more than the sums, within the coincidence test: the first end", {-4e-9, 0, 0},
         1e-9, 0, 1e-9, 1, 1e-9, IFA_cf_at_start, 0},
        {"the same with the second end within reach of the first: the second end", {-4e-9, 0, 0}, 1e-9, 0, 1e-9,
         2e-9, 2e-9, IFA_cf_at_end, 2e-9},
        {"on the curve beyond the second end", {2, 0, 0}, 0.01, 0, 0.01, 1, 0.01, IFA_cf_off_intl, NULL_DOUBLE},
        {"off the curve by more than its tolerance", {0.5, 0.1, 0}, 0.01, 0, 0.01, 1, 0.01, IFA_cf_off_intl,
         NULL_DOUBLE},
        {"coerced near the second end though the point was not: the second end's record", {0.99, 0.005, 0}, 0.005,
         0, 0.01, 1, 0.006, IFA_cf_at_end, 1},
    };
    for (const row& r : rows) {
        const cvec first = at(r.first_x), second = at(r.second_x);
        cvec out{};
        const IFA_cf_type answer = IFA__cf_upper_end(&out, r.point, r.tp, &first, &second, r.t1, r.t2);
        EXPECT_EQ(answer, r.expected) << r.name;
        if (answer != r.expected || answer == IFA_cf_off_intl) continue;
        EXPECT_EQ(out.curve, axis) << r.name;
        EXPECT_NEAR(out.t, r.out_x, 1e-12) << r.name;
        EXPECT_NEAR(out.pvec.x, r.out_x, 1e-12) << r.name;
        if (answer != IFA_cf_between) {
            EXPECT_EQ(out.t, r.out_x) << r.name << ": a whole copy of the end";
            EXPECT_EQ(out.pvec.y, 0.0) << r.name << ": a whole copy of the end";
        }
    }
}

}  // namespace
