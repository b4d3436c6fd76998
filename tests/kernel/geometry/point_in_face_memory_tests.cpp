// Point in face leaves nothing behind: classifying a point many times over
// must not grow the node store's temporary blocks, whichever route (the
// model-space rays among them) decides it.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <vector>

namespace {

class PointInFaceMemory : public FaceLoops {
protected:
    static int temporary_blocks()
    {
        DS_statistics_t s{};
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

TEST_F(PointInFaceMemory, TenThousandClassificationsLeaveNoBlockBehind)
{
    // A star polygon on a plane: points inside and outside it are decided by
    // rays that cross its edges.
    const std::vector<vector> star{{1, 1, 0}, {5, 2, 0}, {7, 0.5, 0}, {8.5, 4, 0}, {5, 8, 0}, {4, 4, 0}, {2, 6, 0}};
    node* surface = plane();
    FACE_s* f = face(surface);
    polygon_loop(f, star);
    const vector points[] = {{5, 4, 0}, {3, 3, 0}, {7, 2.5, 0}, {8, 6, 0}};
    const int expected[] = {QTP_point_inside, QTP_point_inside, QTP_point_inside, QTP_point_outside};
    const QTP_pif_options options{1, nullptr, nullptr, 1};
    auto classify_all = [&] {
        for (int k = 0; k < 4; ++k) {
            svec s = at(surface, points[k]);
            int result = 0;
            node* topology = nullptr;
            QTP_point_in_face(&result, &topology, &s, 1, f, &options);
            EXPECT_EQ(result, expected[k]) << k;
        }
    };
    classify_all();  // caches (loop classes, boxes) are made once
    const int before = temporary_blocks();
    for (int round = 0; round < 2500 && !HasFailure(); ++round) classify_all();
    EXPECT_EQ(temporary_blocks(), before) << "10,000 classifications";
}

}  // namespace
