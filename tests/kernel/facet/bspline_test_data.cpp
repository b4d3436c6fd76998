// The NURBS test builders of the maths tests, built into this program too.
#include "tests/kernel/maths/bge_test_data.cpp"
