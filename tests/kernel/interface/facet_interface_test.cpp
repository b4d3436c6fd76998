// The facet interface: the checks of the options and of the arguments
// against the model, the error each refusal returns, the conversion of the
// options into the faceter's control record, and the view callbacks. A call
// that passes every check reaches the faceter itself.
#include "gmu_test_session.h"

#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using gmu_test::last_error;
using gmu_test::test_call;

// Both the largest angle the option checks accept and the value to which the conversion caps
// larger ones.
constexpr double half_pi = 1.5707963267948966;

// The options the translator passes.
GM_facet_options translator_options()
{
    // This is the baseline for most tests: each changes a field or two of it. The three angle
    // tolerances are switched on and the distance tolerances are left to the defaults, so a case
    // about a distance or a width has to set the use flag together with the value.
    GM_facet_options o;
    o.shape = 20502;
    o.match = 20522;
    o.view_dependence = 20540;
    o.view_test = 20560;
    o.max_facet_sides = 3;
    o.use_tol1_angle = 1;
    o.tol1_angle = 0.27;
    o.use_tol2_angle = 1;
    o.tol2_angle = 0.27;
    o.use_tol3_angle = 1;
    o.tol3_angle = 0.27;
    for (int table : {0, 2, 3, 4, 6, 7, 11}) o.choice.tables[table] = 1;
    return o;
}

GM_facet_options version_zero()
{
    // Apart from the version these are plain defaults, for the case in which the call must refuse
    // the options themselves.
    GM_facet_options o;
    o.o_t_version = 0;
    return o;
}

// The node comes with no fields filled in here, so a caller sets whatever its test relies on.
int new_tag(int type)
{
    return DS_tag_of_node(DS_alloc_node(type, 0, DS_permanent, nullptr));
}

// A body of the given body type with one face, and a transform.
struct model {
    int body;
    int face;
    // Differs from `body` in its body_type alone, 6 against 1, which is what gets it refused when
    // matching is asked for.
    int general_body;
    int transform;
    int perspective_transform;
};

// Needs a running session, since it allocates nodes. Nothing links the face to either body: the
// tests of accepted calls rely on the face lying in no body.
model make_model()
{
    model m{};
    m.body = new_tag(BODY_nt);
    reinterpret_cast<BODY_s*>(DS_node_of_tag(m.body))->body_type = 1;
    m.general_body = new_tag(BODY_nt);
    reinterpret_cast<BODY_s*>(DS_node_of_tag(m.general_body))->body_type = 6;
    m.face = new_tag(FACE_nt);
    m.transform = new_tag(TRANSFORM_nt);
    m.perspective_transform = new_tag(TRANSFORM_nt);
    // A perspective vector that is not zero is all that sets this transform apart from the plain
    // one.
    reinterpret_cast<TRANSFORM_s*>(DS_node_of_tag(m.perspective_transform))->perspective_vector = {0, 0, 0.5};
    return m;
}

// Keeps one set of nodes for the whole suite and gives each test a copy of their tags. Changing
// `m` in a test stays local to it, but changing the nodes behind the tags would be seen by the
// tests that follow.
class FacetInterface : public gmu_test::Session {
protected:
    // One model for the suite, made in the suite's own session.
    static void SetUpTestSuite()
    {
        // SetUpTestSuite runs before the first SetUp, so the session has to be started here or
        // make_model would have none to allocate in.
        gmu_test::start_session_once();
        shared = make_model();
    }
    void SetUp() override
    {
        // The base fixture's preparation comes first, before the test touches the model.
        gmu_test::Session::SetUp();
        m = shared;
    }
    static model shared;
    model m{};
};
model FacetInterface::shared{};

// ---------------------------------------------------------------------------
// Option checks
// ---------------------------------------------------------------------------

template <class Options>
GM_ERROR_code_t option_refusal(const Options& options)
{
    // Stays at -1 if the lambda is never run, which matches no expected code.
    GM_ERROR_code_t code = -1;
    EXPECT_EQ(test_call("GM_TEST_options", false, [&]() -> GM_ERROR_code_t {
                  bool passed;
                  // The two checks take different option types, so the choice is made at compile
                  // time; an ordinary `if` would have to compile both calls for both types. The 5
                  // is the argument number that the call tests below expect for bad options.
                  if constexpr (std::is_same_v<Options, GM_facet_options>) {
                      passed = GMU__check_facet_request(options, 5);
                  } else {
                      passed = GMU__check_render_request(options, 5);
                  }
                  // The check answers just yes or no and leaves its code as a deferred error,
                  // which is picked up while still inside the call. The lambda itself returns 0,
                  // so test_call is expected to succeed even when the options are refused.
                  code = passed ? 0 : GMU_error_deferred_code();
                  return 0;
              }),
              0);
    return code;
}

