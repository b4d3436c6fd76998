// Distance records: the order of a sorted list among equal distances, the
// nearest-only discipline, removal and the cursor, the request's bound, and
// the end class of a piece of curve.
#include "kernel/check/dis.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Exercises the doubly linked list of distance records through its add, keep-nearest, remove and
// free calls, then three neighbouring rules: the request's bound, the end class of a curve piece
// and the perpendicularity test. List cases are small functions in a table; each gets the fixture,
// changes its one shared list and reads back the links, the cursor and the order. Because that
// list outlives a case, the loop clears it before each run. Points sit on the x axis and are
// paired with the origin, so a record's x both names it and fixes its computed distance.
constexpr double pi = std::numbers::pi;

// Members are public because the table's lambdas reach them through a DistanceRecords reference,
// which protected access would refuse from the class that TEST_F derives.
class DistanceRecords : public DerivedGeometry {
public:
    dis_list list{};

    // The distance from point(0) is the absolute value of x, so 2 and -2 tie on distance yet can
    // be told apart in the list.
    static dis_side point(double x) { return point_at({x, 0, 0}); }
    static dis_side point_at(vector p)
    {
        dis_side s{};
        DIS_init_point_side(&s, p);
        return s;
    }
    // Adds the pair (origin, (x, 0, 0)) at `distance` (null: computed).
    void add(double x, double distance) { DIS_add_entity_data(&list, point(0), point(x), distance); }
    // Goes through the nearest-only call, so unlike add it leaves at most one record in a list
    // that began empty.
    void keep(double x, double distance) { DIS_keep_nearest_entity_data(&list, point(0), point(x), distance); }
    // The x of side1 of each record from the head.
    std::vector<double> xs() const
    {
        // Reads the position of side1, so it suits records whose second side is a point.
        std::vector<double> out;
        for (dis_data* r = list.head; r != nullptr; r = r->next) out.push_back(r->side1.position.x);
        return out;
    }
    // Every link agrees with its neighbour.
    void expect_links_consistent() const
    {
        // Starts at null because the head must have no previous record; each later record must
        // point back to the one just visited.
        const dis_data* previous = nullptr;
        for (const dis_data* r = list.head; r != nullptr; r = r->next) {
            EXPECT_EQ(r->previous, previous);
            previous = r;
        }
    }
};

struct record_case {
    const char* name;
    // Returns void because ASSERT macros need it; a failed ASSERT then leaves only that case and
    // the loop goes on to the next.
    std::function<void(DistanceRecords&)> run;
};

