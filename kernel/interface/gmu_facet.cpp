// GMU_FACET: the facet interface: `GM_TOPOL_facet` returns facets as tables,
// `GM_TOPOL_render_facet` sends them to graphical output.
//
// A call checks its options, converts them into the faceter's control
// record, hands the bodies and faces with their transforms to the faceting
// driver with the output switched for the call (tables or graphical
// output), and for tables copies the faceter's work lists out
// (gmu_facet_tables.cpp).
//
// Invariants:
//  - the faceter's output switches are restored at the end of every call
//    that switched them, unless a kernel failure unwinds the call;
//  - everything the call allocates but the returned tables is temporary and
//    goes with the call's frame;
//  - the control record gets only the fields the conversion sets; the rest
//    keep their defaults.
#include "kernel/interface/gmu.h"
#include "kernel/interface/gmu_words.h"

#include "kernel/facet/fct.h"
#include "kernel/geometry/qtp.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// Upper limit for the angular tolerances: check_options refuses a larger angle, and group_angle
// cuts one down to it.
constexpr double half_pi = 1.5707963267948966;
constexpr double smallest_tolerance = 2e-6;   // metres or radians
constexpr int body_type_general = 6;
// The identifier under which mark_loops attaches its one-byte mark to a loop.
constexpr int loop_mark_ephemeral = 93;
// Position of the options argument in both calls, counted from 1: the topologies are 2, their
// transforms 3 and the view transform 4.
constexpr int options_argno = 5;

constexpr GM_CLASS_t class_topol = 1002;
constexpr GM_CLASS_t class_transf = 2004;
constexpr GM_CLASS_t class_loop = 5003;

