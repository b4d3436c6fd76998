// Seeds of a seeded request: the interior seeds analysed into isolated
// points and terminators before phase 2, and every result curve cut into
// pieces between the seeds lying on it once the phases are done, each
// piece kept or reversed by the kinds of the seeds at its two ends.
//
// Invariants: the seed records are the requester's; only their used bytes,
// the kinds rewritten from entry-and-exit to entry or exit, and the set's
// append-terminators byte are written. The working arrays are sized from
// the lengths of the seed lists as they are, never from the counts the
// requester gives, and no collection writes beyond them.
#include "kernel/base/err.h"
#include "kernel/base/utl_print_tables.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SEEDS";

// Walks of requester lists stop here, so that a list that runs in a circle
// cannot hold the intersector forever.
constexpr int longest_seed_list = 1 << 16;

// A list that runs in a circle gives 65536 here. The collectors stop their walks at the same
// bound, so a capacity made from this covers what they can visit.
int list_length(const ISS_seed* s)
{
    int n = 0;
    for (; s != nullptr && n < longest_seed_list; s = s->next) ++n;
    return n;
}

// The working capacity for the seeds of the set: boundary seeds and four
// cvecs' room for every interior seed.
int seed_capacity(const ISS_seeds* seeds)
{
    // Three boundary seeds and two interior ones give 3 + 4 * 2 = 11 places. Two lists at the
    // length limit give 5 * 65536 = 327680, which still fits an int.
    return list_length(seeds->boundary_seeds) + 4 * list_length(seeds->interior_seeds);
}

int copy_storage(int storage) { return storage == DS_permanent ? DS_permanent : DS_temporary; }

// Names of the seed kinds, from `ISS_seed_entry`.
constexpr const char* seed_type_names[] = {"ISS_seed_entry",          "ISS_seed_exit",
                                           "ISS_seed_entry_and_exit", "ISS_seed_undirected",
                                           "ISS_seed_isolated_point", "ISS_seed_terminator_1",
                                           "ISS_seed_terminator_2"};

// The value counts from ISS_seed_entry into seed_type_names, so the names must keep the order of
// the enum and a new kind needs its name there.
char* print_seed_type(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_plain(out, {ISS_seed_entry, seed_type_names}, value.integer);
}

bool is_terminator_kind(int kind) { return kind == ISS_seed_terminator_1 || kind == ISS_seed_terminator_2; }

// Makes the piece between two seeds on its own copy of the curve, so that flipping one piece
// leaves the result curve and the other pieces alone. A and B must come in the order they lie
// along the curve, and their kinds must not have been rewritten yet, since the used bytes set at
// the end depend on them.
void add_seed_segment(ISS_results* results, ISS_seed* a, ISS_seed* b, node* curve, bool reverse,
                      bool check_duplicates, bool a_terminator, bool b_terminator, int storage)
{
    node* copy = GDS_plagiarize(curve, copy_storage(storage));
    cvec* start = QCU_new_cvec(copy, a->point, NULL_DOUBLE);
    cvec* end = QCU_new_cvec(copy, b->point, NULL_DOUBLE);
    // The flip works on the array, so both pointers are read back from it before they are passed
    // on.
    if (reverse) {
        void* ends[2] = {start, end};
        GDS_flip_and_swap(ends);
        start = static_cast<cvec*>(ends[0]);
        end = static_cast<cvec*>(ends[1]);
    }
    // The terminator flags go with the ends they describe: a reversed piece
    // starts at B.
    const bool start_terminator = reverse ? b_terminator : a_terminator;
    const bool end_terminator = reverse ? a_terminator : b_terminator;
    ISS_add_curve_segment(&results->first, start, end, check_duplicates, start_terminator, end_terminator, nullptr);
    // One piece spends a plain entry or exit. A seed that is still entry-and-exit has its other
    // half to serve, and undirected and terminator seeds stay open to other curves, so none of
    // these is marked.
    if (a->kind == ISS_seed_entry || a->kind == ISS_seed_exit) a->used = 1;
    if (b->kind == ISS_seed_entry || b->kind == ISS_seed_exit) b->used = 1;
}

