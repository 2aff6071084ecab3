#pragma once

// The IDs of the instrument's parameters, named once for the parameter layout
// (PluginProcessor.cpp), the knobs and the tools. Hosts' automation and every
// saved state find a parameter by its ID, so these strings never change.
// Plain C++, for tools that see the plug-in only as a host does.
namespace ParameterIDs
{
inline constexpr const char* attack = "ATTACK";
inline constexpr const char* decay = "DECAY";
inline constexpr const char* sustain = "SUSTAIN";
inline constexpr const char* release = "RELEASE";

// The envelope's parameters in the layout's order.
inline constexpr const char* envelope[] = { attack, decay, sustain, release };
} // namespace ParameterIDs
