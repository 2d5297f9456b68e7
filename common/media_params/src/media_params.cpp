// The records are plain aggregates; this unit pins their layout choices in one place.
#include "media_params/media_params.h"

#include <type_traits>

static_assert(std::is_copy_assignable_v<AUDIO_PARAM>);
static_assert(std::is_copy_assignable_v<VIDEO_PARAM>);
static_assert(std::is_copy_assignable_v<MEDIA_INFO>);
