// Chaining one imprint end at a vertex: an end that is already in the
// vertex's chain, at its head or further on, keeps its place and every end
// chained after it; a new end joins the chain's tail.
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ChainEndAtVertex : public TolerantCube {
protected:
    static std::vector<IFA_e*> chain_of(const VERTEX_s* v)
    {
        std::vector<IFA_e*> out;
        for (IFA_e* e = IMP__vertex_ecvecs(v); e != nullptr && out.size() < 10; e = e->next_at_vertex) out.push_back(e);
        return out;
    }
};

TEST_F(ChainEndAtVertex, AnEndAlreadyChainedKeepsTheEndsAfterIt)
{
    const struct {
        const char* name;
        int chained_again;  // which of the three chained ends is chained again; 3: a new end
    } cases[] = {
        {"the head chained again", 0},
        {"the middle end chained again", 1},
        {"the last end chained again", 2},
        {"a new end", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VERTEX_s* v = vertex(c.chained_again);
        IFA_e* ends[4] = {};
        for (int i = 0; i < 4; ++i) ends[i] = IFA_new_ecvec(nullptr, v, nullptr, nullptr, 0, 0);
        ends[0]->next_at_vertex = ends[1];
        ends[1]->next_at_vertex = ends[2];
        IMP_chain_ecvecs_at_vertex(v, ends[0]);
        ASSERT_EQ(chain_of(v), (std::vector<IFA_e*>{ends[0], ends[1], ends[2]}));

        IMP__chain_end_at_vertex(v, ends[c.chained_again]);

        std::vector<IFA_e*> expected{ends[0], ends[1], ends[2]};
        if (c.chained_again == 3) expected.push_back(ends[3]);
        EXPECT_EQ(chain_of(v), expected);
        EXPECT_EQ(ends[c.chained_again]->vertex, v);
    }
}

}  // namespace
