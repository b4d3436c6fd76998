// ASS_EARLIER: attributes made from, and laid out in, the earlier modeller's
// plain arrays of reals, integers and texts.
#include "kernel/transfer/ass.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/model/ass.h"

#include <cmath>
#include <cstring>

namespace {

// Converts attributes to and from flat arrays of reals, integers and texts. The definition's
// type_id picks the path: ASS_alloc_attribute has fixed layouts for listed types below 9000, and
// fills types from 9000 up field by field through the cursors of earlier_data. In the other
// direction, pack_attribute uses count_attrib_values to decide which lists to make, then walks the
// fields and appends their values. The layouts are spelt out separately in these functions, so a
// change to one type has to be made in each.
constexpr const char* file_label = "ASS_EARLIER";

// These numbers are matched against the codes in a definition's fields, so the order matters:
// counting on from 1, char_field is 3 and axis_field is 7.
enum field_type : int { int_field = 1, real_field, char_field, point_field, vector_field, direction_field, axis_field };

// Reads the earlier arrays in order for a user definition.
struct earlier_data {
    int real_count;
    const double* reals;
    int int_count;
    const int* ints;
    int text_count;
    const char* const* texts;
    // Each kind has its own cursor, so fields of different kinds may be mixed in any order.
    int next_real = 0;
    int next_int = 0;
    int next_text = 0;

    // Hands out a pointer into the caller's array and moves the cursor only on success. With 5
    // reals and 3 taken, a request for 3 more fails because only 2 remain.
    bool take_reals(int n, const double** out)
    {
        if (real_count - next_real < n) return false;
        *out = reals + next_real;
        next_real += n;
        return true;
    }
};

void set_text(ATTRIBUTE_s* a, int field, const char* text)
{
    // The count is the number of characters, without the terminating zero.
    ASS_set_field(a, field, static_cast<int>(std::strlen(text)), text);
}

void warn_unsupported(int type)
{
    ERR_report("ASS", file_label, "ASS_alloc_attribute", ERR_warning, 0, "unsupported system attribute $d", type);
}

// The fields of a user definition, one value per field in order; false when
// the data run out.
bool fill_user_fields(ATTRIBUTE_s* a, const ATTRIB_DEF_s* definition, earlier_data& d)
{
    const int n = ASS_n_fields(definition);
    for (int field = 0; field < n; ++field) {
        const double* values = nullptr;
        switch (definition->fields[field]) {
        case int_field:
            if (d.next_int >= d.int_count) return false;
            ASS_set_field(a, field, 1, d.ints + d.next_int++);
            break;
        case real_field:
            if (!d.take_reals(1, &values)) return false;
            ASS_set_field(a, field, 1, values);
            break;
        case char_field:
            if (d.next_text >= d.text_count) return false;
            set_text(a, field, d.texts[d.next_text++]);
            break;
        case point_field:
        case vector_field:
        case direction_field:
            if (!d.take_reals(3, &values)) return false;
            // The count is in whole values, not doubles: one point is count 1 with three reals
            // behind it. pack_attribute multiplies by 3 or 6 for the same reason.
            ASS_set_field(a, field, 1, values);
            break;
        case axis_field:
            if (!d.take_reals(6, &values)) return false;
            ASS_set_field(a, field, 1, values);
            break;
        // A field with any other code stays unset and uses up no data.
        default: break;
        }
    }
    return true;
}

}  // namespace

ATTRIBUTE_s* ASS_alloc_attribute(int* status, ATTRIB_DEF_s* definition, int real_count, const double* reals,
                                 int int_count, const int* ints, int text_count, const char* const* texts)
{
    *status = 0;
    const int type = definition->type_id;
    // texts is looked at only when text_count is positive, so it may be null when there are no
    // texts.
    const bool has_text = text_count > 0 && texts[0] != nullptr;
    // The reals a fixed system definition needs, and whether it needs an
    // integer or a text.
    int needed_reals = 0;
    bool needs_int = false;
    bool needs_text = false;
    switch (type) {
    case 8001: needed_reals = 3; break;
    case 8003: needed_reals = 4; break;
    case 8004:
    case 8023:
    case 8024:
    case 8025:
    case 8026: needed_reals = 1; break;
    case 8005: needed_reals = 2; break;
    case 8006:
    case 8013:
    case 8015: break;
    case 8014:
        needed_reals = 4;
        needs_int = true;
        break;
    case 8017: needs_text = true; break;
    case 8021: needed_reals = 7; break;
    case 8027: needed_reals = 6; break;
    case 8028: needed_reals = 4; break;
    default:
        if (type < 9000) {
            warn_unsupported(type);
            return nullptr;
        }
        {
            ATTRIBUTE_s* a = ASS_make_attrib(definition);
            earlier_data d{real_count, reals, int_count, ints, text_count, texts};
            // What the fields need is known only while filling them, so the attribute is made
            // first and deleted again if the data run out.
            if (!fill_user_fields(a, definition, d)) {
                ASS_delete_attrib(a);
                return nullptr;
            }
            *status = 1;
            return a;
        }
    }
    // Fixed layouts are checked before anything is made, so this exit has nothing to delete.
    if (real_count < needed_reals || (needs_int && int_count < 1) || (needs_text && !has_text)) return nullptr;

    ATTRIBUTE_s* a = ASS_make_attrib(definition);
    switch (type) {
    case 8003:
        if (int_count > 0) {
            ASS_set_field(a, 0, 4, reals);
            ASS_set_field(a, 1, 1, ints);
        } else if (reals[3] >= 0.0) {
            const int one = 1;
            ASS_set_field(a, 0, 4, reals);
            ASS_set_field(a, 1, 1, &one);
        } else {
            // Without an integer, a negative fourth real selects the second form: its magnitude
            // moves to the front and the rest is zeroed. Reals 1, 2, 3, -0.5 are stored as 0.5, 0,
            // 0, 0 with integer 2.
            const double spacing[4] = {std::fabs(reals[3]), 0.0, 0.0, 0.0};
            const int two = 2;
            ASS_set_field(a, 0, 4, spacing);
            ASS_set_field(a, 1, 1, &two);
        }
        break;
    case 8004:
    case 8023:
    case 8024:
    case 8025:
    case 8026:
        ASS_set_field(a, 0, 1, reals);
        if (has_text) set_text(a, 1, texts[0]);
        break;
    case 8006:
    case 8013:
        if (has_text) set_text(a, 0, texts[0]);
        break;
    case 8014:
        ASS_set_field(a, 0, 4, reals);
        ASS_set_field(a, 1, 1, ints);
        break;
    case 8015: {
        // The real is optional for this type, with 0.5 standing in when none is given.
        const double value = real_count > 0 ? reals[0] : 0.5;
        ASS_set_field(a, 0, 1, &value);
        break;
    }
    case 8017: set_text(a, 0, texts[0]); break;
    // The remaining types keep all their reals in field 0, so needed_reals is also the field's
    // count, such as 7 for type 8021. A type with another layout needs its own case above.
    default: ASS_set_field(a, 0, needed_reals, reals); break;
    }
    *status = 1;
    return a;
}

