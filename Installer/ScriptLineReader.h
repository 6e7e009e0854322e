// Reads an install script line by line, each line whole whatever its length.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class ScriptLineReader
{
public:
    // A line longer than this is not kept (it is read to its end and reported).
    enum { kMaxLineBytes = 1 << 20 };

    enum Result
    {
        kLine,     // `line` holds the next line
        kTooLong,  // the next line is longer than kMaxLineBytes; `line` is empty
        kEnd,      // nothing more to read
    };

    explicit ScriptLineReader(std::FILE* file) : file_(file) {}

    // The next line without its "\n", and without the "\r" of a "\r\n" (Windows-made scripts)
    // or of a last line that ends in "\r".
    Result next(std::string* line);

    // Number of the line `next` returned last, from 1.
    unsigned line_number() const { return line_number_; }

private:
    std::FILE* file_;
    unsigned line_number_ = 0;
};
