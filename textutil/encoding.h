// The encodings a drawing may come in: a byte-order mark tells UTF-8 or UTF-16, and the text is
// brought to one byte a character before the text-mode rules apply.
//
// Internal to textutil and its tests; not installed.
#ifndef RASTERQUILL_ENCODING_H
#define RASTERQUILL_ENCODING_H

// Decodes the loaded bytes [text, end) in place, by their byte-order mark: UTF-8's is dropped,
// UTF-16's (either order) makes each character one byte (see textutil.h); without one the bytes
// stay as they are. Answers the new end (the text is never longer).
char* decodeByteOrder(char* text, char* end);

#endif  // RASTERQUILL_ENCODING_H