// `change` is applied to options that pass as they stand, which the first case confirms, so a
// refusal can be put down to the change.
struct option_case {
    const char* name;
    std::function<void(GM_facet_options&)> change;
    GM_ERROR_code_t code;
};

TEST_F(FacetInterface, OptionChecksRefuseEachFaultWithItsCode)
{
    // A lambda cannot capture the fixture's member by name, so the tag is copied into a local
    // first.
    const int face = m.face;
    const option_case cases[] = {
        {"the translator's options pass", [](GM_facet_options&) {}, 0},
        {"options version 2", [](GM_facet_options& o) { o.o_t_version = 2; }, GM_ERROR_o_t_version_incorrect},
        {"shape 20503", [](GM_facet_options& o) { o.shape = 20503; }, GM_ERROR_field_of_wrong_type},
        {"match 20519", [](GM_facet_options& o) { o.match = 20519; }, GM_ERROR_field_of_wrong_type},
        {"view dependence 20542", [](GM_facet_options& o) { o.view_dependence = 20542; }, GM_ERROR_field_of_wrong_type},
        {"view test 20559", [](GM_facet_options& o) { o.view_test = 20559; }, GM_ERROR_field_of_wrong_type},
        {"negative loop count", [](GM_facet_options& o) { o.n_loops = -1; }, GM_ERROR_nitems_lt_0},
        {"a loop tag naming a face",
         [face](GM_facet_options& o) {
             // Static because the options keep just a pointer to the array, which is read after
             // this lambda has returned.
             static int loops[1];
             loops[0] = face;
             o.n_loops = 1;
             o.loops = loops;
         },
         GM_ERROR_wrong_entity},
        {"two facet sides", [](GM_facet_options& o) { o.max_facet_sides = 2; }, GM_ERROR_lt_3_sides},
        {"a use flag of 2", [](GM_facet_options& o) { o.use_tol3_dist = 2; }, GM_ERROR_not_a_logical},
        {"an unused value is not checked", [](GM_facet_options& o) { o.tol2_dist = -5; }, 0},
        {"first-group angle 2.0", [](GM_facet_options& o) { o.tol1_angle = 2.0; }, GM_ERROR_bad_tolerance},
        {"angle of exactly pi/2", [](GM_facet_options& o) { o.tol1_angle = half_pi; }, 0},
        {"angle below the angular precision", [](GM_facet_options& o) { o.tol2_angle = 1e-12; }, GM_ERROR_bad_tolerance},
        {"first-group distance 1e-9",
         [](GM_facet_options& o) {
             // The flag brings the value into the check. Without one a value is passed over, as
             // the case with tol2_dist at -5 shows.
             o.use_tol1_dist = 1;
             o.tol1_dist = 1e-9;
         },
         GM_ERROR_bad_tolerance},
        {"chord length of exactly the linear precision",
         [](GM_facet_options& o) {
             // The bound is exclusive: exactly 1e-8 is refused. The angle bound of pi/2 is
             // inclusive, so exactly that value passes.
             o.use_tol2_dist = 1;
             o.tol2_dist = 1e-8;
         },
         GM_ERROR_bad_tolerance},
        {"view distance 1e-3",
         [](GM_facet_options& o) {
             o.use_view_dist = 1;
             o.view_dist = 1e-3;
         },
         0},
        {"minimum width just below zero",
         [](GM_facet_options& o) {
             // The minimum width has a margin of the linear precision below zero: -0.5e-8 lies
             // within 1e-8 of zero and passes, while -2e-8 in the next case does not.
             o.use_min_width = 1;
             o.min_width = -0.5e-8;
         },
         0},
        {"minimum width well below zero",
         [](GM_facet_options& o) {
             o.use_min_width = 1;
             o.min_width = -2e-8;
         },
         GM_ERROR_distance_too_small},
        {"maximum width of the linear precision",
         [](GM_facet_options& o) {
             o.use_max_width = 1;
             o.max_width = 1e-8;
         },
         GM_ERROR_distance_too_small},
        {"choice version 0", [](GM_facet_options& o) { o.choice.o_t_version = 0; }, GM_ERROR_o_t_version_incorrect},
        {"choice flag 2", [](GM_facet_options& o) { o.choice.tables[15] = 2; }, GM_ERROR_not_a_logical},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.name);
        // New options for each case, so that no change carries over into the next.
        GM_facet_options o = translator_options();
        c.change(o);
        EXPECT_EQ(option_refusal(o), c.code);
    }
}

