// Frustrum graphical output. This system draws nothing: faceting hands its
// results back as tables, so every entry accepts its segment and reports
// success.
#include "frustrum/fru.h"

void GO_open_segment(const int*, const int*, const int*, const int*, const double*, const int*,
                     const int*, int* status)
{
    *status = 0;
}

void GO_close_segment(const int*, const int*, const int*, const int*, const double*, const int*,
                      const int*, int* status)
{
    *status = 0;
}

void GO_output_segment(const int*, const int*, const int*, const int*, const double*, const int*,
                       const int*, int* status)
{
    *status = 0;
}

void GO_further_entry_1(const void*, const void*, const void*, const void*, int* status)
{
    *status = 0;
}

void GO_further_entry_2(const void*, const void*, const void*, const void*, int* status)
{
    *status = 0;
}

void GO_further_entry_3(const void*, const void*, const void*, const void*, int* status)
{
    *status = 0;
}
