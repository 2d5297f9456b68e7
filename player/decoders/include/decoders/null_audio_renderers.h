// Two audio renderers that keep to the graph's clock and discard every sample: "Any" takes
// compressed and uncompressed audio, "Uncompressed" only PCM, float and pass-through tags.
#pragma once

#include "decoders/decoder_filters.h"

#pragma GCC visibility push(default)

class CNullAudioRenderer final : public CBaseRenderer {
public:
    static constexpr const CLSID& kClsid = CLSID_NullAudioRenderer;
    CNullAudioRenderer(IUnknown* outer, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

class CNullUAudioRenderer final : public CBaseRenderer {
public:
    static constexpr const CLSID& kClsid = CLSID_NullUAudioRenderer;
    CNullUAudioRenderer(IUnknown* outer, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

#pragma GCC visibility pop