// Takes the requester's word that the seed lies on the curve, without a test by position. The
// answer says that the seed was listed, not that it was stored: with the arrays full it is still
// true, and the caller does not test the seed again.
bool seed_known_on_bdry_curve(ISS_seed** seeds, int* count, int capacity, cvec* cvecs, ISS_seed_curve* curve,
                              ISS_seed* seed)
{
    const ISS_seed_data* data = seed->data;
    if (data == nullptr) return false;
    const int known = data->known_count < 0 ? 0 : (data->known_count > 4 ? 4 : data->known_count);
    for (int i = 0; i < known; ++i) {
        if (data->known_curves[i] != curve) continue;
        if (*count < capacity) {
            seeds[*count] = seed;
            cvecs[*count] = cvec{curve->start->curve, seed->point, NULL_DOUBLE};
            ++*count;
        }
        return true;
    }
    return false;
}

// A terminator answer needs nothing more and an unknown one is reported. The remaining answers, up
// to ISS_conic_on_branch, switch on append_terminators for the whole set, and nothing here
// switches it off again, so one such seed is enough.
void analyse_terminator_1(ISS_seeds* seeds, ISS_supp_data* terminators, ISS_stack* stack, ISS_seed* seed)
{
    vector out = null_vector;
    const int answer =
        ISS3_conic_analysis(&out, terminators, stack, &seed->svec_1, &seed->svec_2, NULL_DOUBLE, true, false);
    if (answer == ISS_conic_terminator) return;
    if (answer > ISS_conic_on_branch) {
        ERR_report(module_name, file_label, "analyse_terminator_1", ERR_mild_internal, 0,
                   "unknown enum from ISS3_conic_analysis");
        return;
    }
    seeds->append_terminators = 1;
}

// Works from the tangent and radius given with the seed. Without data, a valid tangent or at least
// one branch nothing is built, and the seed keeps just the terminator point ISS__analyse_seed has
// already added.
void analyse_terminator_2(ISS_given_data* given_data, ISS_seed* seed)
{
    const ISS_seed_data* data = seed->data;
    if (data == nullptr || !data->tangent_valid || data->branch_count < 1) return;
    svec* svecs_1[1] = {&seed->svec_1};
    svec* svecs_2[1] = {&seed->svec_2};
    // The branch finder makes one branch, or two (along and against the
    // tangent); more cannot be asked of it.
    const int k = data->branch_count == 1 ? 1 : 2;
    ISS__tangent_hvecs(&given_data->known_terminators, data->tangent, NULL_DOUBLE, data->radius, svecs_1, svecs_2, 1,
                       k);
}

}  // namespace

void ISS_register_print_escapes()
{
    UTL_printf_add_escape("ISS_seed_type", &print_seed_type, static_cast<int>(sizeof(int)), UTL_kind_integer);
}

bool ISS1__postprocess_seeds(ISS_results* results, ISS_stack* stack, node* result_curves, ISS_seeds* seeds)
{
    if (seeds == nullptr) {
        ERR_report(module_name, file_label, "ISS1__postprocess_seeds", ERR_warning, 0,
                   "ISS__postprocess_seeds called with null seeds");
        return false;
    }
    return ISS1__process_seeds_on_curves(results, stack, result_curves, seeds);
}

