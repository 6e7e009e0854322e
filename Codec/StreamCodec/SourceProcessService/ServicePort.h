// The port argument of the child stream process.
#pragma once

// The port in `text`: decimal digits only, 1 to 65535; -1 for anything else (empty, signs,
// blanks, letters, out of range).
int ParseServicePort(const char* text);
