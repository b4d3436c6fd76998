// TRANSFORM nodes: classification of matrices into flag bits, the special
// constructors, composition and inversion (against applying the maps one
// after another), the 4 by 4 round trip, the application to points, boxes
// and the largest stretch, and the consistency checks.
#include "kernel/check/gch.h"
#include "kernel/maths/gtr.h"
#include "tests/kernel/maths/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

using Transforms = Geometry;

// The point is taken by value because MAT_transform_point overwrites its argument. Nested calls
// therefore express one map after another: mapped(mapped(p, a), b) applies a first and then b, and
// p itself keeps its value for the next comparison.
vector mapped(vector p, const TRANSFORM_s* t)
{
    MAT_transform_point(p, t);
    return p;
}

// Sample points for comparing maps.
const vector samples[] = {{0, 0, 0}, {1, 0, 0}, {0.3, -2, 5}, {-1.5, 0.25, -0.75}};

// Four points suffice because they do not lie in one plane: the three offsets from the origin have
// determinant 0.25. Two affine maps that agree on such points agree everywhere. Keep this property
// when changing the samples, or a wrong matrix column could go unnoticed.
void expect_same_map(const TRANSFORM_s* a, const TRANSFORM_s* b, const std::string& what)
{
    for (const vector& p : samples) EXPECT_LT(distance(mapped(p, a), mapped(p, b)), 1e-12) << what;
}