// Both ends are included. The token checks pass the first and last token of an option, so they
// rely on the tokens of one option having consecutive values.
bool in_range(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Records a mild error and returns false, so that a check can end with `return defer(...)`.
// `argindex` is the element of an array argument that is at fault, and -1 when the error concerns
// the argument as a whole.
bool defer(GM_ERROR_code_t code, int argno, int argindex = -1)
{
    GMU_defer_error(code, GM_ERROR_mild, argno, argindex, 0);
    return false;
}

// The class of a loop: 0 for a simple positive loop.
int loop_class(LOOP_s* loop) { return QTP_loop_type(loop, false); }

// ---------------------------------------------------------------------------
// Option checks
// ---------------------------------------------------------------------------

enum class value_kind { min_width, max_width, distance, angle };

// One row of the table in check_options: a tolerance's switch, its value and the rule for the
// value. The switch is kept as given, not turned into a bool, so that a value above 1 can still be
// noticed.
struct use_flag {
    GM_LOGICAL_t use;
    double value;
    value_kind kind;
};

// Zero is allowed for the minimum width alone, and so is a negative value within the linear
// resolution: with a resolution of 1e-8, -5e-9 passes here and control_from_options later makes it
// 0. The maximum width and the distances must exceed the resolution.
bool value_acceptable(double value, value_kind kind)
{
    const double linear = RES_linear();
    switch (kind) {
    case value_kind::min_width:
        return !(value < -linear);
    case value_kind::max_width:
    case value_kind::distance:
        return value > linear;
    case value_kind::angle:
        return value > RES_angular() && value > 0.0 && value <= half_pi;
    }
    return false;
}

// Serves both option structures, which share these field names. The checks stop at the first
// failure, so their order decides which error the caller sees when several fields are bad.
template <class Options>
bool check_options(const Options& o, int argno)
{
    // The version comes first because the other fields have a known meaning only in version 1.
    if (o.o_t_version != 1) return defer(GM_ERROR_o_t_version_incorrect, argno);
    if (!in_range(o.shape, GM_facet_shape_first, GM_facet_shape_last) ||
        !in_range(o.match, GM_facet_match_first, GM_facet_match_last) ||
        !in_range(o.view_dependence, GM_facet_view_dependence_no, GM_facet_view_dependence_yes) ||
        !in_range(o.view_test, GM_facet_view_test_no, GM_facet_view_test_yes)) {
        return defer(GM_ERROR_field_of_wrong_type, argno);
    }
    if (o.n_loops < 0) return defer(GM_ERROR_nitems_lt_0, argno);
    // With no loops the array is not looked at, so `loops` may then be null.
    if (o.n_loops > 0 &&
        !GMU_check_tag_array(o.loops, o.n_loops, LOOP_nt, class_loop, argno, false, false)) {
        return false;
    }
    if (o.max_facet_sides < 3) return defer(GM_ERROR_lt_3_sides, argno);

    // The order in which the flags are checked.
    const use_flag flags[] = {
        {o.use_min_width, o.min_width, value_kind::min_width},
        {o.use_max_width, o.max_width, value_kind::max_width},
        {o.use_tol1_dist, o.tol1_dist, value_kind::distance},
        {o.use_tol1_angle, o.tol1_angle, value_kind::angle},
        {o.use_tol1_dist2, o.tol1_dist2, value_kind::distance},
        {o.use_tol2_dist, o.tol2_dist, value_kind::distance},
        {o.use_tol2_angle, o.tol2_angle, value_kind::angle},
        {o.use_tol3_dist, o.tol3_dist, value_kind::distance},
        {o.use_tol3_angle, o.tol3_angle, value_kind::angle},
        {o.use_view_dist, o.view_dist, value_kind::distance},
        {o.use_view_angle, o.view_angle, value_kind::angle},
    };
    // The value of an unused tolerance is ignored and may hold anything, but its switch must still
    // be 0 or 1.
    for (const use_flag& flag : flags) {
        if (flag.use > 1) return defer(GM_ERROR_not_a_logical, argno);
        if (flag.use == 0 || value_acceptable(flag.value, flag.kind)) continue;
        const bool width = flag.kind == value_kind::min_width || flag.kind == value_kind::max_width;
        return defer(width ? GM_ERROR_distance_too_small : GM_ERROR_bad_tolerance, argno);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

// A first- or second-group distance: 0 unless used and not negative, and
// not below the smallest the faceter works with.
double group_distance(bool use, double value)
{
    // The negated comparison also turns a NaN into 0. Zero stays zero, meaning no tolerance, and
    // only a positive value is raised: 1e-7 becomes 2e-6, while 1e-3 is kept.
    if (!use || !(value >= 0.0)) return 0.0;
    return value > 0.0 && value < smallest_tolerance ? smallest_tolerance : value;
}

// Follows the rules of group_distance, with a cap at a right angle as well: 2.0 becomes about
// 1.5708, 1e-6 becomes 2e-6, and an unused or negative angle gives 0.
double group_angle(bool use, double value)
{
    if (!use || !(value >= 0.0)) return 0.0;
    if (value > half_pi) value = half_pi;
    return value > 0.0 && value < smallest_tolerance ? smallest_tolerance : value;
}

// Attaches a mark to each listed loop that is not a simple positive one. Tags that do not resolve
// to a loop are passed over without an error, since refusing them is the work of check_options.
void mark_loops(const int* loops, int n_loops)
{
    for (int i = 0; i < n_loops; ++i) {
        node* n = DS_node_of_tag(loops[i]);
        if (n == nullptr || DS_node_type(n) != LOOP_nt) continue;
        auto* loop = reinterpret_cast<LOOP_s*>(n);
        if (loop_class(loop) == 0) continue;
        auto* mark = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *mark = 1;
        DS_attach_ephemeral(loop, mark, loop_mark_ephemeral);
    }
}

// `*view` is both input and output. On entry it must point at storage for a view record; on return
// that record is filled in, or `*view` is null when the options ask for neither view dependence
// nor a view test. It must therefore run before the items are built, as they are given the
// resulting view.
template <class Options>
void control_from_options(const Options& o, const TRANSFORM_s* view_transf,
                          REN_view_record** view, FCT_control* control)
{
    // 1. The view.
    if (o.view_dependence == GM_facet_view_dependence_no && o.view_test == GM_facet_view_test_no) {
        *view = nullptr;
    } else {
        REN_view_matrix parts{};
        REN_view_parts(view_transf, &parts);
        REN_view_of_matrix(parts, *view);
    }

    // 2. The option tokens.
    control->no_net_refinement = o.match == GM_facet_match_first || o.match == GM_facet_match_last;
    // The shape token drives two switches: the last token asks for convex facets, the first allows
    // holes, and a token between them sets neither.
    control->convex_facets = o.shape == GM_facet_shape_last;
    control->holes_allowed = o.shape == GM_facet_shape_first;
    control->shell_threads = o.match == GM_facet_match_topol;
    // The last match token sets this switch as well as no_net_refinement above, so the two are not
    // alternatives.
    control->refine_for_curve_trim = o.match == GM_facet_match_last;
    control->cull_by_view = o.view_test == GM_facet_view_test_yes;

    // 3. View-dependent refinement.
    control->view_callbacks_set = false;
    control->view_callbacks = nullptr;
    // The distance is what turns view-dependent refinement on. A view angle given without a view
    // distance has no effect, and neither has a distance without a view.
    if (o.view_dependence == GM_facet_view_dependence_yes && o.use_view_dist != 0 && *view != nullptr) {
        // The record is built in place in memory from DS_alloc and no destructor is run for it, so
        // its fields must not come to need one.
        auto* record = new (DS_alloc(sizeof(GM_facet_view_record), 2, nullptr)) GM_facet_view_record;
        record->view_dist = o.view_dist;
        // An unused angle becomes 0, which is the strictest limit and not the loosest: with 0, the
        // angle condition of GMU__view_split_test holds for any two normals that are not parallel.
        record->view_angle = o.use_view_angle != 0 ? o.view_angle : 0.0;
        record->dot = &GMU__view_dot;
        record->split_test = &GMU__view_split_test;
        // The record gets its own copy of the direction and so does not point into the caller's
        // view storage.
        record->direction = new (DS_alloc(sizeof(vector), 2, nullptr)) vector((*view)->direction);
        control->view_callbacks_set = true;
        control->view_callbacks = record;
    }

    // 4. Sides.
    control->max_sides_set = true;
    // check_options already refuses fewer than three sides, but the conversion can also be called
    // by itself through GMU__facet_control_from_options, so it keeps its own lower limit.
    control->max_sides = o.max_facet_sides < 3 ? 3 : o.max_facet_sides;

    // 5. and 6. Widths.
    const double linear = RES_linear();
    // 0 stands for no maximum width. A positive one is raised to at least twice the linear
    // resolution: with a resolution of 1e-8, a width of 1.5e-8 passes the option check and becomes
    // 2e-8 here.
    double max_width = o.use_max_width != 0 && o.max_width >= 0.0 ? o.max_width : 0.0;
    if (max_width > 0.0 && max_width < 2.0 * linear) max_width = 2.0 * linear;
    control->max_facet_width = max_width;
    // The switch follows the option alone, so it stays on even when the width ends up as 0. A
    // small negative width becomes 0, and a positive one below the linear resolution is raised to
    // it.
    control->min_width_set = o.use_min_width != 0;
    control->min_facet_width = 0.0;
    if (control->min_width_set) {
        double min_width = o.min_width;
        if (min_width < 0.0) min_width = 0.0;
        if (min_width > 0.0 && min_width < linear) min_width = linear;
        control->min_facet_width = min_width;
    }

    // 7. Loops that are not simple positive loops.
    mark_loops(o.loops, o.n_loops);

    // 8. to 10. The three tolerance groups.
    control->edge_tolerances_set = o.use_tol1_dist != 0 || o.use_tol1_dist2 != 0 || o.use_tol1_angle != 0;
    // Any one member turns the whole group on; members that were not chosen are passed as 0. The
    // surface group below works the same way.
    control->edge_chord_tolerance = group_distance(o.use_tol1_dist != 0, o.tol1_dist);
    control->edge_max_chord = group_distance(o.use_tol1_dist2 != 0, o.tol1_dist2);
    control->edge_max_angle = group_angle(o.use_tol1_angle != 0, o.tol1_angle);

    control->surface_tolerances_set = o.use_tol2_dist != 0 || o.use_tol2_angle != 0;
    control->surface_distance_tolerance = group_distance(o.use_tol2_dist != 0, o.tol2_dist);
    control->surface_angle_tolerance = group_angle(o.use_tol2_angle != 0, o.tol2_angle);

    // Unlike the two groups above, the values of this one are passed on as given, with neither the
    // floor of smallest_tolerance nor the cap at a right angle.
    control->facet_flatness_set = o.use_tol3_dist != 0 || o.use_tol3_angle != 0;
    control->facet_flatness_distance = o.use_tol3_dist != 0 ? o.tol3_dist : 0.0;
    control->facet_flatness_ratio = o.use_tol3_angle != 0 ? o.tol3_angle : 0.0;
}

// ---------------------------------------------------------------------------
// Journal forms
// ---------------------------------------------------------------------------

// The transforms are written as an array, of length 0 when not given (an
// absent topology or loop array is written as a null pointer).
void journal_transforms(const int* tags, int n)
{
    if (tags != nullptr) {
        GMU_journal_tags(tags, n);
        return;
    }
    GMU_journal_array_begin();
    GMU_journal_array_end();
}

// The fields are written for version 1 alone, the one layout known here. For another version the
// record holds just the version number.
void journal_choice(const GM_facet_choice& choice)
{
    GMU_journal_record_begin();
    GMU_journal_int(choice.o_t_version);
    if (choice.o_t_version == 1) {
        for (GM_LOGICAL_t flag : choice.tables) GMU_journal_logical(flag);
    }
    GMU_journal_record_end();
}

// The option value is written whatever the option token says, although GMU__check_render_choice
// looks at it only when the token is yes.
void journal_choice(const GM_facet_render_choice& choice)
{
    GMU_journal_record_begin();
    GMU_journal_int(choice.o_t_version);
    if (choice.o_t_version == 1) {
        GMU_journal_int(choice.normals_token);
        GMU_journal_int(choice.parameters_token);
        GMU_journal_int(choice.extra_token);
        GMU_journal_int(choice.option_token);
        GMU_journal_int(choice.option_value);
    }
    GMU_journal_record_end();
}

// Accepts null options, because the arguments of a call that is going to be refused for them can
// still be written.
template <class Options>
void journal_options(const Options* o)
{
    if (o == nullptr) {
        GMU_journal_pointer(nullptr);
        return;
    }
    // Two records are opened: the outer one is the whole options structure, the inner one its
    // faceting controls. The inner is closed before the choice is written, so the choice becomes a
    // second member of the outer.
    GMU_journal_record_begin();
    GMU_journal_record_begin();
    GMU_journal_int(o->o_t_version);
    if (o->o_t_version == 1) {
        GMU_journal_int(o->shape);
        GMU_journal_int(o->match);
        GMU_journal_int(o->view_dependence);
        GMU_journal_int(o->view_test);
        GMU_journal_int(o->n_loops);
        GMU_journal_tags(o->loops, o->n_loops);
        GMU_journal_int(o->max_facet_sides);
        // The order of the pairs belongs to the written form and differs from that of the checks:
        // tol1_dist2 stands before tol1_angle here and after it in check_options. Changing one
        // list does not call for changing the other.
        const std::pair<GM_LOGICAL_t, double> pairs[] = {
            {o->use_min_width, o->min_width},   {o->use_max_width, o->max_width},
            {o->use_tol1_dist, o->tol1_dist},   {o->use_tol1_dist2, o->tol1_dist2},
            {o->use_tol1_angle, o->tol1_angle}, {o->use_tol2_dist, o->tol2_dist},
            {o->use_tol2_angle, o->tol2_angle}, {o->use_tol3_dist, o->tol3_dist},
            {o->use_tol3_angle, o->tol3_angle}, {o->use_view_dist, o->view_dist},
            {o->use_view_angle, o->view_angle},
        };
        for (const auto& [use, value] : pairs) {
            GMU_journal_logical(use);
            GMU_journal_double(value);
        }
    }
    GMU_journal_record_end();
    journal_choice(o->choice);
    GMU_journal_record_end();
}

// Ints, with a line break before every `per_line`-th entry.
void journal_int_table(const GM_facet_table<int>& table, int per_line)
{
    GMU_journal_record_begin();
    for (int i = 0; i < table.length; ++i) {
        // True at index 0 too, so the first entry also starts a line. Twelve entries at five per
        // line give breaks before entries 0, 5 and 10, and one more before the record closes. An
        // empty table gives a record with a single break.
        if (i % per_line == 0) GMU_journal_break();
        GMU_journal_int(table.array[i]);
    }
    GMU_journal_break();
    GMU_journal_record_end();
}

template <class Pair>
void journal_pair_table(const GM_facet_table<Pair>& table, int per_line)
{
    GMU_journal_record_begin();
    for (int i = 0; i < table.length; ++i) {
        if (i % per_line == 0) GMU_journal_break();
        // Reads the entry as two ints, so a type used with this template must begin with two ints
        // and have no padding between them.
        const auto* two = reinterpret_cast<const int*>(&table.array[i]);
        GMU_journal_record_begin();
        GMU_journal_int(two[0]);
        GMU_journal_int(two[1]);
        GMU_journal_record_end();
    }
    GMU_journal_break();
    GMU_journal_record_end();
}

void journal_vector_table(const GM_facet_table<GM_VECTOR_t>& table)
{
    GMU_journal_record_begin();
    for (int i = 0; i < table.length; ++i) {
        GMU_journal_break();
        const GM_VECTOR_t& v = table.array[i];
        // The components are copied because the journal takes a vector as an array of three
        // doubles.
        const double xyz[3] = {v.x, v.y, v.z};
        GMU_journal_vector(xyz);
    }
    GMU_journal_break();
    GMU_journal_record_end();
}

// Entries of `parts` parts of `doubles_per_part` doubles each, every part on
// its own line.
template <class Entry>
void journal_parts_table(const GM_facet_table<Entry>& table, int parts, int doubles_per_part)
{
    GMU_journal_record_begin();
    for (int i = 0; i < table.length; ++i) {
        // The entry is read as a flat run of doubles, so its type must hold exactly parts times
        // doubles_per_part of them in order. For param_dp, with 2 parts of 3, the last component
        // of the second part is values[1 * 3 + 2], the sixth double.
        const auto* values = reinterpret_cast<const double*>(&table.array[i]);
        GMU_journal_record_begin();
        for (int part = 0; part < parts; ++part) {
            GMU_journal_break();
            for (int k = 0; k < doubles_per_part; ++k) {
                GMU_journal_double(values[part * doubles_per_part + k]);
            }
        }
        GMU_journal_record_end();
    }
    GMU_journal_break();
    GMU_journal_record_end();
}

// Every table is written, in a fixed order and whatever the caller chose, so a table of length 0
// appears as an empty record and the later ones keep their places. The second argument of the int
// and pair tables affects the line layout only.
void journal_tables(const GM_facet_tables& t)
{
    GMU_journal_record_begin();
    GMU_journal_int(t.n_facets);
    GMU_journal_int(t.n_fins);
    GMU_journal_int(t.n_data);
    journal_pair_table(t.facet_fin, 5);
    journal_int_table(t.fin_fin, 10);
    journal_int_table(t.fin_data, 10);
    journal_int_table(t.data_point, 10);
    journal_int_table(t.data_normal, 10);
    journal_int_table(t.data_param, 10);
    journal_vector_table(t.point_vec);
    journal_vector_table(t.normal_vec);
    journal_parts_table(t.param_uv, 2, 1);
    journal_parts_table(t.param_dp, 2, 3);
    journal_parts_table(t.param_d2p, 3, 3);
    journal_int_table(t.facet_face, 5);
    journal_int_table(t.table_12, 5);
    journal_pair_table(t.fin_entity, 4);
    journal_pair_table(t.table_14, 5);
    journal_int_table(t.facet_notes, 10);
    GMU_journal_record_end();
}

// ---------------------------------------------------------------------------
// The calls
// ---------------------------------------------------------------------------

bool is_general_body(const node* n)
{
    // The null test comes first, so a tag that resolves to nothing simply counts as not general.
    return n != nullptr && DS_node_type(n) == BODY_nt &&
           reinterpret_cast<const BODY_s*>(n)->body_type == body_type_general;
}

// A face is general when the body that owns its shell is. A face without a shell is not.
bool general_topology(const node* n)
{
    if (is_general_body(n)) return true;
    if (DS_node_type(n) != FACE_nt) return false;
    const SHELL_s* shell = reinterpret_cast<const FACE_s*>(n)->shell;
    return shell != nullptr && is_general_body(reinterpret_cast<const node*>(shell->body));
}

// Overloaded on the option type, as output_flags is below, so that the single template facet_call
// reaches the check and the flags that suit its own kind of choice record.
bool check_request(const GM_facet_options& options, int argno)
{
    return GMU__check_facet_request(options, argno);
}

bool check_request(const GM_facet_render_options& options, int argno)
{
    return GMU__check_render_request(options, argno);
}

void output_flags(const GM_facet_options& options, FCT_control* control)
{
    GMU__facet_output_flags(options.choice, control);
}

void output_flags(const GM_facet_render_options& options, FCT_control* control)
{
    GMU__render_output_flags(options.choice, control);
}

// The model checks, under a handler of their own with a temporary frame
// that they leave empty.
bool checked_against_model(int n_topols, const int* topols, const int* transforms,
                           int view_transf, int match, int view_test)
{
    const int thread = GMU_top_call()->thread;
    // Taken before the protected part begins, so that the clear below drops everything the checks
    // allocated, also when a failure cut them short.
    node* mark = DS_temp_mark();
    // A kernel failure inside the checks ends here and becomes a plain false, so to the caller it
    // looks like a check that did not pass.
    const bool passed = ERR_protect(
        [&] {
            ERR_interrupt_check(thread);
            const bool ok =
                GMU__check_facet_args(n_topols, topols, transforms, view_transf, match, view_test);
            ERR_interrupt_check(thread);
            return ok;
        },
        [](const ERR_record&) { return false; });
    DS_temp_clear(mark);
    return passed;
}

// The output switches of the faceter, switched for one call.
struct output_switches {
    // The settings found at the start of the call, held until restore puts them back.
    bool go = false;
    bool table = false;

    // Exactly one of the two outputs is on during a call: tables for GM_TOPOL_facet, graphical
    // output for the other. No destructor undoes this, so each return that follows save_and_set in
    // facet_call has to call restore first; a new early return needs the same.
    void save_and_set(bool tables)
    {
        go = REN_ask_go_output();
        table = REN_ask_table_output();
        REN_set_go_output(!tables);
        REN_set_table_output(tables);
    }
    void restore() const
    {
        REN_set_go_output(go);
        REN_set_table_output(table);
    }
};

// ---------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------

GMU_facet_listener* facet_listener = nullptr;

// Limits the walks below to about 16.8 million steps, so that a list that runs back into itself
// cannot hang the call. The walks serve progress reports alone, so stopping early affects the
// reported shares and not the facets.
constexpr int face_walk_cap = 1 << 24;

// The faces a call will facet: every face of each body given, and each face
// given, in order.
std::vector<node*> faces_to_facet(node* const* nodes, int n)
{
    // Repeats are kept: a face given both by itself and through its body appears twice. Null nodes
    // and topologies other than faces and bodies add nothing.
    std::vector<node*> faces;
    for (int i = 0; i < n; ++i) {
        node* topology = nodes[i];
        if (topology == nullptr) continue;
        if (DS_node_type(topology) == FACE_nt) {
            faces.push_back(topology);
            continue;
        }
        if (DS_node_type(topology) != BODY_nt) continue;
        // Counted over all regions and shells of one body, and started again for the next body.
        int steps = 0;
        for (REGION_s* region = reinterpret_cast<BODY_s*>(topology)->region; region != nullptr && steps < face_walk_cap;
             region = region->next)
            for (SHELL_s* shell = region->shell; shell != nullptr && steps < face_walk_cap; shell = shell->next)
                for (FACE_s* face = shell->face; face != nullptr && ++steps < face_walk_cap; face = face->next)
                    faces.push_back(reinterpret_cast<node*>(face));
    }
    return faces;
}

// A face's weight in the call's work: one, and one for each of its loops
// and each of their halfedges.
double face_weight(node* face)
{
    // A face with one loop of four halfedges weighs 1 + 1 + 4 = 6, and a face without loops weighs
    // 1, so no weight is ever 0. The constructor of facet_progress relies on that.
    double weight = 1.0;
    int steps = 0;
    for (LOOP_s* loop = reinterpret_cast<FACE_s*>(face)->loop; loop != nullptr && ++steps < face_walk_cap;
         loop = loop->next) {
        weight += 1.0;
        HALFEDGE_s* const first = loop->halfedge;
        HALFEDGE_s* h = first;
        // The halfedges of a loop form a ring, so the walk ends on coming back to the first one. A
        // null link ends it as well.
        while (h != nullptr && ++steps < face_walk_cap) {
            weight += 1.0;
            h = h->forward;
            if (h == first) break;
        }
    }
    return weight;
}

// The share of a face's weight that each stage of its faceting carries; the
// rest comes when it is done with.
constexpr double stage_share[] = {0.10, 0.10, 0.05, 0.30, 0.25, 0.15};
// The table is indexed by stage, so it needs an entry for each stage up to `output`. The shares
// add up to 0.95, which leaves 0.05 of the weight for the end of the face. Their sum must stay at
// or below 1, or that last credit would be negative.
static_assert(std::size(stage_share) == static_cast<std::size_t>(FCT_work_stage::output) + 1);

// Tells the listener, if any, of the faces of one call while it lives.
class facet_progress {
public:
    // Without a listener nothing is walked and no hook is set, so a call that nobody follows pays
    // nothing for progress. The hooks are set last, once the ledgers and the total they work from
    // are complete.
    facet_progress(node* const* nodes, int n)
    {
        if (facet_listener == nullptr) return;
        const std::vector<node*> faces = faces_to_facet(nodes, n);
        for (node* face : faces) {
            // A first lookup creates the ledger with weight 0, and face_weight gives at least 1,
            // so a positive weight shows that the face has been counted.
            ledger& l = faces_[face];
            if (l.weight > 0.0) continue;  // a face given twice weighs once
            l.weight = face_weight(face);
            total_ += l.weight;
        }
        // This count includes repeats, whereas the ledgers hold each face once. It matches
        // face_done, which tells the listener about every end, the second one of a repeated face
        // included.
        facet_listener->faces_to_facet(static_cast<int>(faces.size()));
        FCT_set_face_done_hook(&face_done, this);
        FCT_set_face_work_hook(&face_work, this);
    }
    // The hooks hold the address of this object, so they must be cleared before it goes. This is
    // done even when the constructor set none.
    ~facet_progress()
    {
        FCT_set_face_done_hook(nullptr, nullptr);
        FCT_set_face_work_hook(nullptr, nullptr);
    }
    // A copy would clear the hooks when destroyed while the original was still in use.
    facet_progress(const facet_progress&) = delete;
    facet_progress& operator=(const facet_progress&) = delete;

private:
    // What is known of one face: its weight, the fraction of each stage done so far (0 to 1), the
    // units already added to the call's sum, and whether the face is done with, after which it
    // earns nothing more.
    struct ledger {
        double weight = 0.0;
        double stage_done[std::size(stage_share)] = {};
        double credited = 0.0;
        bool done = false;
    };

    // `fraction` is the part of the stage done since the last report and not a running total. For
    // a face of weight 6, half of a stage with share 0.30 earns 0.5 * 0.30 * 6 = 0.9 units.
    static void face_work(node* face, FCT_work_stage stage, double fraction, void* context)
    {
        auto* self = static_cast<facet_progress*>(context);
        const auto found = self->faces_.find(face);
        // Work on a face that has no ledger or has already ended is ignored, as is a fraction that
        // is not positive.
        if (found == self->faces_.end() || found->second.done || !(fraction > 0.0)) return;
        ledger& l = found->second;
        const auto s = static_cast<std::size_t>(stage);
        // Reports that add up to more than the whole stage are cut off: after 0.8 of a stage, a
        // further 0.5 counts as 0.2.
        const double more = std::min(fraction, 1.0 - l.stage_done[s]);
        if (!(more > 0.0)) return;
        l.stage_done[s] += more;
        self->credit(l, more * stage_share[s] * l.weight, false);
    }

    static void face_done(node* face, void* context)
    {
        auto* self = static_cast<facet_progress*>(context);
        if (const auto found = self->faces_.find(face); found != self->faces_.end() && !found->second.done) {
            // The mark and the count come before the credit, because credit compares ended_ with
            // the number of faces to see whether this was the last one.
            found->second.done = true;
            ++self->ended_;
            // Tops the face up to its full weight whatever its stages reported. A face of weight 6
            // with 0.9 units credited gets the remaining 5.1, so skipped stages do not hold back
            // the total.
            self->credit(found->second, found->second.weight - found->second.credited, true);
        }
        // The listener hears of every end, also for a face without a ledger, and gets tag 0 when
        // there is no face.
        facet_listener->face_done(face != nullptr ? DS_tag_of_node(face) : 0);
    }

    // Adds units to the face and to the call, then tells the listener when the change is large
    // enough. Units held back from a report are already in done_, so the next report includes
    // them.
    void credit(ledger& l, double units, bool at_face_end)
    {
        l.credited += units;
        done_ += units;
        // Every face done with is the whole, whatever the sums' rounding.
        const double fraction =
            ended_ == faces_.size() ? 1.0 : total_ > 0.0 ? std::clamp(done_ / total_, 0.0, 1.0) : 1.0;
        // Told in steps of at least a 4096th, and whenever a face ends.
        if (!at_face_end && fraction - told_ < 1.0 / 4096.0) return;
        // Keeps the reported fraction from going backwards.
        told_ = std::max(told_, fraction);
        facet_listener->work_done(told_);
    }

    // One ledger for each distinct face, which makes its size the number of ends needed for the
    // whole.
    std::unordered_map<node*, ledger> faces_;
    double total_ = 0.0;
    double done_ = 0.0;
    double told_ = 0.0;
    std::size_t ended_ = 0;  // faces done with
};

// The body of both calls; `tables` is null for rendering.
template <class Options>
GM_ERROR_code_t facet_call(GMU_fn_descriptor& descriptor, const char* name, GMU_arg_name* args,
                           int n_topols, const int* topols, const int* transforms,
                           int view_transf, const Options* options, GM_facet_tables* tables)
{
    // The kind of call follows from the option type and not from the `tables` pointer, so the
    // branches that differ are chosen at compile time.
    constexpr bool for_tables = std::is_same_v<Options, GM_facet_options>;

    auto journal_args = [&] {
        GMU_journal_int(n_topols);
        GMU_journal_tags(topols, n_topols);
        journal_transforms(transforms, n_topols);
        GMU_journal_tag(view_transf);
        journal_options(options);
    };

    // Goes from the arguments themselves to the model. The null test has to come first, since the
    // later checks read through `options`, and the tags must be known to be valid before
    // checked_against_model follows them.
    auto check_args = [&] {
        if (options == nullptr) return defer(GM_ERROR_null_arg_address, options_argno);
        if (!GMU_check_tag_array(topols, n_topols, TOPOLOGY_cl, class_topol, 2, false, false)) {
            return false;
        }
        // Transforms are optional as a whole, but when given there must be one for each topology.
        if (transforms != nullptr &&
            !GMU_check_tag_array(transforms, n_topols, TRANSFORM_nt, class_transf, 3, false, false)) {
            return false;
        }
        if (!GMU_check_tag_arg(view_transf, TRANSFORM_nt, class_transf, 4, true, -1)) return false;
        if (!check_request(*options, options_argno)) return false;
        return checked_against_model(n_topols, topols, transforms, view_transf, options->match,
                                     options->view_test);
    };

    auto work = [&]() -> GM_ERROR_code_t {
        // Tested again here, so that the work does not depend on check_args having run before it.
        if (options == nullptr) {
            return GMU_raise_error_fn(GM_ERROR_null_arg_address, GM_ERROR_mild, options_argno, -1, 0);
        }
        output_switches switches;
        switches.save_and_set(for_tables);

        if constexpr (for_tables) GMU__reset_facet_tables_state();
        // A negative count is treated as an empty request, which keeps the allocation sizes from
        // going negative.
        const int n = n_topols > 0 ? n_topols : 0;
        auto** nodes = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * n, 2, nullptr));
        node** transform_nodes = nullptr;
        if (transforms != nullptr) {
            transform_nodes =
                static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * n, 2, nullptr));
        }
        if (nodes == nullptr || (transforms != nullptr && transform_nodes == nullptr)) {
            switches.restore();
            return GMU_raise_error_fn(GM_ERROR_memory_full, GM_ERROR_mild, 0, -1, 0);
        }
        // The two arrays run in parallel: the transform at index i applies to the topology at
        // index i.
        for (int i = 0; i < n; ++i) {
            nodes[i] = DS_node_of_tag(topols[i]);
            if (transform_nodes != nullptr) transform_nodes[i] = DS_node_of_tag(transforms[i]);
        }

        // control_from_options either fills this storage or sets `view` to null. The storage is
        // declared at this level so that it lasts until the faceting below is over.
        REN_view_record view_storage{};
        REN_view_record* view = &view_storage;
        FCT_control control;
        const auto* view_node = reinterpret_cast<const TRANSFORM_s*>(
            view_transf != 0 ? DS_node_of_tag(view_transf) : nullptr);
        // This and output_flags write separate fields of the control record, and both must be
        // finished before the record is handed to the faceter.
        control_from_options(*options, view_node, &view, &control);
        output_flags(*options, &control);

        REN_item_list* items = nullptr;
        for (int i = 0; i < n; ++i) {
            // Items are numbered from 1, so topols[0] becomes item 1.
            REN_add_facet_item(nodes[i], transform_nodes != nullptr ? transform_nodes[i] : nullptr,
                               i + 1, view, &items);
        }

        if constexpr (for_tables) {
            // The tables must be set up with the caller's choice before the faceting fills them.
            int flags[GM_facet_n_tables];
            GMU__facet_choice_flags(flags, options->choice);
            FCT_init_output_tables(flags);
            {
                // The inner block limits the progress object to the faceting itself, so its hooks
                // are gone before the tables are copied out.
                const facet_progress progress(nodes, n);
                REN_facet_items(items, &control);
            }

            // A single general topology is enough to make the whole return general, so the search
            // stops at the first.
            bool general = false;
            for (int i = 0; i < n && !general; ++i) general = general_topology(nodes[i]);
            // A failure here has left its error deferred, and the call raises it once the output
            // switches are back.
            if (!GMU__facet_tables_return(general, tables)) {
                switches.restore();
                return GMU_raise_deferred_error();
            }
        } else {
            {
                const facet_progress progress(nodes, n);
                REN_facet_items(items, &control);
            }
            // An abort during graphical output does not come back from REN_facet_items as a
            // result, so it is looked for afterwards in the last error record.
            ERR_record last;
            ERR_last_error(&last);
            // The code counts only together with the module's name. The name is compared by its
            // characters, since comparing the pointers would not do.
            if (last.code == 201 && std::string_view(last.module) == "REN") {
                switches.restore();
                return GMU_raise_error_fn(GM_ERROR_abort_from_go, GM_ERROR_mild, 0, -1, 0);
            }
        }
        switches.restore();
        return 0;
    };

    // Rendering returns nothing through its arguments, so there is nothing to write for it.
    auto journal_results = [&] {
        if constexpr (for_tables) journal_tables(*tables);
    };

    // Null options are refused before anything else the frame does.
    GMU_steps steps{journal_args, check_args, work, journal_results};
    // Adds to the four steps the number of an argument that must not be null but is, with 0
    // meaning none. The steps form the base, so they come first in the initialiser below.
    struct steps_with_options : decltype(steps) {
        int null_argno;
        int null_argument() const { return null_argno; }
    };
    return GMU_call(descriptor, name, 5, args, true,
                    steps_with_options{steps, options == nullptr ? options_argno : 0});
}

