// Resets a servant's out-parameters before it fills them. The generated dispatch code declares
// them without initialising ints (N::Error::code, Ice::Int, Ice::Long), so a servant that
// returns early would otherwise send stack garbage. Call it first thing in every operation:
//
//     Ice::Int realPlay(const N::StreamNetInfo& info, const Ice::Identity& cb,
//                       std::string& streamId, N::Error& error, const Ice::Current&)
//     {
//         slice::ResetOutParams(streamId, error);   // "" and {0, ""}
//         ...
//
// Works for every Slice-mapped type: value-initialisation zeroes ints, empties strings and
// sequences and sets each struct member that way (N::Error becomes code 0, empty message).
#pragma once

namespace slice
{

template <class T>
inline void ResetOut(T& value)
{
    value = T();
}

template <class... T>
inline void ResetOutParams(T&... values)
{
    (ResetOut(values), ...);
}

}  // namespace slice
