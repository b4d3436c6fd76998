// gravolith-import: converts Gravolith transmit files into mesh files.
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "host/command_line.h"
#include "platform/whole_files.h"

namespace {

// Ctrl-C, a hung-up terminal or a kill's SIGTERM: the staged files of a
// write under way are removed, then the signal ends the program as it would
// have without a handler (a shell sees 128 + the signal). The handler is
// undone on entry, so a second Ctrl-C ends the program at once.
extern "C" void remove_staged_files_and_end(int signal_number)
{
    platform::remove_staged_files();
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

// A signal ignored when the program starts (nohup's SIGHUP, a background
// job's SIGINT) stays ignored.
void remove_staged_files_on_ending_signals()
{
    struct sigaction action {};
    action.sa_handler = remove_staged_files_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal_number, &action, nullptr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    remove_staged_files_on_ending_signals();
    return host::run(argc, argv, std::cout, std::cerr);
}
