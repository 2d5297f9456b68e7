// Front door of the skinned controls.
#pragma once

#include "controls/check_buttons.h"
#include "controls/cpu_usage_sampler.h"
#include "controls/combo_boxes.h"
#include "controls/edits.h"
#include "controls/performance_view.h"
#include "controls/qkv_button.h"
#include "controls/skin_context.h"
#include "controls/skin_picture.h"
#include "controls/skin_menu.h"
#include "controls/skin_scroll.h"
#include "controls/skinned_paint.h"
#include "controls/small_controls.h"
#include "controls/time_mask.h"
#include "controls/xe_scroll_bar.h"
