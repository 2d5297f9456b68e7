// Front door of the media fixture library: synthetic video and audio files written at
// test run time, broken inputs, a reader used as an oracle, and temporary folders.
#pragma once

#include "testing/broken_files.h"
#include "testing/frame_pattern.h"
#include "testing/media_reader.h"
#include "testing/media_recipe.h"
#include "testing/media_writer.h"
#include "testing/packet_list.h"
#include "testing/media_temp_folder.h"
