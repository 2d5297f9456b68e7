// Front door of the base classes for writing filters.
#pragma once

#include "dshow/base_allocator.h"
#include "dshow/base_filter.h"
#include "dshow/base_pins.h"
#include "dshow/base_renderer.h"
#include "dshow/base_sync.h"
#include "dshow/base_thread.h"
#include "dshow/base_unknown.h"
#include "dshow/dshow.h"
#include "dshow/guid_names.h"
#include "dshow/media_type_class.h"
#include "dshow/pos_pass_thru.h"
#include "dshow/reference_clock.h"
#include "dshow/source.h"
#include "dshow/transform_filter.h"

#pragma GCC visibility push(default)

#pragma GCC visibility pop
