#include "splitters/splitter_filters.h"
