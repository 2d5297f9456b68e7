// Dynamic reconnection: a pin that opts in takes a new type from the pin it is connected to,
// also while running; other callers, refused types and pins that did not opt in change
// nothing.
#include "support/tiny_graph.h"

#include <gtest/gtest.h>

using com::ComPtr;
using namespace dshow_test;

namespace {

// The major type is a parameter so that a test can also build a type the renderer refuses. The
// fixed sample size of 4 matches the int frame number that is a sample's whole payload.
CMediaType VideoType(const GUID& major, const GUID& subtype)
{
    CMediaType type;
    type.SetType(&major);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_None);
    type.SetSampleSize(4);
    return type;
}

// ConnectionMediaType fills in a copy whose format block the caller has to free, so the subtype is
// kept by value and the rest released. If the call fails, the expectation is recorded and the
// zeroed type yields GUID_NULL.
GUID ConnectedSubtype(IPin* pin)
{
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(pin->ConnectionMediaType(&type), S_OK);
    GUID subtype = type.subtype;
    FreeMediaType(type);
    return subtype;
}

} // namespace

TEST(PlatformDShowReconnect, TheConnectedPinChangesTheTypeWhileRunning)
{
    // 1000 frames is far more than the few this test waits for, so the stream does not end while
    // the type changes.
    TinyGraph c(1000);
    IPin* upstream = PinOf(c.transformRef, PINDIR_OUTPUT).Get();
    IPin* input = PinOf(c.rendererRef, PINDIR_INPUT).Get();
    ASSERT_EQ(c.control->Run(), S_OK);
    ASSERT_TRUE(c.renderer->WaitForCount(2));

    const CMediaType next = VideoType(MEDIATYPE_Video, kSubtypeB);
    EXPECT_EQ(input->ReceiveConnection(upstream, &next), S_OK);
    EXPECT_EQ(ConnectedSubtype(input), kSubtypeB);
    ComPtr<IPin> peer;
    ASSERT_EQ(input->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), upstream);
    // Samples keep flowing through the same connection.
    const size_t before = c.renderer->Samples().size();
    EXPECT_TRUE(c.renderer->WaitForCount(before + 2));
}

TEST(PlatformDShowReconnect, RefusedTypesOtherCallersAndPinsThatDidNotOptInChangeNothing)
{
    TinyGraph c(1000);
    IPin* upstream = PinOf(c.transformRef, PINDIR_OUTPUT).Get();
    IPin* input = PinOf(c.rendererRef, PINDIR_INPUT).Get();
    const GUID before = ConnectedSubtype(input);

    struct Case {
        const char* what;
        IPin* pin;
        IPin* connector;
        CMediaType type;
        HRESULT expected;
    };
    // The second and third rows offer a video type that both filters accept, so the refusal comes
    // from the wrong caller or the missing AcceptDynamicReconnection, not from the type.
    const Case cases[] = {
        {"a type the pin refuses", input, upstream, VideoType(MEDIATYPE_Audio, kSubtypeB), VFW_E_TYPE_NOT_ACCEPTED},
        {"a pin it is not connected to", input, PinOf(c.sourceRef, PINDIR_OUTPUT).Get(), VideoType(MEDIATYPE_Video, kSubtypeB),
         VFW_E_ALREADY_CONNECTED},
        {"a pin that did not opt in", PinOf(c.transformRef, PINDIR_INPUT).Get(), PinOf(c.sourceRef, PINDIR_OUTPUT).Get(),
         VideoType(MEDIATYPE_Video, kSubtypeB), VFW_E_ALREADY_CONNECTED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The third row's pin belongs to the transform, so the type to compare with is read again
        // for each row.
        const GUID own = ConnectedSubtype(k.pin);
        EXPECT_EQ(k.pin->ReceiveConnection(k.connector, &k.type), k.expected);
        EXPECT_EQ(ConnectedSubtype(k.pin), own);
    }
    EXPECT_EQ(ConnectedSubtype(input), before);
    ComPtr<IPin> peer;
    ASSERT_EQ(input->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), upstream);
}
