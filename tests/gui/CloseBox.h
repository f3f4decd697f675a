#pragma once

// What a close box does: the window manager's WM_DELETE_WINDOW request to a top-level X window
// (a bare X server has no window manager to send it). False when the display cannot be opened.
bool PressCloseBox(unsigned long window);
