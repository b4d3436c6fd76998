// REN_GO: graphical-output segments, the kernel's side of graphical output.
//
// A segment descriptor becomes the argument lists of the application's
// three graphical-output functions: segment-type code, tags, geometry and
// integers, and a status that the application must clear. Every call runs
// one frame:
//   status preset to -1011 -> lock 42 taken (only with threads on) ->
//   in-application flag inverted, call count up -> application function ->
//   flag inverted back -> lock released -> non-zero status: severe internal
//   error 201, which unwinds.
// The functions are called through one table that starts with the
// frustrum's own, so that another set can stand in for them.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/data/ds.h"
#include "frustrum/fru.h"

namespace {

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_GO";
constexpr int go_lock = 42;
// Must be non-zero: an application function that returns without writing its status leaves this
// value behind, and call_application then treats the call as refused.
constexpr int status_preset = -1011;
constexpr int refused_code = 201;

// Shared by all output here and read anew at each call, so a replacement entry takes effect from
// the next segment. The initial values are repeated in REN_reset_go_table and the two lists have
// to stay alike.
REN_go_functions go_table{GO_open_segment, GO_close_segment, GO_output_segment};

// Case matters: 'R' gives 2009 and 'r' gives 2010. A kind outside the list gives 0, and the
// callers here pass that 0 on without a check.
int segment_code(char kind)
{
    switch (kind) {
    case 'B': return 2003;
    case 'E': return 2006;
    case 'S': return 2007;
    case 'P': return 2008;
    case 'R': return 2009;
    case 'r': return 2010;
    case 'b': return 2011;
    case 'A': return 2012;
    case 'f': return 2016;
    case 'F': return 2017;
    case 'x': return 2018;
    case 'J': return 2019;
    case 'I': return 2020;
    case 'K': return 2021;
    case 'm': return 2022;
    case 's': return 2024;
    default: return 0;
    }
}

// Selects the kinds for which open_or_close reads the box from the payload. For other kinds that
// member is not touched and no geometry is sent.
bool has_box(char kind) { return kind == 'B' || kind == 'F' || kind == 'I' || kind == 'J'; }

// Vectors per vertex and the geometry code of a facet (or strip).
int vectors_per_vertex(int derivatives, bool normals, bool parameters)
{
    // Derivatives are tested first and override both flags. Without them the count runs from 1 to
    // 3: position, then one each for a normal and a parameter vector, so a four-vertex facet with
    // normals only has 4 * 2 = 8 vectors.
    if (derivatives == 1) return 5;
    if (derivatives == 2) return 8;
    return 1 + (normals ? 1 : 0) + (parameters ? 1 : 0);
}

// The order of the tests has to match vectors_per_vertex, since the application receives this code
// together with a vector count computed there. With derivatives of 1 or 2 the flags have no
// influence; with 0 and normals only, a facet gets 3008 and a strip 3012.
int geometry_code(int derivatives, bool normals, bool parameters, bool strip)
{
    if (derivatives == 1) return strip ? 3021 : 3019;
    if (derivatives == 2) return strip ? 3022 : 3020;
    if (normals && parameters) return strip ? 3018 : 3016;
    if (parameters) return strip ? 3017 : 3015;
    if (normals) return strip ? 3012 : 3008;
    return strip ? 3011 : 3007;
}

int tag_of(const node* n) { return n == nullptr ? 0 : DS_tag_of_node(n); }

// An int array of a local size, or a temporary block for more, freed on
// every exit.
template <int local_size>
class int_buffer {
public:
    // The elements start uninitialised, so callers write each one they pass on. A count equal to
    // local_size still fits the local array; only a larger one allocates.
    explicit int_buffer(int n)
    {
        if (n > local_size) {
            block_ = DS_alloc(static_cast<int>(sizeof(int)) * n, 2, nullptr);
            data_ = static_cast<int*>(block_);
        }
    }
    ~int_buffer()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    // data_ may point into the object itself and block_ is freed by the destructor, so a copy
    // would refer to the other object's array or free the block twice.
    int_buffer(const int_buffer&) = delete;
    int_buffer& operator=(const int_buffer&) = delete;
    int* data() { return data_; }

private:
    int local_[local_size];
    int* data_ = local_;
    void* block_ = nullptr;
};

// Lock 42 around the application call, only while kernel threads run.
class go_lock_scope {
public:
    // The thread state is read once and kept in held_, so the destructor releases exactly what was
    // taken even if PTH_thread_system_running changes during the application call.
    go_lock_scope(const char* routine, int thread) : held_(PTH_thread_system_running)
    {
        if (held_) PTH_get_lock(go_lock, module_name, routine, thread);
    }
    ~go_lock_scope()
    {
        if (held_) PTH_free_lock(go_lock);
    }
    go_lock_scope(const go_lock_scope&) = delete;
    go_lock_scope& operator=(const go_lock_scope&) = delete;

private:
    bool held_;
};

// The in-application flag inverted for the call's duration.
class in_application_scope {
public:
    in_application_scope()
    {
        ++UTL_application_calls;
        // Inverted rather than set, so a nested scope turns the flag back for its own duration and
        // the destructor restores whatever value was there before. The call count is not taken
        // back.
        UTL_in_application = !UTL_in_application;
    }
    ~in_application_scope() { UTL_in_application = !UTL_in_application; }
    in_application_scope(const in_application_scope&) = delete;
    in_application_scope& operator=(const in_application_scope&) = delete;
};

void call_application(REN_go_function function, const char* routine, int thread, int code, int n_tags,
                      const int* tags, int n_geometry, const double* geometry, int n_integers, const int* integers)
{
    // A negative thread means the caller does not know its own; it is looked up only while the
    // thread system runs and is 0 otherwise.
    if (thread < 0) thread = PTH_thread_system_running ? PTH_self() : 0;
    int status = status_preset;
    {
        // Declaration order matters: destructors run in reverse, so the flag is restored while the
        // lock is still held. The inner block ends before the status test, so an error is raised
        // with the lock released and the flag back in its old state.
        go_lock_scope lock(routine, thread);
        in_application_scope calling;
        function(&code, &n_tags, tags, &n_geometry, geometry, &n_integers, integers, &status);
    }
    if (status != 0) ERR_report(module_name, file_label, routine, ERR_severe, refused_code, "Rendering aborted by GO.");
}

void open_or_close(REN_go_function function, const REN_go_segment* segment, const char* routine, int thread)
{
    const int tag = tag_of(segment->entity);
    const int n_tags = segment->entity == nullptr ? 0 : 1;
    const int integers[2] = {segment->item, segment->extra};
    // Kind 'S' alone sends segment->extra as a second integer; for the others it is filled in but
    // not counted.
    const int n_integers = segment->kind == 'S' ? 2 : 1;
    if (has_box(segment->kind)) {
        const box& b = segment->payload.box_of_entity;
        // The low corner comes first, then the high one. The count passed is 6, in doubles,
        // whereas facets and strips pass a count of vectors.
        const double corners[6] = {b.x.low, b.y.low, b.z.low, b.x.high, b.y.high, b.z.high};
        call_application(function, routine, thread, segment_code(segment->kind), n_tags, &tag, 6, corners,
                         n_integers, integers);
    } else {
        call_application(function, routine, thread, segment_code(segment->kind), n_tags, &tag, 0, nullptr,
                         n_integers, integers);
    }
}

// The tags of a facet or strip: none, the entity's alone, or the entity's
// followed by one per side.
int fill_tags(int* tags, const node* entity, node* const* sides, int n_sides)
{
    // The array needs room for n_sides + 1 tags. With sides but no entity the first slot is still
    // used and holds 0, so three sides give four tags and the sides keep their positions. A null
    // side also becomes 0.
    if (entity == nullptr && sides == nullptr) return 0;
    tags[0] = tag_of(entity);
    if (sides == nullptr) return 1;
    for (int i = 0; i < n_sides; ++i) tags[i + 1] = tag_of(sides[i]);
    return n_sides + 1;
}

}  // namespace