// Each row gives matrix, translation and scale with the flag expected from them. The bits are 1
// translation, 2 rotation, 4 scale, 8 reflection and 16 general affine. A mirror is 2 + 8 = 10, a
// shear 2 + 16 = 18 and a shear with negative determinant 2 + 8 + 16 = 26.
TEST_F(Transforms, classification_table)
{
    double near_identity[9] = {1, 1e-12, 0, 0, 1, 0, 0, 0, 1};
    // The determinant is -1 and the first row is not a unit vector, so this matrix needs the
    // reflection bit and the general affine bit together.
    double skew_mirror[9] = {-1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    // The factor 2 sits in the matrix here and not in the scale field. Bit 4 looks at the scale
    // field alone, so the flag is 18 and not 4.
    double twice[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    // The resolution itself counts as no translation, and a length 0.1 percent above it counts as
    // one. The two rows built on this value fix which side of the limit the equality belongs to.
    const double linear = RES_linear();
    struct {
        const char* name;
        const double* r;
        vector t;
        double s;
        int flag;
    } cases[] = {
        {"identity", identity_matrix, {0, 0, 0}, 1.0, 0},
        {"translation", identity_matrix, {1, 2, 3}, 1.0, 1},
        {"rotation", quarter_turn_z, {0, 0, 0}, 1.0, 2},
        {"rotation and translation", quarter_turn_z, {0, 0, 1}, 1.0, 3},
        {"scale", identity_matrix, {0, 0, 0}, 2.0, 4},
        {"reflection", mirror_x, {0, 0, 0}, 1.0, 10},
        {"general affine", shear_xy, {0, 0, 0}, 1.0, 18},
        {"mirror with skew", skew_mirror, {0, 0, 0}, 1.0, 26},
        {"2 I is general affine, not a scale", twice, {0, 0, 0}, 1.0, 18},
        {"1e-12 off the diagonal is no rotation", near_identity, {0, 0, 0}, 1.0, 0},
        {"translation of exactly RES_linear is none", identity_matrix, {linear, 0, 0}, 1.0, 0},
        {"translation a little longer is one", identity_matrix, {linear * 1.001, 0, 0}, 1.0, 1},
        {"scale 1 + 1e-15 is none", identity_matrix, {0, 0, 0}, 1.0 + 1e-15, 0},
        {"scale 1 + 1e-13 is one", identity_matrix, {0, 0, 0}, 1.0 + 1e-13, 4},
    };
    for (const auto& c : cases) {
        TRANSFORM_s* t = make(c.r, c.t, c.s);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->flag, c.flag) << c.name;
        // Classifying the finished node again must give the flag stored at construction. This
        // holds only if the snapping of small parts does not move a value across a classification
        // limit.
        EXPECT_EQ(GTR_classify_transform(t), c.flag) << c.name;
    }
}

// Classification tolerates more than the consistency check does: 1e-12 off the diagonal counts as
// no rotation, yet GCH_check_transform faults an unflagged matrix that is off by 2e-14. The
// constructor must therefore store exact identity parts where a bit is clear, which is why the
// comparisons here are bitwise or exact.
TEST_F(Transforms, parts_classified_absent_are_snapped_to_identity)
{
    double near_identity[9] = {1, 1e-12, 0, 0, 1, 0, 0, 0, 1};
    TRANSFORM_s* t = make(near_identity, {1e-19, 0, 0}, 1.0 + 1e-15);
    EXPECT_EQ(std::memcmp(t->rotation_matrix, identity_matrix, sizeof identity_matrix), 0);
    EXPECT_EQ(t->translation_vector, (vector{0, 0, 0}));
    EXPECT_EQ(t->scale, 1.0);
    // NULL_DOUBLE marks the largest stretch as not yet worked out. MAT_max_transform_scale fills
    // the field on demand.
    EXPECT_EQ(t->max_scale, NULL_DOUBLE);
    EXPECT_TRUE(vector_is_null(t->perspective_vector));
}

// The third row is zero, so the determinant is 0 and the map has no inverse. The constructor
// answers with a null pointer, which callers have to test before using the node.
TEST_F(Transforms, a_singular_general_affine_matrix_is_refused)
{
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(make(flat), nullptr);
}

// The stored parts combine as s * (R * p + t). The point (1, 0, 0) turns to (0, 1, 0), moves to
// (1, 1, 0) and doubles to (2, 2, 0). Scaling before translating would give (1, 2, 0) instead. The
// inverse takes the steps backwards: halve, subtract t, turn back.
TEST_F(Transforms, point_map_rotates_then_translates_then_scales)
{
    TRANSFORM_s* t = make(quarter_turn_z, {1, 0, 0}, 2.0);
    ASSERT_EQ(t->flag, 7);
    vector p{1, 0, 0};
    MAT_transform_point(p, t);
    EXPECT_LT(distance(p, {2, 2, 0}), 1e-15);
    MAT_inverse_transform_point(p, t);
    EXPECT_LT(distance(p, {1, 0, 0}), 1e-15);

    vector v{1, 0, 0};
    MAT_transform_vector(v, t);
    EXPECT_LT(distance(v, {0, 2, 0}), 1e-15) << "a vector is not translated";
}

// A factor of -1 sends the bounds 1 and 2 to -1 and -2, so low and high must change places in each
// direction. The inverse has the same sign and must swap them again to restore [1, 2].
TEST_F(Transforms, a_negative_scale_keeps_box_bounds_in_order)
{
    TRANSFORM_s* t = GTR_create_identity(DS_temporary);
    // The bit is set by hand along with the value, since a scale other than 1 without its bit is
    // the inconsistent state that the check reports as 156.
    t->flag = GTR_scale_bit;
    t->scale = -1.0;
    box b{{1, 2}, {1, 2}, {1, 2}};
    GTR_transform_box(b, t);
    EXPECT_EQ(b.x.low, -2.0);
    EXPECT_EQ(b.x.high, -1.0);
    EXPECT_EQ(b.z.low, -2.0);
    GTR_inverse_transform_box(b, t);
    EXPECT_EQ(b.y.low, 1.0);
    EXPECT_EQ(b.y.high, 2.0);
}

// The inverse of a scale divides by it: the result is the correctly
// rounded quotient, which a multiplication by the reciprocal misses in the
// last bit for these coordinates.
TEST_F(Transforms, the_inverse_point_map_divides_by_the_scale)
{
    TRANSFORM_s* t = GTR_create_identity(DS_temporary);
    t->flag = GTR_scale_bit;
    t->scale = 3.0;
    vector p{5, 7, 0.1};
    MAT_inverse_transform_point(p, t);
    // These comparisons are exact on purpose. A tolerance would also accept a result that differs
    // in the last bit.
    EXPECT_EQ(p.x, 5.0 / 3.0);
    EXPECT_EQ(p.y, 7.0 / 3.0);
    EXPECT_EQ(p.z, 0.1 / 3.0);
}

TEST_F(Transforms, special_constructors)
{
    // The last two numbers before the permanence are the sine and the cosine of the angle, so 0.0,
    // 1.0 is no turn and 1.0, 0.0 is a quarter turn. The matrix comes out as the exact identity,
    // which classification would leave without bit 2, but the rotation constructor keeps the bit.
    TRANSFORM_s* still = GTR_create_rotation({1, 2, 3}, {0, 0, 1}, 0.0, 1.0, DS_temporary);
    EXPECT_EQ(still->flag, 3) << "a zero-angle rotation keeps its flag";
    EXPECT_EQ(std::memcmp(still->rotation_matrix, identity_matrix, sizeof identity_matrix), 0);

    TRANSFORM_s* turn = GTR_create_rotation({1, 1, 0}, {0, 0, 1}, 1.0, 0.0, DS_temporary);
    EXPECT_LT(distance(mapped({1, 1, 0}, turn), {1, 1, 0}), 1e-15) << "the axis point stays";
    // Relative to the axis point, (2, 1, 0) is (1, 0, 0). The quarter turn makes this (0, 1, 0),
    // and adding the axis point back gives (1, 2, 0).
    EXPECT_LT(distance(mapped({2, 1, 0}, turn), {1, 2, 0}), 1e-15);

    // The mirror plane is x = 2, so x goes to 4 - x and 3 lands on 1. A plane away from the origin
    // needs a translation as well, hence 1 + 2 + 8 = 11.
    TRANSFORM_s* mirror = GTR_create_reflection({2, 0, 0}, {1, 0, 0}, DS_temporary);
    EXPECT_EQ(mirror->flag, 11);
    EXPECT_EQ(GTR_classify_transform(mirror), 11);
    EXPECT_LT(distance(mapped({3, 1, 0}, mirror), {1, 1, 0}), 1e-15);

    // The translation acts before the scale, so a fixed centre c needs 3 * (c + t) = c. For c = 1
    // this gives t = -2/3, and x = 2 goes to 3 * (2 - 2/3) = 4.
    TRANSFORM_s* scaling = GTR_create_scaling(3.0, {1, 1, 1}, DS_temporary);
    EXPECT_EQ(scaling->flag, 5);
    EXPECT_LT(distance(mapped({1, 1, 1}, scaling), {1, 1, 1}), 1e-15) << "the centre stays";
    EXPECT_LT(distance(mapped({2, 1, 1}, scaling), {4, 1, 1}), 1e-15);

    TRANSFORM_s* same = GTR_create_alignment({0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, DS_temporary);
    expect_same_map(same, GTR_create_identity(DS_temporary), "a = b aligns by the identity");

    // Opposite directions have a null cross product, so it cannot supply the axis of the turn.
    // This case checks that a half turn about some perpendicular axis is still found.
    TRANSFORM_s* opposite = GTR_create_alignment({1, 0, 0}, {0, 0, 1}, {5, 0, 0}, {0, 0, -1}, DS_temporary);
    EXPECT_LT(distance(mapped({1, 0, 0}, opposite), {5, 0, 0}), 1e-15) << "p is carried to q";
    vector a{0, 0, 1};
    MAT_transform_direction(a, opposite);
    EXPECT_LT(distance(a, {0, 0, -1}), 1e-15) << "b = -a is a half turn";

    TRANSFORM_s* tilt = GTR_create_alignment({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, DS_temporary);
    vector d{1, 0, 0};
    MAT_transform_direction(d, tilt);
    EXPECT_LT(distance(d, {0, 1, 0}), 1e-15);
}

// Transforms to combine, each with the point map it stands for.
std::vector<TRANSFORM_s*> sample_transforms()
{
    // The sine and cosine of 45 degrees are both the square root of 0.5. Such a rotation has
    // matrix entries other than 0, 1 and -1, so a mix-up of terms shows in the results.
    const double s2 = std::sqrt(0.5);
    return {
        GTR_create_translation({1, -2, 0.5}, DS_temporary),
        GTR_create_rotation({1, 0, 0}, {0, 0, 1}, s2, s2, DS_temporary),
        GTR_create_scaling(2.5, {0, 1, 0}, DS_temporary),
        GTR_create_reflection({0, 0, 1}, {0, 0, 1}, DS_temporary),
        GTR_create_general({0.5, 0, 0}, shear_xy, 1.5, DS_temporary, null_vector, NULL_DOUBLE),
    };
}

// The composition overwrites its first argument, so a fresh copy is made for each pair and the
// list stays usable as the reference. Both orders of each pair are tried, which catches swapped
// factors: shifting by 1 and scaling by 2.5 differs from scaling first.
TEST_F(Transforms, composition_is_the_second_map_after_the_first)
{
    const auto list = sample_transforms();
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = 0; j < list.size(); ++j) {
            TRANSFORM_s* t = reinterpret_cast<TRANSFORM_s*>(DS_copy_node(reinterpret_cast<node*>(list[i]), DS_temporary));
            GTR_compose_transforms(t, list[j]);
            for (const vector& p : samples) {
                EXPECT_LT(distance(mapped(p, t), mapped(mapped(p, list[i]), list[j])), 1e-12)
                    << "compose " << i << " then " << j;
            }
        }
    }
}

TEST_F(Transforms, inverse_and_composition_with_an_inverse_undo_the_map)
{
    const auto list = sample_transforms();
    for (size_t i = 0; i < list.size(); ++i) {
        TRANSFORM_s* inverse = reinterpret_cast<TRANSFORM_s*>(DS_copy_node(reinterpret_cast<node*>(list[i]), DS_temporary));
        GTR_invert_transform(inverse);
        for (const vector& p : samples)
            EXPECT_LT(distance(mapped(mapped(p, list[i]), inverse), p), 1e-12) << "invert " << i;

        for (size_t j = 0; j < list.size(); ++j) {
            TRANSFORM_s* t = reinterpret_cast<TRANSFORM_s*>(DS_copy_node(reinterpret_cast<node*>(list[i]), DS_temporary));
            // The result maps a point by transform i and then by the inverse of transform j. With
            // i = j this has to reduce to the identity map.
            GTR_compose_inverse(t, list[j]);
            for (const vector& p : samples) {
                vector expected = mapped(p, list[i]);
                MAT_inverse_transform_point(expected, list[j]);
                EXPECT_LT(distance(mapped(p, t), expected), 1e-12) << "compose " << i << " with inverse of " << j;
            }
        }
    }
}

// The determinants multiply to (-1) * (-1) = 1, and mirroring in x and then in y is a half turn
// about z. Merging the two flags by a bitwise or would leave bit 8 set, so it has to be worked out
// from the product.
TEST_F(Transforms, two_reflections_compose_without_the_reflection_bit)
{
    TRANSFORM_s* t = GTR_create_reflection({0, 0, 0}, {1, 0, 0}, DS_temporary);
    GTR_compose_transforms(t, GTR_create_reflection({0, 0, 0}, {0, 1, 0}, DS_temporary));
    EXPECT_EQ(t->flag & GTR_reflection_bit, 0);
}

TEST_F(Transforms, rotate_and_move_follow_the_transform)
{
    const auto list = sample_transforms();
    for (size_t i = 0; i < list.size(); ++i) {
        TRANSFORM_s* t = reinterpret_cast<TRANSFORM_s*>(DS_copy_node(reinterpret_cast<node*>(list[i]), DS_temporary));
        GTR_rotate_transform(t, {0, 1, 0}, {1, 0, 0}, 1.0, 0.0);
        // The move acts after the whole transform, while the stored translation is applied before
        // the scale. With a scale of 2.5 the stored part must therefore change by 3 / 2.5 = 1.2 in
        // z for points to move by 3.
        GTR_move_transform(t, {0, 0, 3});
        TRANSFORM_s* r = GTR_create_rotation({0, 1, 0}, {1, 0, 0}, 1.0, 0.0, DS_temporary);
        for (const vector& p : samples) {
            const vector expected = mapped(mapped(p, list[i]), r) + vector{0, 0, 3};
            EXPECT_LT(distance(mapped(p, t), expected), 1e-12) << "transform " << i;
        }
    }
}

// Each operation starts from a scaling by 3 whose stretch is already cached. A scaling by 2 then
// gives 3 * 2 = 6, its inverse 3 / 2 = 1.5, and inversion 1/3. The rotation leaves the stretch at
// 3 but drops the cached value all the same.
TEST_F(Transforms, changes_of_matrix_or_scale_drop_the_cached_max_scale)
{
    const struct {
        const char* name;
        void (*change)(TRANSFORM_s*);
        double stretch_after;
    } changes[] = {
        {"compose", [](TRANSFORM_s* t) { GTR_compose_transforms(t, GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary)); },
         6.0},
        {"compose inverse",
         [](TRANSFORM_s* t) { GTR_compose_inverse(t, GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary)); }, 1.5},
        {"invert", [](TRANSFORM_s* t) { GTR_invert_transform(t); }, 1.0 / 3.0},
        {"rotate", [](TRANSFORM_s* t) { GTR_rotate_transform(t, {0, 0, 0}, {0, 0, 1}, 1.0, 0.0); }, 3.0},
        {"transform in place",
         [](TRANSFORM_s* t) {
             // With false as the last argument the node is changed in place. The test depends on
             // this: the lambda has its own copy of the pointer, so a replacement node would not
             // reach the checks that follow the call.
             GTR_transform_transform(t, GTR_create_scaling(2.0, {0, 0, 0}, DS_temporary), DS_temporary, false);
         },
         6.0},
    };
    for (const auto& c : changes) {
        TRANSFORM_s* t = GTR_create_scaling(3.0, {0, 0, 0}, DS_temporary);
        // This call fills the cache. Without it the later comparison with NULL_DOUBLE would not
        // show that the operation dropped anything.
        EXPECT_DOUBLE_EQ(MAT_max_transform_scale(t), 3.0);
        c.change(t);
        EXPECT_EQ(t->max_scale, NULL_DOUBLE) << c.name;
        EXPECT_DOUBLE_EQ(MAT_max_transform_scale(t), c.stretch_after) << c.name << " works out the new stretch";
    }
}