TEST_F(FacetInterface, RenderChoiceChecks)
{
    struct render_case {
        const char* name;
        std::function<void(GM_facet_render_choice&)> change;
        GM_ERROR_code_t code;
    };
    const render_case cases[] = {
        {"defaults pass", [](GM_facet_render_choice&) {}, 0},
        {"version 3", [](GM_facet_render_choice& c) { c.o_t_version = 3; }, GM_ERROR_o_t_version_incorrect},
        {"parameters 20624", [](GM_facet_render_choice& c) { c.parameters_token = 20624; }, GM_ERROR_field_of_wrong_type},
        {"option 20662", [](GM_facet_render_choice& c) { c.option_token = 20662; }, GM_ERROR_field_of_wrong_type},
        {"option value 1",
         [](GM_facet_render_choice& c) {
             // Together with the next case this marks the boundary under token 20661: 1 is refused
             // and 2 is accepted.
             c.option_token = 20661;
             c.option_value = 1;
         },
         GM_ERROR_bad_value},
        {"option value 2",
         [](GM_facet_render_choice& c) {
             c.option_token = 20661;
             c.option_value = 2;
         },
         0},
    };
    for (const render_case& c : cases) {
        SCOPED_TRACE(c.name);
        GM_facet_render_options o;
        // Set before the change is applied, so that the choice is the part of the record that
        // varies between the cases.
        o.match = 20522;
        c.change(o.choice);
        EXPECT_EQ(option_refusal(o), c.code);
    }
}

// ---------------------------------------------------------------------------
// The call's refusals
// ---------------------------------------------------------------------------

TEST_F(FacetInterface, CallRefusalsNameTheArgumentAndEntry)
{
    struct call_case {
        const char* name;
        std::vector<int> topols;
        std::vector<int> transforms;  // empty: none given
        GM_facet_options options;
        // Sends a null pointer in place of `options`, which then play no part in the case.
        bool null_options;
        GM_ERROR_code_t code;
        int argument;
        // The position in the array, counted from 0, or -1 when the error concerns no single
        // entry.
        int index;
    };
    // Neither setting is at fault alone: it is match 20522 together with view test 20561 that is
    // refused, and the code is reported against the options as a whole.
    GM_facet_options view_tested = translator_options();
    view_tested.view_test = 20561;
    // For the repeats the index is that of the first entry which has a later twin, not of the
    // twin. In general body, body, face, face, body the answer is 1: the body at 1 comes again at
    // 4, and that counts before the face at 2, although the pair of faces closes sooner. A face at
    // 1, 2 and 3 gives 1 as well.
    const call_case cases[] = {
        {"null options", {m.face}, {}, {}, true, GM_ERROR_null_arg_address, 5, -1},
        {"the same face twice", {m.face, m.body, m.face}, {}, translator_options(), false,
         GM_ERROR_duplicate_array_item, 2, 0},
        // The entry named is the first that appears again later, whatever
        // the order of the tags themselves.
        {"two faces repeated, face first", {m.face, m.body, m.body, m.face}, {}, translator_options(), false,
         GM_ERROR_duplicate_array_item, 2, 0},
        {"two faces repeated, body first", {m.body, m.face, m.face, m.body}, {}, translator_options(), false,
         GM_ERROR_duplicate_array_item, 2, 0},
        {"a repeat after a unique entry", {m.general_body, m.face, m.body, m.face}, {}, translator_options(),
         false, GM_ERROR_duplicate_array_item, 2, 1},
        {"a later pair before a later first", {m.general_body, m.body, m.face, m.face, m.body}, {},
         translator_options(), false, GM_ERROR_duplicate_array_item, 2, 1},
        {"three times", {m.body, m.face, m.face, m.face}, {}, translator_options(), false,
         GM_ERROR_duplicate_array_item, 2, 1},
        {"a transform with perspective", {m.face, m.body}, {m.transform, m.perspective_transform},
         translator_options(), false, GM_ERROR_bad_component, 3, 1},
        {"a general body with matching", {m.body, m.general_body}, {}, translator_options(), false,
         GM_ERROR_general_body, 5, 1},
        {"matching with the view test", {m.body}, {}, view_tested, false, GM_ERROR_field_of_wrong_type, 5, -1},
        {"a transform among the topology", {m.body, m.transform}, {}, translator_options(), false,
         GM_ERROR_wrong_entity, 2, 1},
        {"bad options", {m.body}, {}, version_zero(), false,
         GM_ERROR_o_t_version_incorrect, 5, -1},
    };
    for (const call_case& c : cases) {
        SCOPED_TRACE(c.name);
        GM_facet_tables tables;
        // An empty list of transforms is passed as null, meaning none. A list that is given needs
        // one entry for each topology entry, because the call receives a single count for both.
        const GM_ERROR_code_t code =
            GM_TOPOL_facet(static_cast<int>(c.topols.size()), c.topols.data(),
                           c.transforms.empty() ? nullptr : c.transforms.data(), 0,
                           c.null_options ? nullptr : &c.options, &tables);
        EXPECT_EQ(code, c.code);
        const GM_ERROR_sf error = last_error();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.severity, GM_ERROR_mild);
        EXPECT_EQ(error.argument_number, c.argument);
        EXPECT_EQ(error.argument_index, c.index);
        EXPECT_STREQ(error.function, "GM_TOPOL_facet");
        // A refusal must unwind completely. A call depth left above 0 or temporary memory still
        // held would carry over into the next case of the loop.
        EXPECT_EQ(GMU_call_depth(), 0);
        EXPECT_TRUE(temporary_memory_empty());
    }
}