REN_go_functions& REN_go_table() { return go_table; }

void REN_reset_go_table() { go_table = {GO_open_segment, GO_close_segment, GO_output_segment}; }

REN_go_segment REN_init_go_segment(char kind, node* entity, int item, const REN_go_payload& payload)
{
    REN_go_segment segment;
    segment.kind = kind;
    segment.entity = entity;
    segment.item = item;
    segment.payload = payload;
    // Zero means no extra integer; a caller that needs one sets it after this call.
    segment.extra = 0;
    return segment;
}

void REN_go_start_segment(const REN_go_segment* segment, int thread)
{
    open_or_close(go_table.open_segment, segment, "REN_go_start_segment", thread);
}

void REN_go_stop_segment(const REN_go_segment* segment, int thread)
{
    open_or_close(go_table.close_segment, segment, "REN_go_stop_segment", thread);
}

void REN_go_facet(const REN_go_segment* segment, int thread)
{
    const REN_go_facet_payload& facet = segment->payload.facet;
    const int n_vertices = facet.vertex_count;
    // One slot for the entity and one per vertex, since a facet has as many sides as vertices. Up
    // to 100 vertices stay in the local array.
    int_buffer<101> tags(n_vertices + 1);
    const int n_tags = fill_tags(tags.data(), segment->entity, facet.side_entities, n_vertices);
    const int n_loops = facet.loop_count;
    // Three leading integers and one size per loop: an outer loop of 4 and a hole of 3 give item,
    // code, 2, 4, 3, so five in all. Up to 10 loops need no allocation.
    int_buffer<13> integers(n_loops + 3);
    integers.data()[0] = segment->item;
    integers.data()[1] = geometry_code(facet.derivatives, facet.has_normals, facet.has_parameters, false);
    integers.data()[2] = n_loops;
    for (int i = 0; i < n_loops; ++i) integers.data()[3 + i] = facet.loop_sizes[i];
    // The report is mild and the facet is still output below. It comes after fill_tags because the
    // message quotes the first tag.
    if (segment->kind == 'm') {
        if (n_tags > 0)
            ERR_report(module_name, file_label, "REN_go_facet", ERR_mild_internal, 0,
                       "created a mangled facet (first tag is $d) ", tags.data()[0]);
        else
            ERR_report(module_name, file_label, "REN_go_facet", ERR_mild_internal, 0,
                       "created a mangled facet (no tag)");
    }
    const int n_vectors = n_vertices * vectors_per_vertex(facet.derivatives, facet.has_normals, facet.has_parameters);
    call_application(go_table.output_segment, "REN_go_facet", thread, segment_code(segment->kind), n_tags,
                     tags.data(), n_vectors, reinterpret_cast<const double*>(facet.vectors), n_loops + 3, integers.data());
}

