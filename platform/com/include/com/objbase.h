// Front door of the COM stand-in: product code includes this one.
#pragma once

#include "com/apartment.h"
#include "com/class_objects.h"
#include "com/com_ptr.h"
#include "com/dispatch.h"
#include "com/errors.h"
#include "com/guid.h"
#include "com/moniker.h"
#include "com/ole_init.h"
#include "com/oleauto.h"
#include "com/property_bag.h"
#include "com/task_mem.h"
#include "com/unknwn.h"

#pragma GCC visibility push(default)
#pragma GCC visibility pop