TEST_F(Transforms, max_scale_is_computed_once_and_cached)
{
    const double stretch[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    TRANSFORM_s* t = make(stretch, {0, 0, 0}, 3.0);
    EXPECT_DOUBLE_EQ(MAT_max_transform_scale(t), 6.0);
    EXPECT_DOUBLE_EQ(t->max_scale, 6.0);
    // A recomputation would now give 5 * 3 = 15, so the answer 6 proves that the cached value was
    // used. Code that writes to the matrix directly has to reset max_scale to NULL_DOUBLE itself.
    t->rotation_matrix[0] = 5.0;
    EXPECT_DOUBLE_EQ(MAT_max_transform_scale(t), 6.0) << "the stored value is returned without computing";
}

TEST_F(Transforms, homogeneous_round_trip)
{
    for (TRANSFORM_s* t : sample_transforms()) {
        double m[16];
        GTR_transform_to_4x4(m, t);
        TRANSFORM_s* back = nullptr;
        ASSERT_EQ(GTR_4x4_to_transform(back, m), GTR_4x4_made) << "flag " << t->flag;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->flag, t->flag);
        // The node made from a matrix is permanent although the samples are temporary, so
        // permanence is not carried through the 4 by 4 form.
        EXPECT_EQ(DS_node_permanence(back), DS_permanent);
        expect_same_map(back, t, "round trip");
        double again[16];
        GTR_transform_to_4x4(again, back);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(again[i], m[i], 1e-15) << "element " << i;
    }
}