// Gathers the seeds on each result curve, sorts them along it and has ISS__process_seeds_on_curve
// cut it. Used bytes and kinds changed on one curve are seen by the next, so the order of the
// curves counts: an entry spent on the first is not collected on the second.
bool ISS1__process_seeds_on_curves(ISS_results* results, ISS_stack* stack, node* result_curves, ISS_seeds* seeds)
{
    if (seeds == nullptr) {
        ERR_report(module_name, file_label, "ISS1__process_seeds_on_curves", ERR_warning, 0,
                   "ISS__postprocess_seeds called with null seeds");
        return false;
    }
    const int capacity = seed_capacity(seeds);
    DS_scratch_array<cvec, 10> cvecs(capacity);
    DS_scratch_array<cvec*, 10> cvec_pointers(capacity);
    DS_scratch_array<int, 10> order(capacity);
    DS_scratch_array<ISS_seed*, 10> found(capacity);
    const ISS_frame frame = *stack->top;
    bool failed = false;
    for (node* curve = result_curves; curve != nullptr; curve = ISS__next_curve(curve)) {
        const auto* extra = static_cast<const ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class));
        // Besides asking for the duplicate check, this flag decides whether a piece between two
        // entries or two exits is made at all.
        const bool check_duplicates = extra != nullptr && extra->kind != 0;
        int count = 0;
        collect_seeds_on_curve(found.data(), &count, capacity, cvecs.data(), curve, seeds->boundary_seeds);
        collect_seeds_on_curve(found.data(), &count, capacity, cvecs.data(), curve, seeds->interior_seeds);
        if (count == 0) continue;
        for (int i = 0; i < count; ++i) cvec_pointers.data()[i] = &cvecs.data()[i];
        // A curve whose seeds cannot be ordered is skipped without making the answer false. After
        // a failure no more pieces are made, but those already added stay in the results.
        if (QCU_cvecs_order(order.data(), cvec_pointers.data(), count) != 0 || failed) continue;
        if (!ISS__process_seeds_on_curve(results, found.data(), order.data(), count, curve, check_duplicates,
                                         frame.result_storage))
            failed = true;
    }
    return !failed;
}

// Appends seeds and cvecs at matching indices, starting from the count it is given, so two lists
// can be collected one after the other. A full array ends the walk without a report.
void collect_seeds_on_curve(ISS_seed** seeds, int* count, int capacity, cvec* cvecs, node* curve, ISS_seed* list)
{
    const double linear = RES_linear();
    int walked = 0;
    for (ISS_seed* s = list; s != nullptr && walked < longest_seed_list && *count < capacity; s = s->next, ++walked) {
        if (s->used) continue;
        cvec on{};
        if (!COI_pvec_curve(&on, s->point, curve, linear)) continue;
        seeds[*count] = s;
        cvecs[*count] = on;
        ++*count;
    }
}

void collect_seeds_on_bdry_curve(ISS_seed** seeds, int* count, int capacity, cvec* cvecs, ISS_seed_curve* curve,
                                 ISS_seed* list)
{
    int walked = 0;
    for (ISS_seed* s = list; s != nullptr && walked < longest_seed_list && *count < capacity; s = s->next, ++walked) {
        if (s->used) continue;
        // This comes before the test by position, so a listed seed is taken at its own point even
        // where COI_pvec_cvecs would not find it on the curve.
        if (seed_known_on_bdry_curve(seeds, count, capacity, cvecs, curve, s)) continue;
        cvec on{};
        if (!COI_pvec_cvecs(&on, s->point, curve->start, curve->end, NULL_DOUBLE)) continue;
        seeds[*count] = s;
        cvecs[*count] = on;
        ++*count;
    }
}

// The order array holds indices into seeds. With n seeds there are n - 1 neighbouring pairs to
// cut, and the stretches before the first seed and after the last yield nothing.
bool ISS__process_seeds_on_curve(ISS_results* results, ISS_seed* const* seeds, const int* order, int count,
                                 node* curve, bool check_duplicates, int storage)
{
    if (count <= 0) return true;
    if (count == 1) {
        ISS_seed* seed = seeds[order[0]];
        switch (seed->kind) {
        // A lone seed of these kinds does not bound the curve, so the whole curve is taken and its
        // ends are not placed at the seed.
        case ISS_seed_entry_and_exit:
        case ISS_seed_undirected: {
            node* copy = GDS_plagiarize(curve, copy_storage(storage));
            cvec* start = QCU_new_cvec(copy, null_vector, NULL_DOUBLE);
            cvec* end = QCU_new_cvec(copy, null_vector, NULL_DOUBLE);
            CNS_bound_whole_curve(start, end, copy);
            ISS_add_curve_segment(&results->first, start, end, check_duplicates, 0, 0, nullptr);
            seed->used = 1;
            return true;
        }
        case ISS_seed_isolated_point:
            ERR_report(module_name, file_label, "ISS__process_seeds_on_curve", ERR_warning, 0,
                       "curve found through isolated point");
            return false;
        case ISS_seed_terminator_1:
        case ISS_seed_terminator_2:
            return true;
        // A lone entry or exit also lands here: it gives one end of a piece, and no second seed
        // gives the other.
        default:
            ERR_report(module_name, file_label, "ISS__process_seeds_on_curve", ERR_warning, 0,
                       "something wrong here $ISS_seed_type", seed->kind);
            return false;
        }
    }
    // Each pair sees the kinds the pair before it has rewritten. With entry, entry-and-exit, exit,
    // the first pair makes a kept piece and turns the middle seed into an entry, and entry to exit
    // then makes the second.
    for (int k = 0; k + 1 < count; ++k)
        if (!process_curve_segment(results, seeds[order[k]], seeds[order[k + 1]], curve, check_duplicates, storage))
            return false;
    return true;
}

