// Ice stream encodings of single values, for the Slice tests.
#pragma once

#include <gtest/gtest.h>

#include <Ice/Ice.h>

#include <vector>

namespace slicetest
{

typedef std::vector<Ice::Byte> Bytes;

// The bytes Ice's output stream gives for `value`.
template <class T>
Bytes Encode(const T& value)
{
    Ice::OutputStream out;
    out.write(value);
    Bytes bytes;
    out.finished(bytes);
    return bytes;
}

// The value read back from `bytes`; a failure is recorded when bytes are left over.
template <class T>
T Decode(const Bytes& bytes)
{
    Ice::InputStream in(bytes);
    T value = T();
    in.read(value);
    EXPECT_EQ(in.pos(), bytes.size()) << "trailing bytes after the struct";
    return value;
}

}  // namespace slicetest