// The scale is stored as its reciprocal in the last element: 0.5 there gives the scale 2, and 0
// has no reciprocal, so no transform exists. Both kinds of refusal leave the caller's pointer as
// it was, whether it was null or already held a node.
TEST_F(Transforms, homogeneous_matrices_without_perspective)
{
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    TRANSFORM_s* holder = nullptr;
    EXPECT_EQ(GTR_4x4_to_transform(holder, m), GTR_4x4_not_representable) << "M[3][3] = 0";
    EXPECT_EQ(holder, nullptr) << "nothing is made";
    m[15] = 0.5;
    ASSERT_EQ(GTR_4x4_to_transform(holder, m), GTR_4x4_made);
    EXPECT_EQ(holder->scale, 2.0);
    EXPECT_EQ(holder->flag, GTR_scale_bit);

    double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    TRANSFORM_s* kept = holder;
    EXPECT_EQ(GTR_4x4_to_transform(holder, flat), GTR_4x4_determinant_fault) << "a singular matrix";
    EXPECT_EQ(holder, kept);
}

// With true as the last argument the holder is redirected to a new node of the requested
// permanence. The origin goes to (1, 0, 0) and then turns to (0, 1, 0); the opposite order would
// end at (1, 0, 0).
TEST_F(Transforms, a_copy_of_a_transform_is_composed_and_the_original_kept)
{
    TRANSFORM_s* holder = GTR_create_translation({1, 0, 0}, DS_permanent);
    TRANSFORM_s* original = holder;
    TRANSFORM_s* turn = GTR_create_rotation({0, 0, 0}, {0, 0, 1}, 1.0, 0.0, DS_temporary);
    GTR_transform_transform(holder, turn, DS_temporary, true);
    ASSERT_NE(holder, original);
    EXPECT_EQ(DS_node_permanence(holder), DS_temporary);
    EXPECT_LT(distance(mapped({0, 0, 0}, holder), {0, 1, 0}), 1e-15) << "translate, then turn";
    EXPECT_TRUE(vector_is_null(holder->perspective_vector));
    EXPECT_EQ(original->flag, GTR_translation_bit);
}