TEST_F(FacetInterface, NullOptionsAreRefusedWithCheckingOff)
{
    // With the first flag off, argument checks are skipped, so the refusal has to come from a test
    // that does not depend on it.
    GMU_set_call_flags(false, false, false);
    GM_facet_tables tables;
    EXPECT_EQ(GM_TOPOL_facet(1, &m.face, nullptr, 0, nullptr, &tables), GM_ERROR_null_arg_address);
    EXPECT_EQ(last_error().argument_number, 5);
}

// Null options are refused before the frame looks for a session, so a call
// made while no session runs is told of its options first.
TEST_F(FacetInterface, NullOptionsAreRefusedBeforeTheStartedCheck)
{
    GMU_set_modeller_started(false);
    GM_facet_tables tables;
    const GM_ERROR_code_t code = GM_TOPOL_facet(1, &m.face, nullptr, 0, nullptr, &tables);
    // Restored before the first expectation and before last_error makes its own call, so the
    // session counts as running again whatever the outcome.
    GMU_set_modeller_started(true);
    EXPECT_EQ(code, GM_ERROR_null_arg_address);
    const GM_ERROR_sf error = last_error();
    EXPECT_EQ(error.argument_number, 5);
    EXPECT_STREQ(error.argument_name, "options");
    EXPECT_STREQ(error.function, "GM_TOPOL_facet");
    EXPECT_EQ(GMU_call_depth(), 0);
}

// The newest kernel report of `routine` among those the thread still keeps.
bool reported_by(const char* routine, int code)
{
    // 0 is the newest record and negative numbers go back in time, down to the size of the ring.
    for (int n = 0; n > -ERR_ring_size; --n) {
        ERR_record record;
        ERR_ask_nth_error(&record, n);
        // The newest record of the routine decides, and older ones are not consulted. If its last
        // report has code 7 and an earlier one code 5, asking for 5 gives false. False also covers
        // a routine with no record at all, so a caller cannot tell the two apart.
        if (std::string(record.routine) == routine) return record.code == code;
    }
    return false;
}

TEST_F(FacetInterface, AcceptedCallsReachTheFaceter)
{
    const GM_facet_options options = translator_options();
    const int transforms[2] = {m.transform, m.transform};
    // The same list without transforms is refused as a duplicate in the table of refusals. Here
    // both entries even have the same transform, and the call still accepts them.
    const int same_twice[2] = {m.face, m.face};
    GM_facet_options with_notes = options;
    // Asks for the notes as well, so that the empty facet_notes checked below belongs to a table
    // that was requested.
    with_notes.choice.tables[15] = 1;
    GM_facet_tables tables;
    // Listed twice, each with its transform, the face is not a repeat. The
    // face lies in no body, so the driver makes no item of it: the call runs
    // through the output tables and returns them empty.
    const GM_ERROR_code_t code = GM_TOPOL_facet(2, same_twice, transforms, 0, &with_notes, &tables);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tables.n_facets, 0);
    EXPECT_EQ(tables.facet_notes.length, 0);
    EXPECT_FALSE(reported_by("FCT_init_output_tables", ERR_code_not_available));
    EXPECT_EQ(GMU_call_depth(), 0);
    EXPECT_TRUE(temporary_memory_empty());

    GM_facet_render_options render;
    render.match = 20521;
    ERR_init();
    const GM_ERROR_code_t rendered = GM_TOPOL_render_facet(1, &m.body, nullptr, 0, &render);
    // Graphical output on: the body's segment takes its box and goes on to
    // the graphical output of the body.
    EXPECT_FALSE(reported_by("FCT_box_for_segment", ERR_code_not_available));
    // Read to give the failure message below the routine and code of the newest report; it decides
    // nothing.
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_EQ(rendered, 0) << "the render failed: " << last.routine << " raised code " << last.code;
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