ASS_earlier_counts count_attrib_values(const ATTRIB_DEF_s* definition)
{
    switch (definition->type_id) {
    case 8001: return {3, 0, 0};
    case 8002: return {5, 2, 0};
    case 8003:
    case 8014: return {4, 1, 0};
    case 8004:
    case 8023:
    case 8024:
    case 8025:
    case 8026: return {1, 0, 1};
    case 8005: return {2, 0, 0};
    case 8006:
    case 8013:
    case 8017: return {0, 0, 1};
    case 8015: return {1, 0, 0};
    case 8018: return {8, 5, 0};
    case 8021: return {7, 0, 0};
    case 8027: return {6, 0, 0};
    case 8028: return {4, 0, 0};
    default: break;
    }
    // Types without a fixed entry are counted as one value per field, as fill_user_fields reads
    // them: an integer, a point and an axis give 1 integer and 9 reals.
    ASS_earlier_counts c;
    const int n = ASS_n_fields(definition);
    for (int field = 0; field < n; ++field) switch (definition->fields[field]) {
        case int_field: ++c.ints; break;
        case real_field: ++c.reals; break;
        case char_field: ++c.texts; break;
        case point_field:
        case vector_field:
        case direction_field: c.reals += 3; break;
        case axis_field: c.reals += 6; break;
        default: break;
        }
    return c;
}

void pack_attribute(LIST_s** reals, LIST_s** ints, LIST_s** lengths, char* buffer, int buffer_length,
                    const ATTRIBUTE_s* attribute)
{
    const ATTRIB_DEF_s* definition = attribute->definition;
    const ASS_earlier_counts counts = count_attrib_values(definition);
    *reals = counts.reals > 0 ? LIS_create(LIS_real_type, LIS_permanent) : nullptr;
    *ints = counts.ints > 0 ? LIS_create(LIS_integer_type, LIS_permanent) : nullptr;
    *lengths = counts.texts > 0 ? LIS_create(LIS_integer_type, LIS_permanent) : nullptr;
    int used = 0;
    // The blend and hatching definitions' earlier form is their first two
    // fields, reals then integers; what follows has no place in it.
    const int type = definition->type_id;
    const bool first_two = type == 8002 || type == 8003 || type == 8014 || type == 8018;
    const int n = first_two && ASS_n_fields(definition) > 2 ? 2 : ASS_n_fields(definition);
    for (int field = 0; field < n; ++field) {
        int count = 0;
        const void* values = ASS_read_field(&count, attribute, field, nullptr);
        // An empty field adds nothing, so the lists can end up shorter than the counts suggest.
        if (values == nullptr || count <= 0) continue;
        switch (definition->fields[field]) {
        case int_field:
            if (*ints != nullptr) LIS_insert_entries(*ints, values, NULL_INT, count, 1);
            break;
        case real_field:
            if (*reals != nullptr) LIS_insert_entries(*reals, values, NULL_INT, count, 1);
            break;
        case point_field:
        case vector_field:
        case direction_field:
            if (*reals != nullptr) LIS_insert_entries(*reals, values, NULL_INT, 3 * count, 1);
            break;
        case axis_field:
            if (*reals != nullptr) LIS_insert_entries(*reals, values, NULL_INT, 6 * count, 1);
            break;
        case char_field:
            if (*lengths == nullptr) break;
            // The length is recorded even when the text is left out. With a buffer of 10 and texts
            // of 6, 7 and 3 characters, the list holds 6, 7, 3 while the buffer holds the first
            // and third texts, 9 characters in all.
            LIS_append_integer(*lengths, count);
            if (buffer != nullptr && used + count <= buffer_length) {
                std::memcpy(buffer + used, values, static_cast<std::size_t>(count));
                used += count;
            }
            break;
        default: break;
        }
    }
    if (buffer != nullptr && used < buffer_length) std::memset(buffer + used, 0, static_cast<std::size_t>(buffer_length - used));
}
