#include "ScriptLineReader.h"

ScriptLineReader::Result ScriptLineReader::next(std::string* line)
{
    line->clear();
    int c = std::getc(file_);
    if (c == EOF)
        return kEnd;
    ++line_number_;
    bool too_long = false;
    for (; c != EOF && c != '\n'; c = std::getc(file_))
    {
        if (too_long)
            continue;  // the rest of an over-long line is skipped, never run as a line of its own
        line->push_back(static_cast<char>(c));
        if (line->size() > kMaxLineBytes + 1)  // one more for the "\r" of a "\r\n"
        {
            too_long = true;
            std::string().swap(*line);
        }
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    if (too_long || line->size() > kMaxLineBytes)
    {
        std::string().swap(*line);
        return kTooLong;
    }
    return kLine;
}
