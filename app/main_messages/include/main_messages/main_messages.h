// The messages that reach the main dialog from background threads. The engine's own
// (task completed, worker ended, queue tick) and the sink come from the engine, which
// posts them; the main dialog's own messages join them here.
#pragma once

#include "engine/posted_messages.h"
