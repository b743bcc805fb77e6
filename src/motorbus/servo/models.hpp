// Every model, in the order the module lists its classes.
#pragma once

#include "motorbus/servo/dynamixel/xl330.hpp"

namespace motorbus {

inline constexpr const Model* kModels[] = {
    &kXl330,
};

}  // namespace motorbus
