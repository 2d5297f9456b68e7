// The two process-wide values of the player front end.
#pragma once

#include <atomic>
#include <string>

#pragma GCC visibility push(default)

// The failure text of the last presenter creation: cleared before a video renderer is
// made, appended to ("\n" and the text) by the presenter creators.
extern std::wstring g_RendererCreateError;
// Set by ORVChangeSkin; presenters do not present while it is non-zero.
extern std::atomic<int> g_SkinChangeFlag;

#pragma GCC visibility pop