FCT_control control_of(const GM_facet_options& options, REN_view_record** view_out = nullptr)
{
    FCT_control control;
    // Static because the conversion may leave `view` pointing here and the caller can receive that
    // pointer through view_out. The next call of this function uses the same storage again, so a
    // returned view is good only until then.
    static REN_view_record storage;
    REN_view_record* view = &storage;
    EXPECT_EQ(test_call("GM_TEST_convert", true, [&]() -> GM_ERROR_code_t {
                  // The conversion takes the address of `view` and can set it to null to say that
                  // there is no view. The output flags come from a second function that fills in
                  // the same control record, so both calls are needed for a complete one.
                  GMU__facet_control_from_options(options, nullptr, &view, &control);
                  GMU__facet_output_flags(options.choice, &control);
                  return 0;
              }),
              0);
    if (view_out != nullptr) *view_out = view;
    return control;
}

TEST_F(FacetInterface, TranslatorOptionsGiveAMatchingRunWithoutView)
{
    REN_view_record* view = nullptr;
    const FCT_control c = control_of(translator_options(), &view);
    // The record was offered, and the conversion answered with null: view dependence 20540 calls
    // for no view.
    EXPECT_EQ(view, nullptr);
    EXPECT_FALSE(c.view_callbacks_set);
    EXPECT_EQ(c.view_callbacks, nullptr);
    EXPECT_TRUE(c.shell_threads);
    EXPECT_FALSE(c.no_net_refinement);
    EXPECT_FALSE(c.refine_for_curve_trim);
    EXPECT_TRUE(c.convex_facets);
    EXPECT_FALSE(c.holes_allowed);
    EXPECT_FALSE(c.cull_by_view);
    EXPECT_TRUE(c.max_sides_set);
    EXPECT_EQ(c.max_sides, 3);
    EXPECT_TRUE(c.edge_tolerances_set);
    // The three tolerance groups go to different users: the first to edges, the second to
    // surfaces, and the third to the flatness of facets.
    EXPECT_EQ(c.edge_max_angle, 0.27);
    // Zero because the translator sets no use flag for this distance; the angle of the same group
    // is enough to mark the group as set.
    EXPECT_EQ(c.edge_chord_tolerance, 0.0);
    EXPECT_TRUE(c.surface_tolerances_set);
    EXPECT_EQ(c.surface_angle_tolerance, 0.27);
    EXPECT_TRUE(c.facet_flatness_set);
    EXPECT_EQ(c.facet_flatness_ratio, 0.27);
    EXPECT_EQ(c.max_facet_width, 0.0);
    EXPECT_FALSE(c.min_width_set);
    EXPECT_TRUE(c.want_normals);
    EXPECT_FALSE(c.want_parameters);
    EXPECT_FALSE(c.want_derivatives);
    EXPECT_FALSE(c.want_edge_tags);
    EXPECT_FALSE(c.want_strips);
}

