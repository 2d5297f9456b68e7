// Front door of the MP4 atom library: reads ISO base media files and QuickTime movies
// into atoms, tracks and samples. Plain C++ over zlib; nothing here throws.
#pragma once

#include "mp4/mp4_atoms.h"
#include "mp4/mp4_basics.h"
#include "mp4/mp4_descriptors.h"
#include "mp4/mp4_leaf_atoms.h"
#include "mp4/mp4_movie.h"
#include "mp4/mp4_sample_entries.h"
#include "mp4/mp4_sample_tables.h"
#include "mp4/tx3g_to_ssa.h"
