// The tolerant-cube fixture for the mending tests: a geometric cube of
// 10 mm (metres in the kernel) in a model partition, the reports raised
// while a test runs, the mending options, and the seven output lists.
#pragma once

#include "kernel/base/err.h"
#include "kernel/check/mnd.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <functional>
#include <string>
#include <vector>

class Mending : public TolerantCube {
protected:
    struct seen_report {
        int error_class;
        std::string routine;
        std::string format;
        std::vector<double> reals;  // the real arguments, in order
    };

    void SetUp() override
    {
        TolerantCube::SetUp();
        reports().clear();
        ERR_set_report_filter(&record);
        options = {RES_size_box(), false};
    }

    void TearDown() override
    {
        ERR_set_report_filter(nullptr);
        TolerantCube::TearDown();
    }

    static std::vector<seen_report>& reports()
    {
        static std::vector<seen_report> list;
        return list;
    }

    static bool was_reported(const std::string& format)
    {
        for (const seen_report& r : reports())
            if (r.format == format) return true;
        return false;
    }

    // The length of an output list (0 while it was never made).
    static int length(const LIST_s* list) { return list == nullptr ? 0 : list->list_length; }

    MND_outputs outputs() { return {&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &lists[5], &lists[6]}; }

    static node* line_through(vector a, vector b)
    {
        vector d = b - a;
        const double l = std::sqrt(dot(d, d));
        return reinterpret_cast<node*>(GDS_create_line(a, (1.0 / l) * d, 2));
    }

    static POINT_s* new_point(vector p) { return EUL_create_point(p, 2); }

    // Runs fn under a handler: a failure that unwinds is answered as
    // `raised_failure` and fails the test, naming the routine and its code.
    static constexpr int raised_failure = -2;
    static int guarded(const std::function<int()>& fn)
    {
        int answer = -1;
        ERR_protect(
            [&] {
                answer = fn();
                return 0;
            },
            [&](const ERR_record&) {
                ERR_record original{};
                ERR_last_error(&original);
                answer = raised_failure;
                ADD_FAILURE() << "unexpected failure in " << original.routine << ", code " << original.code;
                return 0;
            });
        return answer;
    }

    int mend(LIST_s* entities, bool force)
    {
        return guarded([&] { return MND_mend_entities(outputs(), entities, RES_size_box(), force) ? 1 : 0; });
    }

    MND_options options{};
    LIST_s* lists[7] = {};

private:
    static int record(int error_class, int, const char*, const char*, const char* routine, const char* format,
                      UTL_args args)
    {
        std::vector<double> reals;
        for (const UTL_arg& a : args)
            if (a.kind == UTL_arg::type::real) reals.push_back(a.real);
        reports().push_back({error_class, routine == nullptr ? "" : routine, format == nullptr ? "" : format, reals});
        return 1;
    }
};