// The conversion does not refuse, it moves values into range. Two facet sides, which the option
// checks reject, become three here, so the function gives usable limits even for options that were
// not checked.
TEST_F(FacetInterface, ConversionBoundsEachValue)
{
    struct conversion_case {
        const char* name;
        std::function<void(GM_facet_options&)> change;
        // Reads one result out of the record as a double, so that lengths, counts and flags can
        // share one table.
        std::function<double(const FCT_control&)> field;
        double expected;
    };
    auto max_width = [](const FCT_control& c) { return c.max_facet_width; };
    auto min_width = [](const FCT_control& c) { return c.min_facet_width; };
    auto tol1_dist = [](const FCT_control& c) { return c.edge_chord_tolerance; };
    auto tol1_angle = [](const FCT_control& c) { return c.edge_max_angle; };
    // Turns a pointer to a bool member into a reader that gives 1 or 0.
    auto flag = [](bool FCT_control::*member) {
        return [member](const FCT_control& c) { return c.*member ? 1.0 : 0.0; };
    };
    // Width limits that are too small go to different floors: a maximum of 1e-9 becomes 2e-8, and
    // a minimum of 0.5e-8 becomes 1e-8. A negative width becomes 0, yet the minimum keeps its flag
    // set. Small values in the first two tolerance groups rise to 2e-6, while a third-group
    // distance of 1e-12 passes unchanged.
    const conversion_case cases[] = {
        {"two facet sides become three", [](GM_facet_options& o) { o.max_facet_sides = 2; },
         [](const FCT_control& c) { return double(c.max_sides); }, 3},
        {"a tiny maximum width becomes twice the precision",
         [](GM_facet_options& o) { o.use_max_width = 1; o.max_width = 1e-9; }, max_width, 2e-8},
        {"a negative maximum width is none",
         [](GM_facet_options& o) { o.use_max_width = 1; o.max_width = -1; }, max_width, 0},
        {"an unused maximum width is none", [](GM_facet_options& o) { o.max_width = 0.5; }, max_width, 0},
        {"a maximum width is taken", [](GM_facet_options& o) { o.use_max_width = 1; o.max_width = 0.5; },
         max_width, 0.5},
        {"a negative minimum width is zero",
         [](GM_facet_options& o) { o.use_min_width = 1; o.min_width = -1; }, min_width, 0},
        {"the minimum width flag is kept with it",
         [](GM_facet_options& o) { o.use_min_width = 1; o.min_width = -1; }, flag(&FCT_control::min_width_set), 1},
        {"a tiny minimum width becomes the precision",
         [](GM_facet_options& o) { o.use_min_width = 1; o.min_width = 0.5e-8; }, min_width, 1e-8},
        {"a small first-group distance becomes 2e-6",
         [](GM_facet_options& o) { o.use_tol1_dist = 1; o.tol1_dist = 1e-7; }, tol1_dist, 2e-6},
        {"a negative first-group distance is zero",
         [](GM_facet_options& o) { o.use_tol1_dist = 1; o.tol1_dist = -1; }, tol1_dist, 0},
        {"a first-group angle is capped at pi/2", [](GM_facet_options& o) { o.tol1_angle = 3; }, tol1_angle, half_pi},
        {"a small first-group angle becomes 2e-6", [](GM_facet_options& o) { o.tol1_angle = 1e-7; }, tol1_angle, 2e-6},
        {"a small chord length becomes 2e-6",
         [](GM_facet_options& o) { o.use_tol2_dist = 1; o.tol2_dist = 1e-9; },
         [](const FCT_control& c) { return c.surface_distance_tolerance; }, 2e-6},
        {"third-group values are taken unbounded",
         [](GM_facet_options& o) { o.use_tol3_dist = 1; o.tol3_dist = 1e-12; },
         [](const FCT_control& c) { return c.facet_flatness_distance; }, 1e-12},
        {"no first-group flag leaves the group unused",
         [](GM_facet_options& o) { o.use_tol1_angle = 0; }, flag(&FCT_control::edge_tolerances_set), 0},
        {"match 20520 skips refinement", [](GM_facet_options& o) { o.match = 20520; },
         flag(&FCT_control::no_net_refinement), 1},
        {"match 20523 skips refinement", [](GM_facet_options& o) { o.match = 20523; },
         flag(&FCT_control::no_net_refinement), 1},
        {"match 20523 is the last match", [](GM_facet_options& o) { o.match = 20523; },
         flag(&FCT_control::refine_for_curve_trim), 1},
        {"shape 20500 sets the second shape byte", [](GM_facet_options& o) { o.shape = 20500; },
         flag(&FCT_control::holes_allowed), 1},
        {"shape 20501 sets neither shape byte", [](GM_facet_options& o) { o.shape = 20501; },
         [](const FCT_control& c) { return double(c.convex_facets + c.holes_allowed); }, 0},
        {"table 8 asks for parameters", [](GM_facet_options& o) { o.choice.tables[8] = 1; },
         flag(&FCT_control::want_parameters), 1},
        {"table 9 asks for first derivatives",
         [](GM_facet_options& o) { o.choice.tables[9] = 1; },
         [](const FCT_control& c) { return c.want_derivatives ? double(c.derivative_level) : 0.0; }, 1},
        {"table 10 asks for second derivatives",
         [](GM_facet_options& o) { o.choice.tables[10] = 1; },
         [](const FCT_control& c) { return c.want_derivatives && c.want_parameters ? double(c.derivative_level) : 0.0; }, 2},
        {"no derivative table keeps first order for the vertex rows",
         [](GM_facet_options& o) { o.choice.tables[8] = 1; },
         [](const FCT_control& c) { return c.want_derivatives ? -1.0 : double(c.derivative_level); }, 1},
        {"table 13 asks for the extra table", [](GM_facet_options& o) { o.choice.tables[13] = 1; },
         flag(&FCT_control::want_edge_tags), 1},
    };
    for (const conversion_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the translator's options, so a flag such as use_tol1_angle
        // is already on unless the case clears it.
        GM_facet_options o = translator_options();
        c.change(o);
        EXPECT_DOUBLE_EQ(c.field(control_of(o)), c.expected);
    }
}

