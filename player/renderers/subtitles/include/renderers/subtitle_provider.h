// A subtitle provider over a text subtitle document: the subpicture queues walk its segments
// and have it draw the segment of an instant into a subpicture. Text is laid out with its
// styles (font, size, weight, slant, colours with alpha, outline, shadow, opaque box,
// alignment, margins) scaled from the script's play resolution to the video area; the
// override tags \i \b \u \s \c (\1c) \fn \fs \an and \r are honoured, the others (moves,
// fades, karaoke, rotations) are not, so no image is animated.
#pragma once

#include "renderers/subpic.h"
#include "renderers/subtitles.h"

#include <memory>
#include <mutex>

#pragma GCC visibility push(default)

typedef struct _PangoFontMap PangoFontMap;

class CTextSubtitleProvider final : public CUnknown, public ISubtitleProvider {
public:
    // `timeUnit` as the reader table gives it: 0 entry times in milliseconds, 1 in frames
    // (MicroDVD), turned into time by the frame rate the queue passes.
    CTextSubtitleProvider(std::shared_ptr<const CTextSubtitles> document, int timeUnit = 0);
    ~CTextSubtitleProvider() override;
    DECLARE_IUNKNOWN

    HRESULT Lock() override;
    HRESULT Unlock() override;
    // Positions are segment indices + 1; the first is the first segment ending after rt.
    uintptr_t GetStartPosition(REFERENCE_TIME rt, double fps) override;
    uintptr_t GetNext(uintptr_t position) override;
    REFERENCE_TIME GetStart(uintptr_t position, double fps) override;
    REFERENCE_TIME GetStop(uintptr_t position, double fps) override;
    bool IsAnimated(uintptr_t position) override;
    // S_OK with the drawn area in `boundingBox`; S_FALSE when nothing shows at rt;
    // E_INVALIDARG for a surface that is not locked or not 32 or 16 bits a pixel.
    HRESULT Render(SubPicSurfaceDesc& target, REFERENCE_TIME rt, double fps, RECT& boundingBox) override;
    // E_NOTIMPL: the provider draws at the subpicture's own size.
    HRESULT GetTextureSize(uintptr_t position, SIZE& maxTextureSize, SIZE& virtualSize, POINT& virtualTopLeft) override;

private:
    REFERENCE_TIME ToTime(int32_t value, double fps) const;
    int32_t FromTime(REFERENCE_TIME rt, double fps) const;

    std::shared_ptr<const CTextSubtitles> m_document;
    int m_timeUnit;
    std::recursive_mutex m_lock;
    PangoFontMap* m_fontMap = nullptr;
};

#pragma GCC visibility pop
