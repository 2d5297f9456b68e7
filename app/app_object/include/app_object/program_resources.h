// The pictures the program addresses by resource id (held as files in the program folder):
// bitmap 449 (About banner), bitmap 452 (splash) and icon 128 (the program icon).
#pragma once

void RegisterProgramResources();
