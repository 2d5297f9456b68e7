// The VMR declarations against the published identifiers, and the renderers' classes absent
// from this platform (the record sizes are pinned by static_asserts in the headers).
#include "dshow/video_window.h"
#include "dshow/vmr7.h"
#include "dshow/vmr9.h"

#include "com/class_objects.h"
#include "com/guid.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Compares text rather than GUID fields, so the expected values can be written in the usual
// registry form. StringFromGUID2 prints upper-case hex digits, and the strings here have to do the
// same.
TEST(VmrDeclarations, IdentifiersAreThePublishedOnes)
{
    struct Case {
        const GUID* id;
        const wchar_t* text;
    } cases[] = {
        {&CLSID_VideoMixingRenderer, L"{B87BEB7B-8D29-423F-AE4D-6582C10175AC}"},
        {&CLSID_AllocPresenter, L"{99D54F63-1A69-41AE-AA4D-C976EB3F0713}"},
        {&IID_IVMRFilterConfig, L"{9E5530C5-7034-48B4-BB46-0B8A6EFC8E36}"},
        {&IID_IVMRSurfaceAllocator, L"{31CE832E-4484-458B-8CCA-F4D7E3DB0B52}"},
        {&IID_IVMRSurfaceAllocatorNotify, L"{AADA05A8-5A4E-4729-AF0B-CEA27AED51E2}"},
        {&IID_IVMRImagePresenter, L"{CE704FE7-E71E-41FB-BAA2-C4403E1182F5}"},
        {&IID_IVMRWindowlessControl, L"{0EB1088C-4DCD-46F0-878F-39DAE86A51B7}"},
        {&CLSID_VideoMixingRenderer9, L"{51B4ABF3-748F-4E3B-A276-C828330E926A}"},
        {&IID_IVMRFilterConfig9, L"{5A804648-4F66-4867-9C43-4F5C822CF1B8}"},
        {&IID_IVMRSurfaceAllocator9, L"{8D5148EA-3F5D-46CF-9DF1-D1B896EEDB1F}"},
        {&IID_IVMRSurfaceAllocatorNotify9, L"{DCA3F5DF-BB3A-4D03-BD81-84614BFBFA0C}"},
        {&IID_IVMRImagePresenter9, L"{69188C61-12A3-40F0-8FFC-342E7B433FD7}"},
        {&IID_IVMRWindowlessControl9, L"{8F537D09-F85E-4414-B23B-502E54C79927}"},
        {&IID_IVMRMixerControl9, L"{1A777EAA-47C8-4930-B2C9-8FEE1C1B0F3B}"},
        {&IID_IVMRMixerBitmap9, L"{CED175E5-1935-4820-81BD-FF6AD00C9108}"},
        {&IID_IVideoWindow, L"{56A868B4-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBasicVideo, L"{56A868B5-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBasicVideo2, L"{329BB360-F6EA-11D1-9038-00A0C9697298}"},
    };
    for (const Case& c : cases) {
        // 39 is 36 digits and hyphens, 2 braces and the terminating null. StringFromGUID2 counts
        // the null in its result and returns 0 when the buffer is too small, so 39 means the whole
        // text was written.
        wchar_t text[39] = {};
        ASSERT_EQ(StringFromGUID2(*c.id, text, 39), 39);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(VmrDeclarations, RecordLayoutsForThisPlatform)
{
    // The numbers hold for 8-byte pointers. In VMRALLOCATIONINFO a 4-byte flags field is padded to
    // 8, where lpHdr starts; a second pointer follows at 16 and szAspectRatio at 24. With 4-byte
    // pointers they would be 4, 8 and 12. Offsets also catch two fields of equal size that changed
    // places, which a check of the total size cannot.
    struct Case {
        size_t offset, want;
    } cases[] = {
        {offsetof(VMRALLOCATIONINFO, lpHdr), 8},         {offsetof(VMRALLOCATIONINFO, szAspectRatio), 24},
        {offsetof(VMRALLOCATIONINFO, szNativeSize), 44}, {offsetof(VMRPRESENTATIONINFO, rtStart), 16},
        {offsetof(VMRPRESENTATIONINFO, rcDst), 56},      {offsetof(VMR9AllocationInfo, szAspectRatio), 24},
        {offsetof(VMR9PresentationInfo, lpSurf), 8},     {offsetof(VMR9PresentationInfo, dwReserved2), 76},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.offset, c.want);
}

TEST(VmrDeclarations, NoRendererIsRegistered)
{
    // CLSCTX_ALL asks for every kind of server, so the class has to be absent as an in-process and
    // as a separate one.
    for (const CLSID* clsid : {&CLSID_VideoMixingRenderer, &CLSID_VideoMixingRenderer9, &CLSID_AllocPresenter}) {
        // Starts as a non-null marker that is never dereferenced. With nullptr here the last check
        // would pass even if CoCreateInstance left the pointer untouched; this way it proves that
        // a failed call clears it.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(object, nullptr);
    }
}

} // namespace
