// The engine ground's front door: task codes and records, the task table, the request and
// job queues, the worker hand-over channels, the thread library and the file utilities.
#pragma once

#include "engine/blocking_queue.h"
#include "engine/control_channel.h"
#include "engine/ptr_list.h"
#include "engine/qxkv_file.h"
#include "engine/request_queue.h"
#include "engine/status_channel.h"
#include "engine/task_codes.h"
#include "engine/task_control_block.h"
#include "engine/task_records.h"
#include "engine/task_table.h"
#include "engine/thread_lib.h"
#include "engine/worker_status_block.h"
