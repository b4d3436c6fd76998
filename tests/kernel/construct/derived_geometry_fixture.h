// A started node store with resolution, the B-spline evaluators and a
// current model partition, for the tests of derived and PE geometry; for
// spun, swept and projected geometry also makers of elementary curves,
// cvecs on them, and a count of what a call leaves in the temporary frame.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/model_partition_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

inline node* as_node(void* p) { return static_cast<node*>(p); }

inline const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, origin{0, 0, 0};

// Whether `raised` is the bare name of a routine of the SP-curve sampler,
// its sampling stack or its polygon step, never the driver's own. A kernel
// failure reads "class <class> <routine>" in `raised_by`, so it never
// matches; callers assert `raised` is empty.
// g++ 12 follows the inlined string compare and search with an impossible
// length and warns of a read beyond any object; the reads stay within the
// string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
inline bool is_sampling_routine(const std::string& raised)
{
    return raised != "CNS__generate_sp_approx" && raised.find(' ') == std::string::npos &&
           (raised.rfind("CNS_", 0) == 0 || raised == "parameter_space_sample" ||
            raised == "project_into_parameter_space" || raised == "derivatives_degenerating");
}
#pragma GCC diagnostic pop

// Runs fn; fails on any kernel failure, naming the routine that raised it.
// A failure of one of the routines named is reported as such first.
#define RUN_FAILING_ON_RAISE(fn, ...)                                     \
    do {                                                                  \
        const std::string raised_ = raised_by(fn);                        \
        for (const char* named_ : {__VA_ARGS__})                          \
            ASSERT_NE(raised_, named_) << raised_ << " raised a failure"; \
        ASSERT_EQ(raised_, "");                                           \
    } while (false)

// The evaluation fixture with one model partition started and made current.
class ModelEvaluation : public Evaluation {
protected:
    void SetUp() override
    {
        Evaluation::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
    }

    PARTITION_s* partition = nullptr;
    WORLD_s* world = nullptr;
};

class DerivedGeometry : public ModelEvaluation {
public:
    static node* line(vector p, vector d) { return as_node(GDS_create_line(p, MAT_normalise(d), DS_temporary)); }
    static node* circle(vector centre, vector normal, double radius, vector x_axis, char sense = '+')
    {
        CIRCLE_s* c = GDS_create_circle(centre, MAT_normalise(normal), radius, DS_temporary, MAT_normalise(x_axis));
        c->sense = sense;
        return as_node(c);
    }
    static node* ellipse(vector centre, vector normal, double major, vector x_axis, double minor)
    {
        return as_node(GDS_create_ellipse(centre, MAT_normalise(normal), major, MAT_normalise(x_axis), minor,
                                          DS_temporary));
    }
    // A B-curve of degree `degree` through the control points (x, y, z each)
    // over clamped knots 0, 1, ..., with weights when given.
    static node* b_curve(int degree, const std::vector<double>& points, const std::vector<double>& weights = {})
    {
        const int n = static_cast<int>(points.size() / 3);
        const bool rational = !weights.empty();
        std::vector<double> vertices;
        for (int i = 0; i < n; ++i) {
            const double w = rational ? weights[i] : 1.0;
            for (int k = 0; k < 3; ++k) vertices.push_back(points[3 * i + k] * w);
            if (rational) vertices.push_back(w);
        }
        std::vector<double> knots;
        std::vector<int> mults;
        const int spans = n - degree;
        for (int i = 0; i <= spans; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == spans ? degree + 1 : 1);
        }
        return as_node(GDS_create_b_curve(rational ? 4 : 3, degree, n, vertices.data(), static_cast<int>(knots.size()),
                                          knots.data(), mults.data(), false, false, rational, DS_temporary));
    }

    static cvec at(node* curve, double t)
    {
        cvec c{};
        EXPECT_LT(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 3);
        return c;
    }
    static vector point_of(node* curve, double t) { return at(curve, t).pvec; }
    static vector surface_point(node* surface, double u, double v)
    {
        svec s{};
        EXPECT_LE(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 2);
        return s.pvec;
    }

    // Temporary nodes and work blocks after the mark.
    static int left_after(node* mark)
    {
        int n = 0;
        for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr && h->chain != nullptr; h = h->chain) {
            const int kind = DS_header_kind(*h);
            if (kind == DS_kind_temp_node || kind == DS_kind_workspace) ++n;
        }
        return n;
    }

    // Runs fn in a fresh frame, deletes the geometry it answers (each node
    // with its private data) and counts what is left in the frame.
    template <class Fn>
    static int left_behind(Fn&& fn)
    {
        node* mark = DS_temp_mark();
        for (node* made : fn())
            if (made != nullptr && DS_node_permanence(made) != DS_permanent) GDS_delete_node(made);
        const int left = left_after(mark);
        DS_temp_clear(mark);
        return left;
    }

    // True when a report with this format was raised.
    static bool reported(const report_capture& capture, const std::string& format)
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }
};

inline constexpr double sin60 = 0.86602540378443864676;