GMU_fn_descriptor facet_descriptor;
// Five names, to match the count of 5 that facet_call passes on. The returned tables are not among
// them.
GMU_arg_name facet_args[] = {"n_topols", "$GMU_int_array(topols , n_topols)",
                             "topol_transfs_array", "view_transf", "options"};
GMU_fn_descriptor render_descriptor;
GMU_arg_name render_args[] = {"n_topols", "$GMU_int_array(topols , n_topols)",
                              "topol_transfs_array", "view_transf", "options"};

}  // namespace

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

bool GMU__check_facet_options(const GM_facet_options& options, int argno)
{
    return check_options(options, argno);
}

bool GMU__check_facet_options(const GM_facet_render_options& options, int argno)
{
    return check_options(options, argno);
}

bool GMU__check_facet_choice(const GM_facet_choice& choice, int argno)
{
    if (choice.o_t_version != 1) return defer(GM_ERROR_o_t_version_incorrect, argno);
    // Any value above 1 is refused here, because GMU__facet_choice_flags would later take every
    // non-zero value as yes.
    for (GM_LOGICAL_t flag : choice.tables) {
        if (flag > 1) return defer(GM_ERROR_not_a_logical, argno);
    }
    return true;
}

bool GMU__check_render_choice(const GM_facet_render_choice& choice, int argno)
{
    if (choice.o_t_version != 1) return defer(GM_ERROR_o_t_version_incorrect, argno);
    if (!in_range(choice.normals_token, GM_facet_normals_no, GM_facet_normals_yes) ||
        !in_range(choice.parameters_token, GM_facet_parameters_no, GM_facet_parameters_d2) ||
        !in_range(choice.extra_token, GM_facet_extra_no, GM_facet_extra_yes) ||
        !in_range(choice.option_token, GM_facet_option_no, GM_facet_option_yes)) {
        return defer(GM_ERROR_field_of_wrong_type, argno);
    }
    // The value matters only when the option is on, and then it must be at least 2.
    // GMU__render_output_flags uses it as the largest number of facets in a strip.
    if (choice.option_token == GM_facet_option_yes && choice.option_value <= 1) {
        return defer(GM_ERROR_bad_value, argno);
    }
    return true;
}

