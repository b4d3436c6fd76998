// A ball rolling between the floor z = 0 (normal +z) and a cliff: the line
// x = 0, z = 1.5 along y, the top edge of the wall x = 0 (normal +x). With
// both radii 1 the centre in the plane y = t is (sqrt(3)/2, t, 1). Records
// with the cliff on either side, and one cliff section evaluated directly.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/construct/rel.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_law_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

class VrbCliff : public VrbLaw {
protected:
    void SetUp() override
    {
        VrbLaw::SetUp();
        if (HasFatalFailure()) return;
        floor = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        cliff = line({0, 0, 1.5}, Y);
        cliff_spine = line({0.8, 0, 1}, Y);
    }

    // A law-radius record between `side_0` and `side_1` whose sides flagged
    // in `cliffs` rest on the given cliff curves; constant radii r0, r1
    // (also written to `radius`, as the law evaluator would).
    static CNS_vrb_data* cliff_record(node* spine_curve, node* side_0, node* side_1, node* cliff_0, node* cliff_1,
                                      double r0 = 1.0, double r1 = 1.0, int variant = 0)
    {
        node* const edges[2] = {cliff_0, cliff_1};
        const int kinds[2] = {cliff_0 != nullptr ? 1 : 0, cliff_1 != nullptr ? 1 : 0};
        CNS_vrb_data* data = law_record(spine_curve, linear_law({r0, r1, 0}, {r0, r1, 0}), 1, variant, false, false,
                                        false, side_0, side_1, edges, kinds);
        data->radius[0] = r0;
        data->radius[1] = r1;
        return data;
    }

    // The scene's record: the cliff on side 1, or (exchanged) on side 0.
    CNS_vrb_data* scene(bool exchanged)
    {
        return exchanged ? cliff_record(cliff_spine, wall_x, floor, cliff, nullptr)
                         : cliff_record(cliff_spine, floor, wall_x, nullptr, cliff);
    }

    struct cliff_section {
        int result;
        vector points[3];
        vector normal_0, normal_1;
    };
    // The cliff section in the plane through `point` normal to `tangent`.
    static cliff_section section_at(CNS_vrb_data* data, vector point, vector tangent, vector estimate = null_vector)
    {
        cliff_section s{};
        for (vector& p : s.points) p = null_vector;
        s.normal_0 = s.normal_1 = null_vector;
        const vector spine_frame[2] = {point, tangent};
        svec hints[2];
        QCU_set_svec(&hints[0], nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(&hints[1], nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
        vector points[CNS_vrb_n_section_points];
        for (vector& p : points) p = null_vector;
        s.result = cliff_vrb_points(points, &s.normal_0, &s.normal_1, data, point.y, spine_frame, estimate, hints);
        for (int i = 0; i < 3; ++i) s.points[i] = points[i];
        return s;
    }

    static vector centre_at(double t) { return {std::sqrt(3.0) / 2.0, t, 1.0}; }

    node* floor = nullptr;
    node* cliff = nullptr;
    node* cliff_spine = nullptr;
};
