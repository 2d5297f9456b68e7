// A worker that takes its commands but never reports and never answers a stop: it plays
// a worker that hangs, for the service's bounded waits. Ends by itself after two minutes.
#include "engine/control_channel.h"
#include "engine/status_channel.h"

#include "win/process.h"
#include "win/time.h"

int main()
{
    const int32_t pid = static_cast<int32_t>(GetCurrentProcessId());
    ControlChannel control;
    StatusChannel channel;
    if (!control.Open() || !channel.Open(pid))
        return 1;
    const DWORD start = GetTickCount();
    ReceivedCommand received;
    while (GetTickCount() - start < 120000) {
        if (control.Receive(pid, 100, received) == ReceiveResult::Received && received.command != REQ_STOP)
            control.Acknowledge();
    }
    return 0;
}
