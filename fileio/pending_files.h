// The console handler's work on Windows, apart so that the module's tests can try it: Windows
// under wine delivers Ctrl-C to a program, but neither Ctrl-Break nor a closed console window.
//
// Internal to fileio; not installed.
#ifndef RASTERQUILL_PENDING_FILES_H
#define RASTERQUILL_PENDING_FILES_H

#ifdef _WIN32
// Removes the new files of the replacements still open, as the console handler does before the
// process ends; a file still open goes when its last handle closes. The caller keeps other
// replacements from starting or ending meanwhile (the handler holds the module's lock).
void removePendingFiles();
#endif

#endif  // RASTERQUILL_PENDING_FILES_H