TEST_F(FacetInterface, RenderChoiceSetsTheOutputBytes)
{
    struct render_flags_case {
        int normals, parameters, extra, option, value;
        bool want_normals, want_parameters, want_derivatives;
        int order;
        bool want_extra;
        int option_flag, option_value;
    };
    // The first row gives an option value of 9 with token 20660 and expects 0: the value is taken
    // over with token 20661 alone, as in the second row, where 4 comes through.
    const render_flags_case cases[] = {
        {20600, 20620, 20640, 20660, 9, false, false, false, 1, false, 0, 0},
        {20601, 20621, 20641, 20661, 4, true, true, false, 1, true, 1, 4},
        {20600, 20622, 20640, 20660, 0, false, true, true, 1, false, 0, 0},
        {20600, 20623, 20640, 20660, 0, false, true, true, 2, false, 0, 0},
    };
    for (const render_flags_case& c : cases) {
        SCOPED_TRACE(c.parameters);
        // Filled by position with the version first, so the order here must follow the order of
        // the fields in the structure.
        const GM_facet_render_choice choice{1, c.normals, c.parameters, c.extra, c.option, c.value};
        FCT_control control;
        GMU__render_output_flags(choice, &control);
        EXPECT_EQ(control.want_normals, c.want_normals);
        EXPECT_EQ(control.want_parameters, c.want_parameters);
        EXPECT_EQ(control.want_derivatives, c.want_derivatives);
        // The order column means something just for the rows that want derivatives; the others
        // have a placeholder there, and the test after this one covers their level.
        if (c.want_derivatives) {
            EXPECT_EQ(control.derivative_level, c.order);
        }
        EXPECT_EQ(control.want_edge_tags, c.want_extra);
        EXPECT_EQ(control.want_strips, c.option_flag);
        EXPECT_EQ(control.max_strip_facets, c.option_value);
    }
}

TEST_F(FacetInterface, RenderParametersTokenGivesTheDerivativeLevel)
{
    struct render_level_case {
        int parameters;
        int level;
    };
    const render_level_case cases[] = {
        {20620, 0},
        {20621, 0},
        {20622, 1},
        {20623, 2},
    };
    for (const render_level_case& c : cases) {
        SCOPED_TRACE(c.parameters);
        const GM_facet_render_choice choice{1, 20600, c.parameters, 20640, 20660, 0};
        FCT_control control;
        // A value that no case expects. Two cases want level 0, and without this start they could
        // not show that the function writes the level itself.
        control.derivative_level = 7;
        GMU__render_output_flags(choice, &control);
        EXPECT_EQ(control.derivative_level, c.level);
    }
}

TEST_F(FacetInterface, ChoiceFlagsAreZeroOrOne)
{
    GM_facet_choice choice;
    choice.tables[3] = 1;
    choice.tables[11] = 1;
    // Left without values on purpose of the check below: the function has to write every entry,
    // the zeros as well as the ones.
    int flags[GM_facet_n_tables];
    GMU__facet_choice_flags(flags, choice);
    for (int i = 0; i < GM_facet_n_tables; ++i) EXPECT_EQ(flags[i], i == 3 || i == 11 ? 1 : 0) << i;
}

// ---------------------------------------------------------------------------
// View callbacks
// ---------------------------------------------------------------------------

