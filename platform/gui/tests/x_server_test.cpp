// The tests' own X server is ready when its helper says so: every connection after that is
// accepted, even one right after the previous client left.
#include "testing/x_server.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after gtest: its macros clash with gtest's names

TEST(GuiX11, TestServerAcceptsEveryConnectionOnceReady)
{
    ORV_START_X_SERVER(server);
    int refused = 0;
    for (int i = 0; i < 100; ++i) {
        ::Display* d = XOpenDisplay(server.Name().c_str());
        if (!d) {
            ++refused;
            continue;
        }
        XCloseDisplay(d);
    }
    EXPECT_EQ(refused, 0);
}