// The kinds of two neighbours decide whether the piece between them is made and which way it runs.
// Pieces run from entry to exit, so an exit at A with an entry at B gives a reversed piece. A pair
// that makes no piece still answers true; false is for kinds that cannot bound one.
bool process_curve_segment(ISS_results* results, ISS_seed* a, ISS_seed* b, node* curve, bool check_duplicates,
                           int storage)
{
    const int ka = a->kind, kb = b->kind;
    if (ka == ISS_seed_isolated_point || kb == ISS_seed_isolated_point) {
        ERR_report(module_name, file_label, "process_curve_segment", ERR_mild_internal, 0,
                   "curve found through isolated seed - ignore");
        return false;
    }
    if (ka < ISS_seed_entry || ka > ISS_seed_terminator_2 || kb < ISS_seed_entry || kb > ISS_seed_terminator_2) {
        ERR_report(module_name, file_label, "process_curve_segment", ERR_mild_internal, 0, "Unknown enum");
        return false;
    }
    // Rows and columns: entry, exit, entry and exit, undirected, terminator.
    enum action : unsigned char { none, kept, kept_if_checked, reversed };
    // The row is A's kind and the column B's. The table is not symmetrical: entry-and-exit before
    // a terminator makes nothing, while a terminator before entry-and-exit makes a kept piece.
    static constexpr action actions[5][5] = {
        {kept_if_checked, kept, kept, kept, kept},
        {reversed, kept_if_checked, reversed, reversed, reversed},
        {reversed, kept, kept, kept, none},
        {reversed, kept, kept, kept, kept},
        {reversed, kept, kept, kept, kept},
    };
    // The kinds the two seeds take once the piece is made (-1 unchanged).
    static constexpr signed char new_a[5][5] = {
        {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {0, 1, 1, 1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};
    // An entry-and-exit seed keeps the half the piece did not spend. After an entry at A, B served
    // as the exit and becomes an entry (0); after an exit at A the piece is reversed, B served as
    // its entry and becomes an exit (1). An undirected B after an exit becomes an exit too, which
    // carries the reversed direction to the next pair.
    static constexpr signed char new_b[5][5] = {
        {-1, -1, 0, -1, -1}, {-1, -1, 1, 1, -1}, {-1, -1, 0, -1, -1}, {-1, -1, 0, -1, -1}, {-1, -1, 0, -1, -1}};
    // The isolated kind has been turned away above, so index 4 is free to stand for both
    // terminator kinds.
    const int row = is_terminator_kind(ka) ? 4 : ka;
    const int column = is_terminator_kind(kb) ? 4 : kb;
    const action what = actions[row][column];
    const bool a_flag = row == 4 && what != none;
    const bool b_flag = column == 4 && what != none;
    if (what == kept || (what == kept_if_checked && check_duplicates))
        add_seed_segment(results, a, b, curve, false, check_duplicates, a_flag, b_flag, storage);
    else if (what == reversed)
        add_seed_segment(results, a, b, curve, true, check_duplicates, a_flag, b_flag, storage);
    // The kinds change only after add_seed_segment has read them. Changed earlier, a seed left as
    // an entry for its next piece would be marked used by this one and be missed on later curves.
    if (new_a[row][column] >= 0) a->kind = new_a[row][column];
    if (new_b[row][column] >= 0) b->kind = new_b[row][column];
    return true;
}

// Turns one interior seed into points of the results. An isolated point is finished here and
// marked used, which keeps it out of the later collections; terminators stay unused because they
// can still bound pieces, and the directed and undirected kinds wait for the cutting.
void ISS__analyse_seed(ISS_results* results, ISS_seeds* seeds, ISS_supp_data* terminators,
                       ISS_given_data* given_data, ISS_stack* stack, ISS_seed* seed)
{
    const int side = seed->data == nullptr ? 0 : seed->data->side;
    svec* svecs_1[1] = {&seed->svec_1};
    svec* svecs_2[1] = {&seed->svec_2};
    switch (seed->kind) {
    case ISS_seed_entry:
    case ISS_seed_exit:
    case ISS_seed_entry_and_exit:
    case ISS_seed_undirected:
        return;
    case ISS_seed_isolated_point:
        ISS_add_pvec_to_list(&results->isolated_points, ISS_make_svec_pair_list(stack, 1, svecs_1, svecs_2, &side));
        seed->used = 1;
        return;
    case ISS_seed_terminator_1:
        ISS_add_pvec_to_list(&results->terminator_points,
                             ISS_make_svec_pair_list(stack, 1, svecs_1, svecs_2, &side));
        analyse_terminator_1(seeds, terminators, stack, seed);
        return;
    case ISS_seed_terminator_2:
        ISS_add_pvec_to_list(&results->terminator_points,
                             ISS_make_svec_pair_list(stack, 1, svecs_1, svecs_2, &side));
        analyse_terminator_2(given_data, seed);
        return;
    default:
        ERR_report(module_name, file_label, "ISS__analyse_seed", ERR_mild_internal, 0,
                   "unknown seed type $ISS_seed_type", seed->kind);
        return;
    }
}

bool ISS2__preprocess_seeds(ISS_results* results, ISS_supp_data* terminators, ISS_given_data* given_data,
                            ISS_seeds* seeds, ISS_stack* stack)
{
    if (seeds == nullptr) {
        ERR_report(module_name, file_label, "ISS2__preprocess_seeds", ERR_warning, 0,
                   "ISS2__process_seeds called with null seeds");
        return false;
    }
    return ISS2_process_seed_set(results, terminators, given_data, seeds, stack);
}

// Interior seeds are analysed first, so isolated points are already used when the boundary curves
// collect their seeds; otherwise one lying on such a curve would make its cutting fail. A set
// without boundary curves answers false, though its interior seeds have been analysed by then.
bool ISS2_process_seed_set(ISS_results* results, ISS_supp_data* terminators, ISS_given_data* given_data,
                           ISS_seeds* seeds, ISS_stack* stack)
{
    int walked = 0;
    for (ISS_seed* s = seeds->interior_seeds; s != nullptr && walked < longest_seed_list; s = s->next, ++walked)
        if (!s->used) ISS__analyse_seed(results, seeds, terminators, given_data, stack, s);
    if (seeds->seed_curves == nullptr) return false;
    const int capacity = seed_capacity(seeds);
    DS_scratch_array<cvec, 10> cvecs(capacity);
    DS_scratch_array<cvec*, 10> cvec_pointers(capacity);
    DS_scratch_array<int, 10> order(capacity);
    DS_scratch_array<ISS_seed*, 10> found(capacity);
    const int storage = stack->top->result_storage;
    bool result = false;
    walked = 0;
    for (ISS_seed_curve* c = seeds->seed_curves; c != nullptr && walked < longest_seed_list; c = c->next, ++walked) {
        int count = 0;
        collect_seeds_on_bdry_curve(found.data(), &count, capacity, cvecs.data(), c, seeds->boundary_seeds);
        collect_seeds_on_bdry_curve(found.data(), &count, capacity, cvecs.data(), c, seeds->interior_seeds);
        for (int i = 0; i < count; ++i) cvec_pointers.data()[i] = &cvecs.data()[i];
        int ordered = 0;
        if (count == 0 ||
            QCU_cvecs_order_on_b_curve(&ordered, order.data(), c->start, c->end, cvec_pointers.data(), count) != 0)
            continue;
        // The ordering returns its own number of seeds, and that number, not count, is what gets
        // cut. Since count is not zero here, the first cvec is filled and its curve can be read.
        result = ISS__process_seeds_on_curve(results, found.data(), order.data(), ordered, cvecs.data()[0].curve,
                                             c->kind == 1, storage);
    }
    return result;
}