TEST_F(DistanceRecords, ListAndRequestRulesHoldCaseByCase)
{
    const std::vector<record_case> cases = {
        {"adding to an empty list makes the record head and cursor, unlinked",
         [](DistanceRecords& t) {
             t.add(3, NULL_DOUBLE);
             ASSERT_NE(t.list.head, nullptr);
             EXPECT_EQ(t.list.cursor, t.list.head);
             EXPECT_EQ(t.list.head->previous, nullptr);
             EXPECT_EQ(t.list.head->next, nullptr);
         }},
        {"a sorted list runs in increasing distance, the newest first among equals",
         [](DistanceRecords& t) {
             // The list grows as 2, then 2 5, then 1 2 5, so the tie arrives when its equal has
             // neighbours on both sides.
             t.add(2, NULL_DOUBLE);
             t.add(5, NULL_DOUBLE);
             t.add(1, NULL_DOUBLE);
             t.add(-2, NULL_DOUBLE);  // distance 2, equal to the first
             EXPECT_EQ(t.xs(), (std::vector<double>{1, -2, 2, 5}));
             // The cursor follows the record just added, wherever sorting put it, and not the
             // head.
             EXPECT_EQ(t.list.cursor->side1.position.x, -2);
             t.expect_links_consistent();
         }},
        {"a nearest-only list keeps the first of equals and overwrites the head in place for a nearer one",
         [](DistanceRecords& t) {
             // The tie at -3 and the farther 4 are both dropped, which leaves the 3; only the
             // strictly nearer 1 replaces it.
             t.keep(3, NULL_DOUBLE);
             dis_data* head = t.list.head;
             t.keep(-3, NULL_DOUBLE);
             t.keep(4, NULL_DOUBLE);
             EXPECT_EQ(t.xs(), (std::vector<double>{3}));
             t.keep(1, NULL_DOUBLE);
             // The same address shows that the record was refilled, so a pointer held to the head
             // now reads the new pair.
             EXPECT_EQ(t.list.head, head);
             EXPECT_EQ(t.xs(), (std::vector<double>{1}));
             EXPECT_EQ(t.list.head->distance, 1.0);
         }},
        {"a null distance is computed, a given one is stored as given",
         [](DistanceRecords& t) {
             // The computed distance is the root of 1 + 4 + 4, which is 3.
             DIS_add_entity_data(&t.list, point_at({1, 2, 2}), point(0), NULL_DOUBLE);
             // These points are 1 apart, but the stored 7.5 decides the order, so the record goes
             // after the one at 3.
             DIS_add_entity_data(&t.list, point(0), point(1), 7.5);
             ASSERT_EQ(t.xs().size(), 2u);
             EXPECT_DOUBLE_EQ(t.list.head->distance, 3.0);
             EXPECT_EQ(t.list.head->next->distance, 7.5);
         }},
        {"the accessors give each side's family and stationary flag and the record's distance",
         [](DistanceRecords& t) {
             node* c = circle(origin, Z, 1.0, X);
             cvec on = at(c, 0.5);
             dis_side curve_side{};
             // Family 1 and stationary 0 are the reverse of what a point side reports, so an
             // accessor that read the wrong side would fail.
             DIS_init_curve_side(&curve_side, &on, 1, 0);
             DIS_add_entity_data(&t.list, point(0), curve_side, 4.25);
             const dis_data* r = t.list.head;
             EXPECT_EQ(DIS_entity_data_side_family(r, 0), 0);
             EXPECT_EQ(DIS_entity_data_side_stationary(r, 0), 1);
             EXPECT_EQ(DIS_entity_data_side_family(r, 1), 1);
             EXPECT_EQ(DIS_entity_data_side_stationary(r, 1), 0);
             // A side that belongs to a family of solutions does not count as isolated.
             EXPECT_FALSE(DIS_entity_data_side_is_isolated(r, 1));
             EXPECT_EQ(DIS_entity_data_distance(r), 4.25);
         }},
        {"removing the cursor moves it to the next record, or the previous one at the tail",
         [](DistanceRecords& t) {
             t.add(1, NULL_DOUBLE);
             t.add(2, NULL_DOUBLE);
             t.add(3, NULL_DOUBLE);
             // The last point added is also the farthest, so the cursor stands on the tail. Both
             // pointers are taken before the removal changes the links.
             dis_data* tail = t.list.cursor;
             dis_data* middle = tail->previous;
             DIS_remove_entity_data(&t.list, tail);
             EXPECT_EQ(t.list.cursor, middle);
             // The record is still read after its removal, so removing must clear its links
             // without giving up its storage.
             EXPECT_EQ(tail->previous, nullptr);
             // Moves the cursor by hand so that the second removal also hits the cursor, this time
             // with a next record to move to.
             t.list.cursor = t.list.head;
             dis_data* head = t.list.head;
             DIS_remove_entity_data(&t.list, head);
             EXPECT_EQ(t.list.head, middle);
             EXPECT_EQ(t.list.cursor, middle);
             EXPECT_EQ(t.xs(), (std::vector<double>{2}));
             t.expect_links_consistent();
         }},
        {"removing the only record leaves head and cursor null",
         [](DistanceRecords& t) {
             t.add(1, NULL_DOUBLE);
             DIS_remove_entity_data(&t.list, t.list.head);
             EXPECT_EQ(t.list.head, nullptr);
             EXPECT_EQ(t.list.cursor, nullptr);
         }},
        {"the bound is strict beyond bound + RES_linear, and absent without a bound",
         [](DistanceRecords&) {
             dis_request request{};
             // With a null bound even 1e30 is not beyond.
             DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
             EXPECT_FALSE(DIS_beyond_bound(&request, 1e30));
             DIS_init_best(&request, NULL_DOUBLE, 2.0, 1);
             EXPECT_FALSE(DIS_beyond_bound(&request, 2.0 + RES_linear()));
             EXPECT_TRUE(DIS_beyond_bound(&request, 2.0 + 2.0 * RES_linear()));
             // Named so that the coarser resolution lasts to the end of the lambda; the request
             // carries no tolerance of its own, so the current RES_linear is returned.
             const RES_linear_scope coarse(1e-3);
             EXPECT_EQ(DIS_tolerance_or_resolution(&request), 1e-3);
         }},
        {"the box distance only raises the header's bound",
         [](DistanceRecords& t) {
             // From null, the first update sets 2 and the smaller 1 then leaves it alone.
             t.list.bound = NULL_DOUBLE;
             DIS_update_max(&t.list, 2.0);
             DIS_update_max(&t.list, 1.0);
             EXPECT_EQ(t.list.bound, 2.0);
         }},
        {"freeing resets the header and a curve side owns a copy of its cvec",
         [](DistanceRecords& t) {
             node* c = circle(origin, Z, 1.0, X);
             cvec on = at(c, 0.5);
             dis_side curve_side{};
             DIS_init_curve_side(&curve_side, &on, 0, 1);
             EXPECT_NE(curve_side.curve_point, &on);
             // Moves the caller's point to the origin after the side was made. A side that still
             // referred to it would give distance 0 instead of 1.
             on.pvec = origin;
             DIS_add_entity_data(&t.list, point(0), curve_side, NULL_DOUBLE);
             EXPECT_NEAR(t.list.head->distance, 1.0, 1e-12);
             DIS_free_entity_data(&t.list);
             EXPECT_EQ(t.list.head, nullptr);
             // After freeing, the bound is 0 and not null, unlike the unset bound in the case
             // above.
             EXPECT_EQ(t.list.bound, 0.0);
         }},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, records left by one case would show up in the next one's order and cursor
        // checks.
        DIS_clear_entity_data_list(&list);
        c.run(*this);
    }
}

