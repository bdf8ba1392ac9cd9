#pragma once
// Named read-only byte blocks built into the program.
//
// The build embeds files into a target with ovra_embed_resources (see
// cmake/OvraResources.cmake); each block registers itself under its name
// before main runs. Names are compared without regard to ASCII case, as
// executable resource names are. The blocks live as long as the program.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ovra::platform {

// The block registered under name; an empty span when there is none.
std::span<const uint8_t> FindResource(std::string_view name);

// Registers a block (the data must outlive every reader; a later
// registration under the same name replaces the earlier one).
void RegisterResource(std::string name, const uint8_t* data, size_t size);

// Removes a registration (tests).
void UnregisterResource(std::string_view name);

}  // namespace ovra::platform
