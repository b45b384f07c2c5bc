#include "cli/stop_signals.h"

#include <csignal>

namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t received_signal = 0;

extern "C" void on_stop_signal(int signal)
{
    received_signal = signal;
}

}  // namespace

StopSignals::StopSignals()
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // The handler runs once; the next signal of its kind takes the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : handled_signals)
        ::sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals()
{
    for (int signal : handled_signals)
        std::signal(signal, SIG_DFL);
}

int StopSignals::received() const
{
    return received_signal;
}
