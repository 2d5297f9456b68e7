// One open status channel of a running worker, with the worker's process handle.
#pragma once

#include "engine/kernel_handle.h"
#include "engine/status_channel.h"
#include "service/convert_service.h"

#include <atomic>

struct CConvertService::ProgressMap {
    int32_t pid = -1;
    StatusChannel channel;
    KernelHandle process; // signalled when the worker has ended; may be empty
    // Set when the service gave up on the worker: the status thread fails its task.
    std::atomic<bool> forcedFailure{false};
};
