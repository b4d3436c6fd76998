// The kernel's null values: the marks of an unset real and of an unset
// integer or tag. Every module compares against these two constants and
// never against a literal of its own.
#pragma once

// An unset real (boxes, intervals, vectors, parameters, schema defaults). A
// vector, interval or box is null when its first double is this value.
inline constexpr double NULL_DOUBLE = -3.14158e13;

// An unset small integer or tag.
inline constexpr int NULL_INT = -32764;