TEST_F(Transforms, a_perspective_composition_of_a_copy_makes_a_new_node)
{
    TRANSFORM_s* holder = GTR_create_translation({1, 0, 0}, DS_temporary);
    TRANSFORM_s* perspective = GTR_create_identity(DS_temporary);
    perspective->perspective_vector = {0, 0, 0.5};
    TRANSFORM_s* original = holder;
    GTR_transform_transform(holder, perspective, DS_permanent, true);
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder, original);
    // The shift runs along x and the perspective vector along z, so their product is 0 and the
    // vector passes through the composition unchanged.
    EXPECT_EQ(holder->perspective_vector, (vector{0, 0, 0.5}));
    EXPECT_EQ(original->translation_vector, (vector{1, 0, 0})) << "the original is not changed";
}

TEST_F(Transforms, inverting_a_singular_general_affine_transform_is_a_severe_error)
{
    TRANSFORM_s* t = make(shear_xy);
    t->rotation_matrix[8] = 0.0;  // made singular behind the constructor's back
    EXPECT_EQ(raised([&] { GTR_invert_transform(t); }), 0);
    vector p{1, 2, 3};
    EXPECT_EQ(raised([&] { MAT_inverse_transform_point(p, t); }), 0);
    // The capture begins after the first two errors, so the last report it holds comes from the
    // composition with an inverse.
    report_capture capture;
    raised([&] { GTR_compose_inverse(GTR_create_identity(DS_temporary), t); });
    ASSERT_FALSE(capture.all().empty());
    EXPECT_EQ(capture.all().back().error_class, ERR_severe);
}

