// Front door of the DirectShow stand-in: interfaces, structures, identifiers and codes.
#pragma once

#include "com/objbase.h"
#include "dshow/async_io.h"
#include "dshow/clock.h"
#include "dshow/errors.h"
#include "dshow/filter_mapper.h"
#include "dshow/filters.h"
#include "dshow/formats.h"
#include "dshow/graph.h"
#include "dshow/ks_property_set.h"
#include "dshow/property_pages.h"
#include "dshow/media_types.h"
#include "dshow/samples.h"
#include "dshow/stock_classes.h"
#include "dshow/stream_select.h"

#pragma GCC visibility push(default)

#pragma GCC visibility pop
