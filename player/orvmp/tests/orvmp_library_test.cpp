// The library as a host binds it: loaded by path, every export looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(PlayerApiLibrary, LoadsAndHasTheThirteenExports)
{
    void* library = dlopen(ORVMP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"ORVLoad", "ORVClose", "ORVPlay", "ORVPause", "ORVRun", "ORVStop", "ORVSeek",
                             "ORVGetTmValue", "ORVGetTmInfo", "ORVGetMediaState", "ORVSnap", "ORVVolume",
                             "ORVChangeSkin"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    EXPECT_EQ(dlsym(library, "ORVSessionState"), nullptr);
    using GetState = long (*)();
    auto state = reinterpret_cast<GetState>(dlsym(library, "ORVGetMediaState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state(), -1); // no graph yet
    dlclose(library);
}

} // namespace