TEST_F(Transforms, consistency_checks)
{
    // Runs the check under the handler that turns a raised fault into a number, with 0 for no
    // fault. Each node below is spoiled in one respect, so that the expected number belongs to
    // that one rule.
    const auto fault_of = [](TRANSFORM_s* t) {
        return GCH_check_handler("TEST", "consistency_checks", [t] { return GCH_check_transform(t); });
    };
    TRANSFORM_s* identity = GTR_create_identity(DS_temporary);
    EXPECT_EQ(fault_of(identity), 0);

    TRANSFORM_s* off = GTR_create_identity(DS_temporary);
    off->rotation_matrix[1] = 2e-14;
    EXPECT_EQ(fault_of(off), 154) << "not the identity";

    const double half[9] = {0.5, 0, 0, 0, 1, 0, 0, 0, 1};
    TRANSFORM_s* general = make(half);
    ASSERT_EQ(general->flag, 18);
    EXPECT_EQ(fault_of(general), 0) << "determinant 0.5 with bit 16";
    general->flag |= GTR_reflection_bit;
    EXPECT_EQ(fault_of(general), 157) << "a positive determinant with the reflection bit";

    TRANSFORM_s* flagged = GTR_create_identity(DS_temporary);
    // The known bits add up to 31, so 32 lies outside the valid flags.
    flagged->flag = 32;
    EXPECT_EQ(fault_of(flagged), 152);

    TRANSFORM_s* moved = GTR_create_identity(DS_temporary);
    // A length of 1e-10 would be classified as no translation, but a node without bit 1 must hold
    // an exact null vector.
    moved->translation_vector = {0, 1e-10, 0};
    EXPECT_EQ(fault_of(moved), 155);

    TRANSFORM_s* scaled = GTR_create_identity(DS_temporary);
    scaled->scale = 2.0;
    EXPECT_EQ(fault_of(scaled), 156);

    TRANSFORM_s* skewed = make(quarter_turn_z);
    // The first row now has length sqrt(1.01), about 1.005. Unit rows are required here because
    // the general affine bit is clear; the matrix with 0.5 on its diagonal passes above because
    // that bit is set.
    skewed->rotation_matrix[0] = 0.1;
    EXPECT_EQ(fault_of(skewed), 4) << "the first row that is not a unit vector";

    TRANSFORM_s* projective = GTR_create_identity(DS_temporary);
    projective->perspective_vector = {0, 0, 1};
    EXPECT_EQ(fault_of(projective), 158) << "a perspective part is not a plain transform";
    EXPECT_EQ(GCH_check_handler("TEST", "consistency_checks",
                                [projective] { return GCH_check_perspective_transform(projective); }),
              0);
}

}  // namespace