// The choice is checked only if the options pass, so at most one of the two reports an error.
bool GMU__check_facet_request(const GM_facet_options& options, int argno)
{
    return GMU__check_facet_options(options, argno) && GMU__check_facet_choice(options.choice, argno);
}

bool GMU__check_render_request(const GM_facet_render_options& options, int argno)
{
    return GMU__check_facet_options(options, argno) && GMU__check_render_choice(options.choice, argno);
}

// The first index of the array whose tag appears again later in it, -1 when
// every tag is unique. The tags are sorted with their indices, so the cost
// grows as n log n rather than with every pair.
namespace {

// For the tags 7, 4, 9, 4, 7 the sorted pairs are (4,1), (4,3), (7,0), (7,4), (9,2). The run of 4s
// gives index 1 and the run of 7s then lowers it to 0, so the result is 0, the earliest index with
// a later twin.
int first_repeated_topol(int n_topols, const int* topols)
{
    // Fewer than two tags cannot repeat. The test also keeps a negative count away from the
    // conversion to an unsigned size.
    if (n_topols < 2) return -1;
    std::vector<std::pair<int, int>> sorted(static_cast<std::size_t>(n_topols));
    for (int i = 0; i < n_topols; ++i) sorted[static_cast<std::size_t>(i)] = {topols[i], i};
    std::sort(sorted.begin(), sorted.end());
    int first = -1;
    for (std::size_t start = 0, end = 0; start < sorted.size(); start = end) {
        // Equal tags stand together in index order: the first of a run is
        // the tag's first index.
        end = start + 1;
        while (end < sorted.size() && sorted[end].first == sorted[start].first) ++end;
        // Runs come in order of tag and not of index, so a later run can still hold a smaller
        // first index.
        if (end - start > 1 && (first < 0 || sorted[start].second < first)) first = sorted[start].second;
    }
    return first;
}

}  // namespace

