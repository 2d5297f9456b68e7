// The skin kit's front door: the skin manager and the frame it draws around top-level
// windows, the caption-item messages that frame sends, its folder browser and its tip window.
#pragma once

#include "skinkit/application_frame.h"
#include "skinkit/browse_dialog.h"
#include "skinkit/caption_items.h"
#include "skinkit/skin_colors.h"
#include "skinkit/skin_manager.h"
#include "skinkit/tip_window.h"
