// Front door of the COM stand-in: product code includes this one.
#pragma once

#include "com/apartment.h"
// Area headers are added here as they land (IUnknown, class factories, BSTR, VARIANT, ...).