// The end class comes from the geometry: 3 at both ends when a periodic curve closes on itself, 0
// when the ends differ. The endless flag is the caller's unless the curve closes.
TEST_F(DistanceRecords, EndClassFollowsTheCurveWhenTheEndsMeet)
{
    node* whole = circle(origin, Z, 1.0, X);
    node* segment = line(origin, X);
    struct piece_case {
        const char* name;
        node* curve;
        double t0, t1;
        bool endless_given;
        int end_class;
        bool endless;
    };
    const std::vector<piece_case> cases = {
        {"a whole smooth circle is periodic and endless whatever the caller says", whole, 0.0, 2.0 * pi, false, 3,
         true},
        {"an arc has distinct ends", whole, 0.0, 1.0, false, 0, false},
        {"a line piece keeps the caller's endless flag", segment, 0.0, 2.0, true, 0, true},
    };
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ends are handed over by address, so they are declared beside the data and live as
        // long as it does.
        cvec start = at(c.curve, c.t0), end = at(c.curve, c.t1);
        dis_curve_data data{};
        DIS_init_curve_data(&data, &start, &end, nullptr, c.endless_given, DIS_all_minima_mode, nullptr);
        EXPECT_EQ(data.end_class[0], c.end_class);
        EXPECT_EQ(data.end_class[1], c.end_class);
        EXPECT_EQ(data.endless, c.endless);
        box b{};
        // The call fills the caller's box and also the one kept in the data, which is what the
        // next check reads.
        ASSERT_TRUE(DIS_curve_data_box(&b, &data));
        EXPECT_FALSE(interval_is_null(data.box.x));
    }
}

TEST_F(DistanceRecords, PerpendicularityHasALinearAndAnAngularAllowance)
{
    const double linear = RES_linear();
    // The two vectors are not interchangeable: d carries a real length, which the linear allowance
    // measures, while t is a unit direction.
    struct perpendicular_case {
        vector d, t;
        bool perpendicular;
    };
    const std::vector<perpendicular_case> cases = {
        {{0, 1, 0}, {1, 0, 0}, true},
        {{1, 1, 0}, {1, 0, 0}, false},
        {{0.5 * linear, 0, 0}, {1, 0, 0}, true},           // d too short to judge
        {{50 * linear, 1, 0}, {1, 0, 0}, true},            // component along t below 100 RES_linear
        {{200 * linear, 1, 0}, {1, 0, 0}, false},          // beyond both allowances
        {{1e-19, 1, 0}, {1, 1e-19, 0}, true},              // tiny components count as 0
    };
    for (const perpendicular_case& c : cases) EXPECT_EQ(DIS_vectors_perpendicular(c.d, c.t), c.perpendicular);
}

}  // namespace