namespace {

// Scale -1 gets flag 4 without the reflection bit, since that bit follows the determinant of the
// matrix and not the sign of the scale. Perspective has no bit at all: its flag is 0 like that of
// the identity, so the flag alone cannot decide whether a transform is rigid.
TEST_F(Transforms, rigid_transforms_have_no_scale_reflection_shear_or_perspective)
{
    double column_of_two[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    struct {
        const char* name;
        const double* r;
        vector t;
        double s;
        bool perspective;
        int flag;
        bool rigid;
    } cases[] = {
        {"identity", identity_matrix, {0, 0, 0}, 1.0, false, 0, true},
        {"translation by 1e-6", identity_matrix, {1e-6, 0, 0}, 1.0, false, 1, true},
        {"translation by 1e-9, below the resolution", identity_matrix, {1e-9, 0, 0}, 1.0, false, 0, true},
        {"quarter turn with a translation", quarter_turn_z, {0, 0, 1}, 1.0, false, 3, true},
        {"mirror in x = 0", mirror_x, {0, 0, 0}, 1.0, false, 10, false},
        {"a column of length 2", column_of_two, {0, 0, 0}, 1.0, false, 18, false},
        {"scale 2", identity_matrix, {0, 0, 0}, 2.0, false, 4, false},
        {"scale -1", identity_matrix, {0, 0, 0}, -1.0, false, 4, false},
        {"perspective", identity_matrix, {0, 0, 0}, 1.0, true, 0, false},
    };
    for (const auto& c : cases) {
        TRANSFORM_s* t = make(c.r, c.t, c.s);
        ASSERT_NE(t, nullptr) << c.name;
        if (c.perspective) t->perspective_vector = {0, 0, 0.5};
        EXPECT_EQ(GTR_classify_transform(t), c.flag) << c.name;
        EXPECT_EQ(GTR_transform_is_rigid(t), c.rigid) << c.name;
    }
}

}  // namespace
