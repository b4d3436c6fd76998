// UTL_DEBUG: the debug-print switch and the init option word, which every
// module start hands to the maths library as its domain-error printer and
// handler. Both stay off unless set: the printer is null while the switch is
// off, and the handler is null until a word is stored.
#include "kernel/base/utl.h"

namespace {

char debug_print_switch = 0;
UTL_domain_handler init_option_word = nullptr;
bool init_option_set = false;

}  // namespace

char UTL_debug_print_switch(int value)
{
    const char previous = debug_print_switch;
    if (value == 0 || value == 1) debug_print_switch = static_cast<char>(value);
    return previous;
}

UTL_print_routine UTL_debug_printer()
{
    return debug_print_switch != 0 ? UTL_vprintf : nullptr;
}

UTL_domain_handler UTL_init_option()
{
    if (!init_option_set) {
        init_option_word = nullptr;
        init_option_set = true;
    }
    return init_option_word;
}

void UTL_set_init_option(UTL_domain_handler word)
{
    init_option_word = word;
    init_option_set = true;
}
