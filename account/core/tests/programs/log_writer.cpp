// Test helper: writes one log line and ends at once, long before the flush thread's period.
#include "orvid/herald_log.h"

#include "win/text.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    orvID::WriteHeraldLog(win::FromUtf8(argv[1]));
    return 0;
}
