/*
 * Answers file id 1 for every path; both arguments are ignored.
 */
#include "FileAnalyzeStrategy.h"

int FileAnalyzeStrategy::analyze(std::string, int)
{
    return 1;
}