TEST_F(FacetInterface, ViewSplitTest)
{
    // Taken from the kernel, so the second case stays at half the precision on either side of zero
    // whatever the precision is.
    const double tol = RES_linear();
    const vector origin{0, 0, 0};
    const vector far_point{1, 0, 0};
    const vector up{0, 0, 1};
    // A unit vector 0.3 radians away from `up`, which lets the angle limits of 0.1 and 0.5 in the
    // cases fall on either side of it.
    const vector tilted{0, std::sin(0.3), std::cos(0.3)};
    struct split_case {
        const char* name;
        double first, second, distance, angle;
        const vector* second_point;
        const vector* second_normal;
        int expected;
    };
    // 1 means split and 2 means no split. The two points are 1 apart and the normals 0.3 radians.
    // Signs 1 and -1 with limits 0.5 and 0.1 give a split, because both separations exceed their
    // limits. Raising the distance limit to 2.0, or the angle limit to 0.5, is enough to prevent
    // it.
    const split_case cases[] = {
        {"both in front: no split", 1, 2, 0, 0, &far_point, &tilted, 2},
        {"both within the precision of zero: no split", tol / 2, -tol / 2, 0, 0, &far_point, &tilted, 2},
        {"across the silhouette, normals apart: split", 1, -1, 0.5, 0.1, &far_point, &tilted, 1},
        {"across, but the points are close: no split", 1, -1, 2.0, 0.1, &far_point, &tilted, 2},
        {"across, normals within the angle: no split", 1, -1, 0.5, 0.5, &far_point, &tilted, 2},
        {"one on the silhouette, one behind: split", 0, -1, 0.5, 0.1, &far_point, &tilted, 1},
        {"same normal: no split", 1, -1, 0.5, 0.1, &far_point, &up, 2},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GMU__view_split_test(c.first, c.second, c.distance, c.angle, &origin, c.second_point,
                                       &up, c.second_normal),
                  c.expected);
    }
    const vector direction{1, 2, 3};
    // 1*1 + (-1)*2 + 2*3 = 5, exact in floating point, so plain equality will do.
    EXPECT_EQ(GMU__view_dot(1, -1, 2, &direction), 5.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Loops listed in the options
// ---------------------------------------------------------------------------

TEST_F(FacetInterface, ListedLoopsThatAreNotOuterLoopsAreMarked)
{
    constexpr int loop_mark_ephemeral = 93;
    auto permanent = [](int type) { return DS_alloc_node(type, 0, DS_permanent, nullptr); };
    // The plane's normal is +z and the face's sense is '+', so the face looks along +z. That fixes
    // which way round a loop has to run to be an outer one.
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    auto* face = reinterpret_cast<FACE_s*>(permanent(FACE_nt));
    face->surface = plane;
    face->sense = '+';
    // A ring loop on a circle about the z axis, running with `normal`.
    auto ring = [&](vector normal, double radius) {
        auto* loop = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
        auto* edge = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
        auto* h = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
        auto* partner = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
        // The circle's normal sets the direction of travel: seen from +z, the ring runs
        // anticlockwise for a normal of +z and clockwise for -z.
        edge->curve = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, normal, radius, DS_permanent, {1, 0, 0}));
        edge->halfedge = h;
        h->edge = partner->edge = edge;
        // The partner completes the edge's pair with the opposite sense but is put in no loop, so
        // the face has loops on this one side only.
        h->other = partner, partner->other = h;
        h->sense = '+', partner->sense = '-';
        // A ring has a single halfedge, which is its own successor and predecessor.
        h->forward = h->backward = h;
        h->loop = loop;
        loop->halfedge = h;
        loop->face = face;
        // Adds the new loop at the head of the face's list, so after both calls the hole comes
        // first and the outer loop second. The links must be set in this order, or the earlier
        // loop would be lost.
        loop->next = face->loop;
        face->loop = loop;
        return loop;
    };
    LOOP_s* outer = ring({0, 0, 1}, 3.0);
    // Smaller than the outer ring and running the other way round, as the boundary of a hole does.
    LOOP_s* hole = ring({0, 0, -1}, 1.0);
    // The options refer to this array and do not hold the tags themselves, so it has to stay alive
    // through the conversion.
    static int loops[2];
    loops[0] = DS_tag_of_node(reinterpret_cast<node*>(outer));
    loops[1] = DS_tag_of_node(reinterpret_cast<node*>(hole));
    GM_facet_options options = translator_options();
    options.n_loops = 2;
    options.loops = loops;

    // Each starts at the opposite of what is expected, so the test fails if the lambda is never
    // run.
    bool outer_marked = true, hole_marked = false;
    EXPECT_EQ(test_call("GM_TEST_convert", true, [&]() -> GM_ERROR_code_t {
                  FCT_control control;
                  REN_view_record storage;
                  REN_view_record* view = &storage;
                  GMU__facet_control_from_options(options, nullptr, &view, &control);
                  // Looked up inside the call, directly after the conversion that sets the marks.
                  outer_marked = DS_find_ephemeral(outer, loop_mark_ephemeral) != nullptr;
                  hole_marked = DS_find_ephemeral(hole, loop_mark_ephemeral) != nullptr;
                  return 0;
              }),
              0);
    EXPECT_FALSE(outer_marked);
    EXPECT_TRUE(hole_marked);
    // The helper that builds the rings leaves `type` alone, so these letters come from the
    // conversion, which classifies the listed loops on its way: 'P' for the outer one and 'N' for
    // the hole.
    EXPECT_EQ(outer->type, 'P');
    EXPECT_EQ(hole->type, 'N');
}