void REN_go_facet_strip(const REN_go_segment* segment, int thread)
{
    const REN_go_strip_payload& strip = segment->payload.strip;
    const int n_vertices = strip.vertex_count;
    // A strip of n vertices has n - 2 triangles and 2(n - 2) + 1 distinct sides: 5 vertices give 7
    // sides and, with the entity, 8 tags. One vertex would give -1, hence the clamps to zero
    // below. The local array holds 198 tags, enough for 100 vertices.
    const int n_sides = 2 * n_vertices - 3;
    int_buffer<198> tags(n_sides > 0 ? n_sides + 1 : 1);
    const int n_tags = fill_tags(tags.data(), segment->entity, strip.side_entities, n_sides > 0 ? n_sides : 0);
    const int integers[3] = {segment->item,
                             geometry_code(strip.derivatives, strip.has_normals, strip.has_parameters, true),
                             n_vertices};
    const int n_vectors = n_vertices * vectors_per_vertex(strip.derivatives, strip.has_normals, strip.has_parameters);
    call_application(go_table.output_segment, "REN_go_facet_strip", thread, segment_code(segment->kind), n_tags,
                     tags.data(), n_vectors, reinterpret_cast<const double*>(strip.vectors), 3, integers);
}

void REN_go_error_segment(const REN_go_segment* segment, int thread)
{
    const int tag = tag_of(segment->entity);
    ERR_report(module_name, file_label, "REN_go_error_segment", ERR_mild_internal, 0, "created an error segment $d",
               tag);
    // An error segment has no geometry; the second integer tells whether a surface was present.
    // One tag is sent in any case, with value 0 when there is no entity.
    const int integers[2] = {segment->item, segment->payload.has_surface ? 4001 : 4002};
    call_application(go_table.output_segment, "REN_go_error_segment", thread, segment_code(segment->kind), 1, &tag,
                     0, nullptr, 2, integers);
}

int REN_go_segment_code(char kind) { return segment_code(kind); }

// Entry to the same call frame for output assembled elsewhere, with the type code given directly.
// This lets a caller send codes that have no segment kind, as the hidden pieces of an edge do.
void REN_go_call(REN_go_function function, const char* routine, int thread, int code, int n_tags, const int* tags,
                 int n_geometry, const double* geometry, int n_integers, const int* integers)
{
    call_application(function, routine, thread, code, n_tags, tags, n_geometry, geometry, n_integers, integers);
}
