// Standard Base64 (RFC 4648, "=" padding) for snapshot replies.
#pragma once

// Encodes `data` into `out` with a closing NUL and returns `out`; null (nothing written)
// when `length` is above 52,499,999 or `out_capacity` is below 4 * ceil(length / 3) + 1.
char* Base64Encode(char* out, int out_capacity, const unsigned char* data, int length);
