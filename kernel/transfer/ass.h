// ASS: attributes in the earlier modeller's form.
//
// An earlier attribute is a type number and three plain arrays: reals,
// integers and texts. `ASS_alloc_attribute` turns such arrays into a current
// attribute of a definition; `count_attrib_values` and `pack_attribute` give
// the reverse: the earlier form's sizes and values of a current attribute.
//
// Other ASS headers: kernel/data/ass.h (attribute events) and
// kernel/model/ass.h (definitions and attributes). kernel/README.md maps every
// prefix.
#pragma once

#include "kernel/data/ds.h"

struct LIST_s;

// A new, unattached attribute of `definition` filled from the earlier data,
// *status set to 1; or null (status 0) when the data the definition needs
// are missing or the definition has no earlier form (a system definition
// without one draws the warning "unsupported system attribute $d").
ATTRIBUTE_s* ASS_alloc_attribute(int* status, ATTRIB_DEF_s* definition, int real_count, const double* reals,
                                 int int_count, const int* ints, int text_count, const char* const* texts);

// How many reals, integers and texts the earlier form of a definition holds.
struct ASS_earlier_counts {
    int reals = 0;
    int ints = 0;
    int texts = 0;
};
ASS_earlier_counts count_attrib_values(const ATTRIB_DEF_s* definition);

// Lays an attribute out in its definition's earlier form: permanent lists of
// reals, integers and text lengths (*reals, *ints, *lengths; each made only
// when the form has values of that kind, else null), the texts one after the
// other in `buffer` (a text that does not fit is left out; the rest of the
// buffer is cleared).
void pack_attribute(LIST_s** reals, LIST_s** ints, LIST_s** lengths, char* buffer, int buffer_length,
                    const ATTRIBUTE_s* attribute);
