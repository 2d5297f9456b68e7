/*
 * Decides which media types two renderer classes built on CBaseRenderer accept: the first takes
 * audio broadly, the second only audio with one of six subtypes.
 */
#include "decoders/null_audio_renderers.h"

namespace {
constexpr GUID kSubtypeSdds = {0xE06D8034, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeMpeg1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
} // namespace

CNullAudioRenderer::CNullAudioRenderer(IUnknown* outer, HRESULT* hr)
    : CBaseRenderer(CLSID_NullAudioRenderer, nullptr, outer, hr)
{
}

HRESULT CNullAudioRenderer::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (type->majortype == MEDIATYPE_Audio || type->majortype == MEDIATYPE_Midi)
        return S_OK;
    // Compressed audio can arrive under another major type, as AC-3 does in MPEG-2 PES streams, so
    // a matching subtype alone is enough here.
    for (const GUID& s : {MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_DVD_LPCM_AUDIO, kSubtypeDts,
                          kSubtypeSdds, MEDIASUBTYPE_MPEG1AudioPayload, kSubtypeMpeg1Audio})
        if (type->subtype == s)
            return S_OK;
    return E_FAIL;
}

CNullUAudioRenderer::CNullUAudioRenderer(IUnknown* outer, HRESULT* hr)
    : CBaseRenderer(CLSID_NullUAudioRenderer, nullptr, outer, hr)
{
}

HRESULT CNullUAudioRenderer::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (type->majortype != MEDIATYPE_Audio)
        return E_FAIL;
    // FourCCGuid turns each tag into the subtype to compare with. MIDI, which the other renderer
    // takes, has already failed on its major type.
    for (DWORD tag : {0x0001u, 0x0003u, 0x0009u, 0x0092u, 0x0240u, 0x0241u})
        if (type->subtype == FourCCGuid(tag))
            return S_OK;
    return E_FAIL;
}