// The tags must have been checked for existence and type already, as the transform nodes are read
// without a null test. The same topology may be given several times when transforms come with it,
// since each entry is then placed by its own; without transforms a repeat is refused.
bool GMU__check_facet_args(int n_topols, const int* topols, const int* transforms,
                           int view_transf, int match, int view_test)
{
    if (transforms != nullptr) {
        for (int i = 0; i < n_topols; ++i) {
            const auto* transform = reinterpret_cast<const TRANSFORM_s*>(DS_node_of_tag(transforms[i]));
            const vector& p = transform->perspective_vector;
            // Transforms with perspective are refused. A null vector and one with three zero
            // components both count as having none.
            if (!vector_is_null(p) && (p.x != 0.0 || p.y != 0.0 || p.z != 0.0)) {
                return defer(GM_ERROR_bad_component, 3, i);
            }
        }
    } else {
        const int repeated = first_repeated_topol(n_topols, topols);
        if (repeated >= 0) return defer(GM_ERROR_duplicate_array_item, 2, repeated);
    }
    if (view_transf != 0) {
        REN_view_matrix parts{};
        REN_view_parts(reinterpret_cast<const TRANSFORM_s*>(DS_node_of_tag(view_transf)), &parts);
        if (!REN_validate_view_matrix(parts)) return defer(GM_ERROR_bad_component, 4);
    }
    // This match mode excludes general bodies and the view test. Only bodies given directly are
    // looked at here, and the error names the index of the first general one.
    if (match == GM_facet_match_topol) {
        for (int i = 0; i < n_topols; ++i) {
            if (is_general_body(DS_node_of_tag(topols[i]))) {
                return defer(GM_ERROR_general_body, options_argno, i);
            }
        }
        if (view_test != GM_facet_view_test_no) {
            return defer(GM_ERROR_field_of_wrong_type, options_argno);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

void GMU__facet_control_from_options(const GM_facet_options& options,
                                     const TRANSFORM_s* view_transf, REN_view_record** view,
                                     FCT_control* control)
{
    control_from_options(options, view_transf, view, control);
}

void GMU__facet_control_from_options(const GM_facet_render_options& options,
                                     const TRANSFORM_s* view_transf, REN_view_record** view,
                                     FCT_control* control)
{
    control_from_options(options, view_transf, view, control);
}

// The choices build on each other: picking only the table at index 10 turns on parameters and
// derivatives too and sets the level to 2.
void GMU__facet_output_flags(const GM_facet_choice& choice, FCT_control* control)
{
    const GM_LOGICAL_t* t = choice.tables;
    control->want_normals = t[7] != 0;
    control->want_parameters = t[8] != 0 || t[9] != 0 || t[10] != 0;
    control->want_derivatives = t[9] != 0 || t[10] != 0;
    // The table road keeps first order when neither derivative table is
    // chosen: the vertex rows evaluate to this order whatever is chosen.
    control->derivative_level = t[10] != 0 ? 2 : 1;
    control->want_edge_tags = t[13] != 0;
    // Strips belong to graphical output, so the table call keeps them off.
    control->want_strips = false;
    control->max_strip_facets = 0;
}

// Each parameter token includes those before it: d1 asks for parameters and first derivatives, d2
// for parameters and derivatives up to the second.
void GMU__render_output_flags(const GM_facet_render_choice& choice, FCT_control* control)
{
    control->want_normals = choice.normals_token == GM_facet_normals_yes;
    control->want_parameters = choice.parameters_token == GM_facet_parameters_only ||
                          choice.parameters_token == GM_facet_parameters_d1 ||
                          choice.parameters_token == GM_facet_parameters_d2;
    control->want_derivatives = choice.parameters_token == GM_facet_parameters_d1 ||
                           choice.parameters_token == GM_facet_parameters_d2;
    // Parameters alone (or nothing) ask for no derivatives at all.
    control->derivative_level = choice.parameters_token == GM_facet_parameters_d2   ? 2
                                : choice.parameters_token == GM_facet_parameters_d1 ? 1
                                                                                    : 0;
    control->want_edge_tags = choice.extra_token == GM_facet_extra_yes;
    const bool option = choice.option_token == GM_facet_option_yes;
    control->want_strips = option;
    // 0 when strips are off; otherwise the caller's value, which GMU__check_render_choice requires
    // to be at least 2.
    control->max_strip_facets = option ? choice.option_value : 0;
}

// Turns the caller's logicals into ints of exactly 0 or 1. The array must have room for
// GM_facet_n_tables entries.
void GMU__facet_choice_flags(int flags[GM_facet_n_tables], const GM_facet_choice& choice)
{
    for (int i = 0; i < GM_facet_n_tables; ++i) flags[i] = choice.tables[i] != 0 ? 1 : 0;
}

// The direction is not normalised here, so the result scales with its length.
double GMU__view_dot(double x, double y, double z, const vector* direction)
{
    return x * direction->x + y * direction->y + z * direction->z;
}

// Asks for a split only if three things hold: the two values lie on different sides of zero, the
// points are further apart than `distance`, and the normals differ by more than `angle`. With
// values 0.3 and -0.2, points 0.05 apart against 0.01, and unit normals 0.2 radians apart against
// 0.1, the result is a split. Both results are non-zero, so a caller must compare them and not use
// them as a truth value.
int GMU__view_split_test(double first_value, double second_value, double distance, double angle,
                         const vector* first_point, const vector* second_point,
                         const vector* first_normal, const vector* second_normal)
{
    const double linear = RES_linear();
    // Values within the linear resolution of zero form a side of their own, so a pair of zero and
    // a clearly positive value also counts as different.
    auto side = [linear](double value) { return value > linear ? 1 : value < -linear ? -1 : 0; };
    constexpr int split = 1;
    constexpr int no_split = 2;
    if (side(first_value) == side(second_value)) return no_split;

    const double dx = second_point->x - first_point->x;
    const double dy = second_point->y - first_point->y;
    const double dz = second_point->z - first_point->z;
    // Points exactly at the limit are not split.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= distance) return no_split;

    const vector& a = *first_normal;
    const vector& b = *second_normal;
    const double cx = a.y * b.z - a.z * b.y;
    const double cy = a.z * b.x - a.x * b.z;
    const double cz = a.x * b.y - a.y * b.x;
    // The length of the cross product is, for unit normals, the sine of the angle between them,
    // which is close to the angle itself when that is small: 0.2 radians gives about 0.199.
    return std::sqrt(cx * cx + cy * cy + cz * cz) > angle ? split : no_split;
}

// ---------------------------------------------------------------------------
// The interface functions
// ---------------------------------------------------------------------------

GM_ERROR_code_t GM_TOPOL_facet(int n_topols, const int* topols, const int* topol_transfs_array,
                               int view_transf, const GM_facet_options* options,
                               GM_facet_tables* tables)
{
    return facet_call(facet_descriptor, "GM_TOPOL_facet", facet_args, n_topols, topols,
                      topol_transfs_array, view_transf, options, tables);
}

GM_ERROR_code_t GM_TOPOL_render_facet(int n_topols, const int* topols,
                                      const int* topol_transfs_array, int view_transf,
                                      const GM_facet_render_options* options)
{
    return facet_call(render_descriptor, "GM_TOPOL_render_facet", render_args, n_topols, topols,
                      topol_transfs_array, view_transf, options, nullptr);
}

// ---------------------------------------------------------------------------
// Progress and the words for a face
// ---------------------------------------------------------------------------

void GMU_set_facet_listener(GMU_facet_listener* listener)
{
    // One listener serves both calls, and null turns reporting off. It is not owned here, so it
    // must outlive the calls it follows. The hooks of a running call read this same pointer, so it
    // should be changed only between calls.
    facet_listener = listener;
}

// An empty string means that the tag is not a face. A face always gives some words, even without a
// surface or when its surface type has no description.
std::string GMU_face_surface_kind(int face_tag)
{
    node* face = DS_node_of_tag(face_tag);
    if (face == nullptr || DS_node_type(face) != FACE_nt) return {};
    const node* surface = reinterpret_cast<const node*>(reinterpret_cast<FACE_s*>(face)->surface);
    if (surface == nullptr) return "no surface";
    const DS_type_descriptor* type = DS_type_descriptor_of(DS_node_type(surface));
    if (type == nullptr || type->description == nullptr) return "surface of type " + std::to_string(DS_node_type(surface));
    std::string kind = type->description;
    // The type's name in lower case ("Plane": "plane"), but where its first
    // word is an initial or initials ("B surface", "PE_surface").
    if (kind.size() > 1 && kind[0] >= 'A' && kind[0] <= 'Z' && kind[1] >= 'a' && kind[1] <= 'z')
        kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
    return kind;
}

// False for a tag that resolves to nothing and for a part that is not a body, as well as for
// bodies of any type other than 1.
bool GMU_part_is_solid(int part_tag)
{
    const node* part = DS_node_of_tag(part_tag);
    return part != nullptr && DS_node_type(part) == BODY_nt && reinterpret_cast<const BODY_s*>(part)->body_type == 1;
}
